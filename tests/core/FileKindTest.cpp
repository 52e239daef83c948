// Files that are not text, chosen by mistake as a list, are refused with a
// message that names them and says what to do; every kind of text the
// reader takes is read. Each case is a file read as a list, as a run reads
// it. The workbooks and documents are zips of stored entries made here
// (core/text/FileKind.h tells them by the names of their entries, which a zip
// keeps uncompressed either way), the other formats real heads of theirs.
// Runs on both platforms.
#include <gtest/gtest.h>

#include <random>

#include "core/base/Errors.h"
#include "core/list/StringList.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::string_literals;
using test::Utf16;

// Puts three parts in the zip: the content types, whose override gives word/document.xml its Word
// type, the root relationship that points at the same part, and the part itself, with `text` as
// one run in one paragraph. `text` goes into the XML as it is, so it must hold nothing XML needs
// escaped, such as & or <; the callers pass digits.
std::string DocumentOf(const std::string& text) {
    const std::string ns = "http://schemas.openxmlformats.org/";
    return test::ZipOf({
        {"[Content_Types].xml",
         "<Types xmlns=\"" + ns +
             "package/2006/content-types\"><Override PartName=\"/word/document.xml\" "
             "ContentType=\"application/"
             "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + ns +
                            "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
                            "officeDocument/2006/relationships/officeDocument\" "
                            "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml", "<w:document xmlns:w=\"" + ns +
                                  "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" + text +
                                  "</w:t></w:r></w:p></w:body></w:document>"},
    });
}

// An OLE2 compound file's first sectors: the header (version 3, 512-byte
// sectors, the directory in sector 0) and the directory, the root entry
// and then `streams`.
std::string CompoundFileOf(const std::vector<std::u16string>& streams) {
    // The 8-byte signature and 504 zeros make the 512-byte header. The fields not set below stay
    // zero, among them the directory's first sector, which puts the directory right after the
    // header.
    std::string file = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s + std::string(504, '\0');
    // Header numbers are little-endian, so setting the low byte is enough: minor version 0x3E,
    // then major version 3.
    file[0x18] = 0x3E;
    file[0x1A] = 3;
    // The byte-order mark 0xFFFE, stored low byte first.
    file[0x1C] = '\xFE';
    file[0x1D] = '\xFF';
    // Sector sizes are powers of two: 1 << 9 gives the 512-byte sectors, 1 << 6 the 64-byte mini
    // sectors.
    file[0x1E] = 9;
    file[0x20] = 6;
    // One 128-byte directory entry: the UTF-16LE name padded with zeros to 64 bytes, its length,
    // then the type byte at offset 66. A name may have at most 31 characters, as the field also
    // holds its terminator; a longer one would be cut by the resize.
    auto entry = [](const std::u16string& name, char type) {
        std::string e = Utf16(name, false);
        e.resize(64, '\0');
        // The length is in bytes and counts the terminating NUL: "Root Entry" has 10 characters,
        // so (10 + 1) * 2 = 22. For 31 characters it is 64, so the high byte that follows is
        // always 0.
        e += static_cast<char>((name.size() + 1) * 2);
        e += '\0';
        e += type;
        e.resize(128, '\0');
        return e;
    };
    // Type 5 marks the root storage, which must be the directory's first entry; type 2 below marks
    // a stream.
    file += entry(u"Root Entry", 5);
    for (const std::u16string& s : streams) file += entry(s, 2);
    // Fills the directory up to one whole sector, 512 + 4 * 128 = 1024 bytes; entries left all
    // zero are unused ones. There is room for the root and three streams, and a fourth stream
    // would be cut off here without a word.
    file.resize(1024, '\0');
    return file;
}

// These three are whole endings of a message, compared with everything after "<path> is ", so a
// change of wording in the reader must be repeated here.
const std::string kExcel =
    R"(an Excel workbook, not a text file: in Excel, save it as "Unicode Text" or "CSV UTF-8" first)";
const std::string kWord =
    R"(a Word document, not a text file: in Word, save it as "Plain Text" first)";
const std::string kOffice =
    "an Office document, not a text file: open it in the program that made it and save it as "
    "text first";
// The next three are only tails, each beginning with its comma; a case puts the kind before them,
// as in "a GIF image" + kChoose.
const std::string kChoose = ", not a text file: choose the text file that holds the list";
const std::string kExtract = ", not a text file: extract the text file from it first";
const std::string kDecompress = ", not a text file: decompress it first";

// Each TEST_F gets a fresh object of this class, so the tests share neither the directory nor the
// files written in it.
class FileKindTest : public testing::Test {
  protected:
    test::TempDir dir_;
    std::shared_ptr<const Collation> rule_ =
        std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""});

    // What reading the file `name` holding `bytes` raises; "" when it reads.
    std::string ReadError(const std::string& name, const std::string& bytes) {
        // A new list for each call, so nothing from an earlier file can affect the result.
        TStringList list(rule_);
        try {
            list.LoadFromFile(dir_.Write(name, bytes));
        } catch (const ENotText& e) {
            return e.Message();
        }
        return "";
    }
};

