// The errors the number core raises. Each carries its user-visible message;
// front ends show Message() as it stands.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// "Cannot open file %s": an input file that exists but cannot be read.
class EFOpenError : public Exception {
  public:
    explicit EFOpenError(const std::string& path) : Exception("Cannot open file " + path) {}
};

// "%s is %s, not a text file: %s": an input that is a workbook, a document,
// an image or an archive (core/text/FileKind.h), with what to do instead.
class ENotText : public Exception {
  public:
    ENotText(const std::string& path, std::string_view kind, std::string_view advice)
        : Exception(path + " is " + std::string(kind) +
                    ", not a text file: " + std::string(advice)) {}
};

// "Cannot create file %s": the output cannot be created or replaced.
class EFCreateError : public Exception {
  public:
    explicit EFCreateError(const std::string& path) : Exception("Cannot create file " + path) {}
};

// "Stream write error": a write failed or came up short.
class EWriteError : public Exception {
  public:
    EWriteError() : Exception("Stream write error") {}
};

// "Stream read error": reading a stream (standard input) failed; taking the
// failure for its end would cut the entries short unseen.
class EReadError : public Exception {
  public:
    EReadError() : Exception("Stream read error") {}
};

// "List index out of bounds (%d)".
class EStringListError : public Exception {
  public:
    explicit EStringListError(long long index)
        : Exception("List index out of bounds (" + std::to_string(index) + ")") {}
};

// "Thread creation error: %s".
class EThread : public Exception {
  public:
    explicit EThread(const std::string& cause) : Exception("Thread creation error: " + cause) {}
};

// "Not enough timers available".
class EOutOfResources : public Exception {
  public:
    EOutOfResources() : Exception("Not enough timers available") {}
};

// A list or a line past what the lists can keep, named with its limit: more
// entries than a list counts, more text than its store addresses, a line
// longer than a line may be.
class ETooLarge : public Exception {
  public:
    enum Limit { kEntries, kText, kLine };
    explicit ETooLarge(Limit limit) : Exception(MessageOf(limit)) {}

  private:
    static std::string MessageOf(Limit limit) {
        switch (limit) {
            case kEntries:
                return "Too many entries: a list holds at most 2147483647";
            case kText:
                return "Too much text: a list holds at most 1 TiB of entries that are not numbers";
            case kLine:
                break;
        }
        return "Line too long: a line holds at most 4294967295 bytes";
    }
};

// Memory ran out while a list grew or a file was read.
class EOutOfMemory : public Exception {
  public:
    EOutOfMemory() : Exception("Out of memory") {}
};

}  // namespace velmora
