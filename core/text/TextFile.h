// Number text files: one entry per line, lines ending at CR LF, CR, LF or NUL
// on reading and at CR LF on writing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Buffer.h"
#include "core/text/TextEncoding.h"

namespace velmora {

// One line of a text: its bytes from `offset`, without the line end.
struct Span {
    uint64_t offset;
    uint32_t length;
};

// True when `path` names an existing file that is not a folder. '*' and '?'
// in the last component are wildcards over that folder's entries, and the
// first match decides. Raises nothing.
bool FileExists(const std::string& path);

// True when `path` names something that is written in place and never
// replaced: a device or a FIFO. Raises nothing.
bool NamesDevice(const std::string& path);

// True when `a` and `b` name one file: the same existing file by any of its
// names, or the same new name in the same folder. Raises nothing.
bool SameFile(const std::string& a, const std::string& b);

// Splits `text[begin, size)` into lines. A line end at the very end adds no
// empty line.
std::vector<Span> SplitLines(const char* text, uint64_t begin, uint64_t size);

// A file's text in the kept form (core/text/TextEncoding.h), its lines, and the
// encoding it was read in.
struct NumberText {
    Buffer text;
    std::vector<Span> lines;
    TextEncoding encoding;
    // Lines holding bytes their encoding does not decode, kept as they are.
    uint64_t escapedLines = 0;
};

// Decodes a whole file by its own encoding: a byte-order mark decides; else
// UTF-16 without one, as EncodingByMark tells it; else UTF-8 where all of it
// is well-formed UTF-8 and some byte is above 0x7F; else as its lines'
// evidence decides (core/text/EncodingEvidence.h): UTF-8, `locale.FileCodePage()`,
// or each line in the one it fits. A file of ASCII alone counts as the
// system's code page, `locale.codePage`.
NumberText ParseNumberText(Buffer raw, const LocaleSettings& locale);

// A regular file open for reading, closed when it goes. Another program may
// read it meanwhile, never write it where the platform can refuse that.
class InputFile {
  public:
    // Raises EFOpenError when `path` cannot be opened or is not a regular file.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // The size when it was opened.
    uint64_t Size() const { return size_; }
    // Up to `want` bytes into `into`, 0 at the end; raises EFOpenError.
    size_t Read(char* into, size_t want);
    // The same from `offset` on, the position Read goes on from unmoved where
    // the platform allows; any thread may read so at once.
    size_t ReadAt(char* into, size_t want, uint64_t offset);

  private:
    std::string path_;
    intptr_t handle_ = -1;  // the platform's descriptor or handle
    uint64_t size_ = 0;
};

// Reads a regular file whole. Raises EFOpenError when it cannot be opened,
// is not a regular file, or a read fails; EOutOfMemory when it does not fit.
Buffer ReadWholeFile(const std::string& path);
// Reads a descriptor to its end (standard input); raises EReadError where a
// read fails.
Buffer ReadWholeDescriptor(int fd);

// Replaces `path` with `bytes` as one step: written to a fresh temporary file
// beside the target, flushed, then renamed over it, keeping an existing
// target's permission bits and writing through a symbolic link. A target that
// is a FIFO or a device is written in place. Raises EFCreateError or
// EWriteError; on failure the target is unchanged and the temporary gone.
void ReplaceFile(const std::string& path, std::string_view bytes);
// The same, with the bytes written by `write` to the descriptor it is given;
// `write` raises EWriteError when a write fails.
void ReplaceFile(const std::string& path, const std::function<void(int fd)>& write);

// For a program ending in the middle of a ReplaceFile (a second Ctrl-C):
// removes the temporary file that replacement has named, so that the target
// and its folder stay as they were. Safe in a signal handler on POSIX
// systems and from a console handler's thread on Windows.
void AbandonReplacement();

// Writes all of `bytes` to `fd`; raises EWriteError.
void WriteAll(int fd, std::string_view bytes);
// Takes back everything written to `fd`, a regular file's: the file cut to
// nothing, the writes going on from its start. Raises EWriteError.
void TakeBackWritten(int fd);

}  // namespace velmora
