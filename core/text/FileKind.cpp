#include "core/text/FileKind.h"

#include <algorithm>
#include <bit>

#include "core/base/Errors.h"
#include "core/text/TextEncoding.h"

namespace velmora {
namespace {

using namespace std::string_view_literals;

using enum FileKind;

uint16_t Le16(std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 static_cast<unsigned char>(b[at + 1]) << 8);
}

uint32_t Le32(std::string_view b, size_t at) {
    return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}

uint32_t Be32(std::string_view b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The program whose files carry `name`'s extension, where it is an Office
// program's: a compound file or a zip whose head shows no names of its
// streams or entries is still most likely what its name says.
std::optional<FileKind> OfficeKindByName(std::string_view name) {
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    if (ext.empty() || ext.find(' ') != std::string::npos) return std::nullopt;
    struct Extensions {
        FileKind kind;
        std::string_view each;  // each between blanks
    };
    // WPS Office's own (et, wps, dps) share the formats of Microsoft's.
    static constexpr Extensions kExtensions[] = {
        {kExcelWorkbook, " xls xlsx xlsm xlsb xlt xltx xltm et "},
        {kWordDocument, " doc docx docm dot dotx wps "},
        {kPowerPointPresentation, " ppt pptx pps ppsx dps "},
        {kOpenDocumentSpreadsheet, " ods "},
        {kOpenDocumentText, " odt "},
    };
    for (const Extensions& e : kExtensions)
        if (e.each.find(" " + ext + " ") != std::string_view::npos) return e.kind;
    return std::nullopt;
}

// A zip: Office Open XML files name their parts by the program's folder
// (xl/, word/, ppt/) beside [Content_Types].xml; OpenDocument files begin
// with an entry "mimetype" stored as it is. Each local header (PK 03 04) in
// the head names its entry, and in a small file the central directory
// (PK 01 02) names them all; a match inside compressed data would still
// need a name that begins so.
FileKind ZipKind(std::string_view head, std::string_view name) {
    if (head.size() >= 38 && Le16(head, 8) == 0 && Le16(head, 26) == 8 &&
        head.substr(30, 8) == "mimetype") {
        std::string_view type = head.substr(std::min<size_t>(head.size(), 38 + Le16(head, 28)));
        if (type.starts_with("application/vnd.oasis.opendocument.spreadsheet"))
            return kOpenDocumentSpreadsheet;
        if (type.starts_with("application/vnd.oasis.opendocument.text")) return kOpenDocumentText;
        if (type.starts_with("application/vnd.oasis.opendocument.")) return kOfficeDocument;
    }
    struct Header {
        std::string_view signature;
        size_t nameLength, name;  // where each lies in the header
    };
    static constexpr Header kHeaders[] = {{"PK\x03\x04"sv, 26, 30}, {"PK\x01\x02"sv, 28, 46}};
    bool openXml = false;
    for (const Header& h : kHeaders) {
        for (size_t at = head.find(h.signature);
             at != std::string_view::npos && at + h.name <= head.size();
             at = head.find(h.signature, at + 1)) {
            std::string_view entry = head.substr(at + h.name, Le16(head, at + h.nameLength));
            if (entry.starts_with("xl/")) return kExcelWorkbook;
            if (entry.starts_with("word/")) return kWordDocument;
            if (entry.starts_with("ppt/")) return kPowerPointPresentation;
            openXml = openXml || entry == "[Content_Types].xml";
        }
    }
    if (std::optional<FileKind> kind = OfficeKindByName(name)) return *kind;
    return openXml ? kOfficeDocument : kZipArchive;
}

// An OLE2 compound file (.xls, .doc, .ppt, and any Office file with a
// password): its directory entries are 128 bytes, each a UTF-16LE name, the
// name's size in bytes with its terminator at 64 and the entry's type at 66
// (2: a stream). Every sector lies at a multiple of 512 past the header, so
// looking at each such place in the head finds the directory without
// following the sectors' chain.
FileKind CompoundFileKind(std::string_view head, std::string_view name) {
    struct Stream {
        std::u16string_view name;
        FileKind kind;
    };
    static constexpr Stream kStreams[] = {
        {u"Workbook", kExcelWorkbook},  // Excel 97 and later
        {u"Book", kExcelWorkbook},      // Excel 5 and 95
        {u"WordDocument", kWordDocument},
        {u"PowerPoint Document", kPowerPointPresentation},
    };
    for (size_t at = 512; at + 128 <= head.size(); at += 128) {
        if (head[at + 66] != 2) continue;
        size_t bytes = Le16(head, at + 64);
        for (const Stream& s : kStreams) {
            if (bytes != (s.name.size() + 1) * 2) continue;
            bool same = true;
            for (size_t i = 0; i < s.name.size() && same; ++i)
                same = Le16(head, at + 2 * i) == s.name[i];
            if (same) return s.kind;
        }
    }
    return OfficeKindByName(name).value_or(kOfficeDocument);
}

// Formats told by their first bytes alone. Each signature holds a byte that
// no text begins with (a control byte, or one no code page leads with), or
// spells what no list's first line does ("%PDF-", "GIF89a").
std::optional<FileKind> KindBySignature(std::string_view head) {
    struct Signature {
        std::string_view bytes;
        FileKind kind;
    };
    static constexpr Signature kSignatures[] = {
        {"%PDF-"sv, kPdf},
        {"\x89PNG\r\n\x1A\n"sv, kPng},
        {"GIF87a"sv, kGif},
        {"GIF89a"sv, kGif},
        {"\x1F\x8B\x08"sv, kGzip},
        {"\xFD\x37zXZ\0"sv, kXz},
        {"7z\xBC\xAF\x27\x1C"sv, k7z},
        {"Rar!\x1A\x07\x00"sv, kRar},
        {"Rar!\x1A\x07\x01\x00"sv, kRar},
        {"\x28\xB5\x2F\xFD"sv, kZstd},
    };
    for (const Signature& s : kSignatures)
        if (head.starts_with(s.bytes)) return s.kind;
    auto at = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
    // FF D8 and a first marker.
    if (head.size() >= 4 && head.starts_with("\xFF\xD8\xFF") && at(3) >= 0xC0) return kJpeg;
    // "BM", the file's size, four zero bytes, where the pixels begin, and
    // the size of one of the known info headers: "BM" alone begins words.
    if (head.size() >= 18 && head.starts_with("BM") && Le32(head, 6) == 0) {
        uint32_t info = Le32(head, 14);
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 ||
            info == 124)
            return kBmp;
    }
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return kWebp;
    // The byte order, 42, and where the first directory lies past the header.
    if (head.size() >= 8 && ((head.starts_with("II*\0"sv) && Le32(head, 4) >= 8) ||
                             (head.starts_with("MM\0*"sv) && Be32(head, 4) >= 8)))
        return kTiff;
    // "BZh", the block size, and the magic of a first block or of the end.
    if (head.size() >= 10 && head.starts_with("BZh") && at(3) >= '1' && at(3) <= '9' &&
        (head.substr(4, 6) == "1AY&SY" || head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"))
        return kBzip2;
    return std::nullopt;
}

// C0 control bytes that text does not hold: all but NUL (a line end in this
// program's 8-bit format), TAB, LF, VT, FF, CR and ESC.
bool IsStrayControl(unsigned char c) {
    return c >= 0x01 && c < 0x20 && (c < 0x09 || c > 0x0D) && c != 0x1B;
}

// Whether every unit of `head`, read as UTF-16 in the order given, is one
// that text holds: no stray control, no surrogate out of its pair. Random or
// structured data has both long before the end of its head; a head cut
// inside a pair keeps its last high surrogate.
bool ReadsAsUtf16(std::string_view head, bool bigEndian) {
    bool afterHigh = false;
    for (size_t i = 0; i + 1 < head.size(); i += 2) {
        unsigned a = static_cast<unsigned char>(head[i]),
                 b = static_cast<unsigned char>(head[i + 1]);
        unsigned unit = bigEndian ? a << 8 | b : b << 8 | a;
        if (afterHigh != (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit < 0x20 && IsStrayControl(static_cast<unsigned char>(unit))) return false;
        afterHigh = unit >= 0xD800 && unit <= 0xDBFF;
    }
    return true;
}

// Data of no known format: stray control bytes of many values, at least one
// byte in 32 of the head; random or compressed bytes hold about one in ten.
// Text with one or two such bytes as delimiters (Hive's 01 between fields,
// ISO-2022's SO and SI) stays text, and so does UTF-16, where the units of
// U+0100 to U+1FFF (Greek, Cyrillic, Arabic, Thai ...) have such a high byte
// and many (А to П, U+0410 to U+041F) such a low one: a head the mark test
// does not take for UTF-16 is still UTF-16 where every unit reads as text's.
bool HoldsBinaryBytes(std::string_view head) {
    std::optional<TextEncoding> marked = EncodingByMark(head);
    if (marked && (marked->form == TextEncoding::Form::Utf16LE ||
                   marked->form == TextEncoding::Form::Utf16BE))
        return false;
    uint32_t values = 0;
    size_t controls = 0;
    for (char byte : head) {
        unsigned char c = static_cast<unsigned char>(byte);
        if (!IsStrayControl(c)) continue;
        values |= uint32_t{1} << c;
        ++controls;
    }
    if (std::popcount(values) < 4 || controls * 32 < head.size()) return false;
    return !ReadsAsUtf16(head, false) && !ReadsAsUtf16(head, true);
}

}  // namespace

std::optional<FileKind> NotTextKind(std::string_view head, std::string_view name) {
    head = head.substr(0, kKindHeadSize);
    if (head.starts_with("PK\x03\x04"sv) || head.starts_with("PK\x05\x06"sv) ||
        head.starts_with("PK\x07\x08"sv))
        return ZipKind(head, name);
    if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return CompoundFileKind(head, name);
    if (std::optional<FileKind> kind = KindBySignature(head)) return kind;
    if (HoldsBinaryBytes(head)) return kBinary;
    return std::nullopt;
}

std::string_view KindName(FileKind kind) {
    switch (kind) {
        case kExcelWorkbook:
            return "an Excel workbook";
        case kWordDocument:
            return "a Word document";
        case kPowerPointPresentation:
            return "a PowerPoint presentation";
        case kOpenDocumentSpreadsheet:
            return "an OpenDocument spreadsheet";
        case kOpenDocumentText:
            return "an OpenDocument text document";
        case kOfficeDocument:
            return "an Office document";
        case kZipArchive:
            return "a zip archive";
        case kPdf:
            return "a PDF document";
        case kPng:
            return "a PNG image";
        case kJpeg:
            return "a JPEG image";
        case kGif:
            return "a GIF image";
        case kBmp:
            return "a BMP image";
        case kWebp:
            return "a WebP image";
        case kTiff:
            return "a TIFF image";
        case kGzip:
            return "a gzip-compressed file";
        case kBzip2:
            return "a bzip2-compressed file";
        case kXz:
            return "an xz-compressed file";
        case k7z:
            return "a 7z archive";
        case kRar:
            return "a RAR archive";
        case kZstd:
            return "a zstd-compressed file";
        case kBinary:
            break;
    }
    return "binary data";
}

std::string_view KindAdvice(FileKind kind) {
    switch (kind) {
        case kExcelWorkbook:
            return R"(in Excel, save it as "Unicode Text" or "CSV UTF-8" first)";
        case kWordDocument:
            return R"(in Word, save it as "Plain Text" first)";
        case kOpenDocumentSpreadsheet:
            return R"(in LibreOffice Calc, save it as "Text CSV" first)";
        case kOpenDocumentText:
            return R"(in LibreOffice Writer, save it as "Text" first)";
        case kPowerPointPresentation:
        case kPdf:
            return "copy the list into a text file first";
        case kOfficeDocument:
            return "open it in the program that made it and save it as text first";
        case kZipArchive:
        case k7z:
        case kRar:
            return "extract the text file from it first";
        case kGzip:
        case kBzip2:
        case kXz:
        case kZstd:
            return "decompress it first";
        case kPng:
        case kJpeg:
        case kGif:
        case kBmp:
        case kWebp:
        case kTiff:
        case kBinary:
            break;
    }
    return "choose the text file that holds the list";
}

void RefuseIfNotText(std::string_view head, const std::string& path) {
    if (std::optional<FileKind> kind = NotTextKind(head, path))
        throw ENotText(path, KindName(*kind), KindAdvice(*kind));
}

}  // namespace velmora
