// Files that are not text: a workbook, a document, an image or an archive
// chosen by mistake in place of a list. Read as lines, such a file gives
// pieces of its bytes as entries without a word, and every entry of the
// other file looks new or gone; so it is told by its head and refused before
// anything is read into a list or written.
//
// Everything here is portable, pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class FileKind : uint8_t {
    kExcelWorkbook,
    kWordDocument,
    kPowerPointPresentation,
    kOpenDocumentSpreadsheet,
    kOpenDocumentText,
    kOfficeDocument,  // an Office file of no program the head tells
    kZipArchive,
    kPdf,
    kPng,
    kJpeg,
    kGif,
    kBmp,
    kWebp,
    kTiff,
    kGzip,
    kBzip2,
    kXz,
    k7z,
    kRar,
    kZstd,
    kBinary,  // no known format, but control bytes that no text has
};

// How much of a file's head the test looks at: what the reader holds before
// it reads on, and what the UTF-16 test looks at.
inline constexpr size_t kKindHeadSize = size_t{1} << 16;

// What a file is when it is not text, from the first kKindHeadSize bytes of
// `head` (the whole file where it is shorter); nullopt for text in any
// encoding the reader takes: 8-bit text with NUL line ends, UTF-16 with or
// without a mark. A format's signature decides; the names inside a zip or an
// Office compound file, and else `name`'s extension, tell a workbook from a
// document. The name alone never makes a file binary: programs export
// tab-separated text as .xls.
std::optional<FileKind> NotTextKind(std::string_view head, std::string_view name);

// "an Excel workbook", "a PNG image", ...
std::string_view KindName(FileKind kind);
// What the user does instead, as a clause: "in Excel, save it as ...".
std::string_view KindAdvice(FileKind kind);

// Raises ENotText naming `path` as it stands where `head` shows that the file
// is not text.
void RefuseIfNotText(std::string_view head, const std::string& path);

}  // namespace velmora