TEST_F(FileKindTest, WorkbooksDocumentsImagesAndArchivesAreRefused) {
    // 70 << 10 is 71,680 bytes. The entries are stored uncompressed, so the blob keeps its full
    // size and "xl/a" starts beyond that offset. The same zip is tried as "book.xlsx" and as
    // "book", so only the file's name can account for the different messages.
    std::string blob(70 << 10, 'x');  // pushes the parts that tell past the head
    std::string openXmlFarApart =
        test::ZipOf({{"[Content_Types].xml", "<Types/>"}, {"docProps/blob", blob}, {"xl/a", ""}});
    // The fixed seed gives the same 65,536 bytes in every run and on both platforms, since the
    // standard defines mt19937's output exactly.
    std::mt19937 rng(3);
    std::string random(1 << 16, '\0');
    for (char& c : random) c = static_cast<char>(rng());
    struct Case {
        const char* name;
        // Literals with a NUL inside need the s suffix: without it the string would end at the
        // first NUL, and the GIF case would shrink to its first 7 bytes.
        std::string bytes;
        std::string message;  // what follows "<path> is "
    } cases[] = {
        {"old.xlsx", test::WorkbookOf({"13800000001", "13800000002"}), kExcel},
        {"numbers", test::WorkbookOf({"1"}), kExcel},
        {"new.docx", DocumentOf("13800000001"), kWord},
        // The names inside win over the file's own.
        {"list.xlsx", DocumentOf("1"), kWord},
        {"deck", test::ZipOf({{"[Content_Types].xml", ""}, {"ppt/presentation.xml", ""}}),
         "a PowerPoint presentation, not a text file: copy the list into a text file first"},
        {"sheet",
         test::ZipOf(
             {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", ""}}),
         R"(an OpenDocument spreadsheet, not a text file: in LibreOffice Calc, save it as "Text CSV" first)"},
        {"letter",
         test::ZipOf(
             {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", ""}}),
         R"(an OpenDocument text document, not a text file: in LibreOffice Writer, save it as "Text" first)"},
        // Where the head shows no part that tells, the name does.
        {"book.xlsx", openXmlFarApart, kExcel},
        {"book", openXmlFarApart, kOffice},
        {"lists.zip", test::ZipOf({{"old.txt", "1\r\n"}}), "a zip archive" + kExtract},
        {"empty.zip", "PK\x05\x06"s + std::string(18, '\0'), "a zip archive" + kExtract},
        {"data.bin", CompoundFileOf({u"Workbook"}), kExcel},
        {"excel95.bin", CompoundFileOf({u"\x05SummaryInformation", u"Book"}), kExcel},
        {"report.bin", CompoundFileOf({u"WordDocument", u"1Table"}), kWord},
        {"old.xls", CompoundFileOf({}), kExcel},
        {"old.doc", CompoundFileOf({}), kWord},
        {"store.msg", CompoundFileOf({}), kOffice},
        {"scan.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n",
         "a PDF document, not a text file: copy the list into a text file first"},
        {"shot.png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xDE"s,
         "a PNG image" + kChoose},
        {"photo.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s,
         "a JPEG image" + kChoose},
        {"anim.gif", "GIF89a\x01\0\x01\0\0\0\0;"s, "a GIF image" + kChoose},
        {"pixel.bmp",
         "BM\x3A\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0"s +
             std::string(28, '\0'),
         "a BMP image" + kChoose},
        {"pic.webp", "RIFF\x1A\0\0\0WEBPVP8L\x0D\0\0\0\x2F\0\0\0"s, "a WebP image" + kChoose},
        {"fax.tif", "II*\0\x08\0\0\0\x01\0\0\x01\x03\0"s, "a TIFF image" + kChoose},
        {"mac.tif", "MM\0*\0\0\0\x08\0\x01\x01\0"s, "a TIFF image" + kChoose},
        {"old.txt.gz",
         "\x1F\x8B\x08\0\0\0\0\0\x02\x03\x33\xE4\xE5\x32\xE2\xE5\x02\0\xD3\xF7\x5D\x9B\x06\0\0\0"s,
         "a gzip-compressed file" + kDecompress},
        {"old.txt.bz2", "BZh91AY&SYz\x9F*\xAF\0\0\x02H\0\0\x12\x30\0 \0!!"s,
         "a bzip2-compressed file" + kDecompress},
        {"old.txt.xz", "\xFD\x37zXZ\0\0\x04\xE6\xD6\xB4\x46\x02\0!\x01\x16\0\0\0"s,
         "an xz-compressed file" + kDecompress},
        {"old.txt.zst", "\x28\xB5\x2F\xFD\x24\x06\x31\0\0"s,
         "a zstd-compressed file" + kDecompress},
        {"lists.7z", "7z\xBC\xAF\x27\x1C\0\x04\x8D\x9B\xD5\x0F"s, "a 7z archive" + kExtract},
        {"lists.rar", "Rar!\x1A\x07\x01\0\x33\x92\xB5\xE5"s, "a RAR archive" + kExtract},
        {"old.rar", "Rar!\x1A\x07\0\xCF\x90\x73\0\0"s, "a RAR archive" + kExtract},
        {"random.dat", random, "binary data" + kChoose},
    };
    // One list with two entries goes through all the cases, to show that a refused file leaves the
    // earlier contents alone.
    TStringList list(rule_);
    list.LoadFromFile(dir_.Write("before.txt", "1\r\n2\r\n"));
    for (const Case& c : cases) {
        std::string path = dir_.Write(c.name, c.bytes);
        // Stays empty when the file is read without a refusal, so the comparison below fails for
        // that case and the loop goes on to the others.
        std::string error;
        try {
            list.LoadFromFile(path);
        } catch (const ENotText& e) {
            error = e.Message();
        }
        EXPECT_EQ(path + " is " + c.message, error) << c.name;
        // A load that emptied the list before refusing the file would give 0 here.
        EXPECT_EQ(2, list.Count()) << c.name << ": the list changed";
    }
}

TEST_F(FileKindTest, EveryKindOfTextIsRead) {
    // In UTF-16 the digits and line ends each have a zero byte and these Han characters have none,
    // so the files mix both sorts of unit.
    const std::u16string names = u"张三\r\n李四\r\n13800138000\r\n";
    // Greek, Cyrillic, Arabic, Hebrew and Thai: in UTF-16, bytes 03 to 0E
    // beside each character's other byte, and 10 to 1F for А to П.
    const std::u16string scripts = u"Ωμέγα Дмитрий Павлов محمد דוד สมชาย";
    struct Case {
        const char* label;
        // The name is part of the case: "export.xls" holds plain text and must be read in spite of
        // its extension.
        const char* name;
        std::string bytes;
    } cases[] = {
        {"GBK", "gbk.txt", "\xD5\xC5\xC8\xFD\r\n\xC0\xEE\xCB\xC4\r\n13800138000\r\n"},
        {"UTF-8", "utf8.txt", "张三\n李四\n13800138000\n"},
        {"UTF-8 with BOM", "bom.txt", "\xEF\xBB\xBF张三\r\n13800138000\r\n"},
        {"UTF-16LE with BOM", "le-bom.txt", "\xFF\xFE" + Utf16(names, false)},
        {"UTF-16BE with BOM", "be-bom.txt", "\xFE\xFF" + Utf16(names, true)},
        {"UTF-16LE", "le.txt", Utf16(names, false)},
        {"UTF-16BE", "be.txt", Utf16(names, true)},
        {"UTF-16LE of many scripts, no line end", "le-scripts.txt", Utf16(scripts, false)},
        {"UTF-16BE of many scripts, no line end", "be-scripts.txt", Utf16(scripts, true)},
        {"UTF-16LE of many scripts", "le-lines.txt", Utf16(scripts + u"\r\n" + scripts, false)},
        {"NUL-separated digits", "nul-ends.txt",
         "1\0"s
         "2\0"s
         "3\0"s},
        {"TAB and FF in a line", "tab.txt", "13800000000\t\xD5\xC5\xC8\xFD\f\r\n2\r\n"},
        {"ESC and VT", "esc.txt", "\x1B[1m13800000000\x1B[0m\v\r\n"},
        {"fields between 01 and 02", "hive.txt",
         "13800000000\x01张三\x02北京\n13800000001\x01李四\x02上海\n"},
        // Jürgen Müller, Überlingen, Ülkü Öztürk, Düsseldorf, Groß, Straße.
        {"windows-1252 fields between 01 and 02", "hive-1252.txt",
         "J\xFCrgen M\xFCller\x01\xDC"
         "berlingen\x02"
         "13800000000\r\n"
         "\xDClk\xFC \xD6zt\xFCrk\x01"
         "D\xFCsseldorf\x02"
         "13800000001\r\n"
         "Gro\xDF\x01Stra\xDF"
         "e\x02"
         "13800000002\r\n"},
        {"ISO-2022-KR's SO and SI", "iso2022.txt",
         "\x1B$)C\x0E\x3B\x67\x0F\r\n\x0E\x31\x33\x0F\r\n"},
        {"a DOS end of file", "dos.txt", "1\r\n2\r\n\x1A"},
        {"tab-separated text named as a workbook", "export.xls", "13800000000\t张三\r\n"},
        {"words that begin as formats do", "words.txt",
         "PK\r\nBMW 3\r\nGIF89\r\nRIFF\r\nRar!\r\n7z\r\n%PDF\r\nII*\r\nMM\r\nBZh9\r\n"},
        {"an empty file", "empty.txt", ""},
    };
    // An empty result means no refusal; what entries or encoding came out is not checked here.
    for (const Case& c : cases) EXPECT_EQ("", ReadError(c.name, c.bytes)) << c.label;
}

}  // namespace
}  // namespace velmora
