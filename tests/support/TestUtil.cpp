/*
 * Supplies tests with scratch files and exact bytes: a temporary directory, whole-file reading and
 * writing, UTF-16 text, and small workbooks built in memory. WorkbookOf composes the XML parts and
 * hands them to ZipOf, which lays out the archive through Crc32 and Put. Files are opened in
 * binary mode so that line ends and encodings reach the disk as given.
 */
#include "tests/support/TestUtil.h"

#include <fstream>
#include <random>
#include <sstream>

namespace velmora::test {

// Adds no byte order mark; a caller that wants one starts the text with U+FEFF. U+4E2D gives 2D
// 4E, or 4E 2D when big-endian.
std::string Utf16(std::u16string_view text, bool bigEndian) {
    std::string out;
    for (char16_t u : text) {
        char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// Going through u8string makes the path read as UTF-8 whatever the platform's narrow encoding is.
std::filesystem::path Utf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        root_ = std::filesystem::temp_directory_path() /
                ("velmora-test-" + std::to_string(random() % 1000000000));
        // False means the directory already exists, so another number is drawn; other failures
        // throw and end the loop. Creation is itself the test, so two processes cannot share a
        // directory.
        if (std::filesystem::create_directory(root_)) return;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away rights on the directory, which would keep its entries from being
    // removed. Errors go to ec because a destructor must not throw.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
}

int TempDir::Entries() const {
    int n = 0;
    // Counts direct entries only, a subdirectory as one; a link whose target is gone adds 0.
    for (auto& e : std::filesystem::directory_iterator(root_)) n += e.exists();
    return n;
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::string path = Path(name);
    std::ofstream(Utf8Path(path), std::ios::binary) << bytes;
    return path;
}

void TempDir::AppendTo(const std::string& path, const std::string& bytes) {
    std::ofstream(Utf8Path(path), std::ios::binary | std::ios::app) << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Lowest byte first, as ZIP wants: 0x04034B50 in four bytes is 50 4B 03 04.
void Put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string zip, directory;
    for (const auto& [name, bytes] : entries) {
        uint32_t crc = Crc32(bytes), size = static_cast<uint32_t>(bytes.size());
        // Taken before the local header is appended, since the directory record must point at that
        // header's start.
        uint32_t offset = static_cast<uint32_t>(zip.size());
        // Out of the lambda: clang 14, which clang-tidy-14 reads this file with,
        // cannot capture a structured binding.
        uint32_t nameSize = static_cast<uint32_t>(name.size());
        // Version 2.0, no flags, stored, 1 January 1980.
        auto common = [&](std::string& out) {
            // These 26 bytes are the same in both kinds of header, and their order is fixed by the
            // format. Stored data is not compressed, so size is written twice.
            Put(out, 20, 2);
            Put(out, 0, 2);
            Put(out, 0, 2);
            Put(out, 0, 2);
            Put(out, 0x21, 2);
            Put(out, crc, 4);
            Put(out, size, 4);
            Put(out, size, 4);
            Put(out, nameSize, 2);
            Put(out, 0, 2);
        };
        Put(zip, 0x04034B50, 4);
        common(zip);
        zip += name + bytes;
        Put(directory, 0x02014B50, 4);
        Put(directory, 20, 2);
        common(directory);
        Put(directory, 0, 2);  // comment
        Put(directory, 0, 2);  // disk
        Put(directory, 0, 2);  // internal attributes
        Put(directory, 0, 4);  // external attributes
        Put(directory, offset, 4);
        directory += name;
    }
    // Where the directory starts. One entry "a" holding "xy" takes 30 + 1 + 2 bytes, so this is
    // 33; the directory adds 47 and the end record 22, 102 in all.
    uint32_t at = static_cast<uint32_t>(zip.size());
    zip += directory;
    Put(zip, 0x06054B50, 4);
    Put(zip, 0, 4);
    // The count goes in twice, for this disk and for the whole archive.
    Put(zip, static_cast<uint32_t>(entries.size()), 2);
    Put(zip, static_cast<uint32_t>(entries.size()), 2);
    Put(zip, static_cast<uint32_t>(directory.size()), 4);
    Put(zip, at, 4);
    Put(zip, 0, 2);
    return zip;
}

// Puts each number in column A, one to a row from row 1. The text goes into the XML unescaped and
// the cell has no type, so it must be a plain numeral.
std::string WorkbookOf(const std::vector<std::string>& numbers) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    const std::string ns = "http://schemas.openxmlformats.org/";
    std::string rows;
    for (size_t i = 0; i < numbers.size(); ++i) {
        std::string r = std::to_string(i + 1);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + numbers[i] + "</v></c></row>";
    }
    // A reader follows the parts by name: the root relationships lead to the workbook, whose rId1
    // leads to the sheet. Ids and paths must change together.
    return ZipOf({
        {"[Content_Types].xml",
         xml + "<Types xmlns=\"" + ns + "package/2006/content-types\">" +
             "<Default Extension=\"rels\" ContentType=\"application/"
             "vnd.openxmlformats-package.relationships+xml\"/>" +
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>" +
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
        {"_rels/.rels",
         xml + "<Relationships xmlns=\"" + ns + "package/2006/relationships\">" +
             "<Relationship Id=\"rId1\" Type=\"" + ns +
             "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>" +
             "</Relationships>"},
        {"xl/workbook.xml",
         xml + "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
             "officeDocument/2006/relationships\"><sheets>" +
             "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         xml + "<Relationships xmlns=\"" + ns + "package/2006/relationships\">" +
             "<Relationship Id=\"rId1\" Type=\"" + ns +
             "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", xml + "<worksheet xmlns=\"" + ns +
                                         "spreadsheetml/2006/main\"><sheetData>" + rows +
                                         "</sheetData></worksheet>"},
    });
}

std::string Join(const std::vector<std::string>& entries, const std::string& end) {
    std::string out;
    for (const auto& e : entries) out += e + end;
    return out;
}

// Undoes Join with CR LF: "1\r\n2" gives "1" and "2" with ended false, and empty text gives no
// lines with ended true. A lone CR or LF stays inside its line.
std::vector<std::string> CrLfLines(const std::string& text, bool& ended) {
    std::vector<std::string> lines;
    ended = true;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ended = false;
            end = text.size();
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

}  // namespace velmora::test
