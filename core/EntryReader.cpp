#include "core/EntryReader.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/Errors.h"
#include "core/FileKind.h"
#include "core/LineSplitter.h"
#include "core/SortedBuild.h"

namespace velmora {
namespace {

size_t chunkSize = size_t{1} << 20;

// One file read into one store: the head first, which tells a marked
// encoding, then the rest, once or, where 8-bit text turns out not to be
// UTF-8, twice.
class FileReading {
  public:
    FileReading(const std::string& path, const LocaleSettings& locale, bool textsApart,
                packed::Kinds kinds)
        // The head holds at least what the UTF-16 test looks at.
        : path_(path),
          locale_(locale),
          textsApart_(textsApart),
          kinds_(kinds),
          bufferSize_(std::max<size_t>(chunkSize, size_t{1} << 16)),
          buffer_(new char[bufferSize_]) {}

    EntriesRead Read() {
        Open();
        RefuseIfNotText({buffer_.get(), got_}, path_);
        std::optional<TextEncoding> marked = EncodingByMark({buffer_.get(), got_});
        if (marked && marked->form != TextEncoding::Form::Utf8) return ReadWhole();
        // Read as UTF-8 first, which most files are or which ASCII alone
        // reads as; where the file's code page is UTF-8 itself, ill-formed
        // bytes are kept escaped instead.
        bool escaping = marked.has_value() || locale_.FileCodePage() == "UTF-8";
        std::optional<EntriesRead> read = ReadEightBit(
            marked, escaping ? LineSplitter::Check::kUtf8Escaping : LineSplitter::Check::kUtf8Only);
        if (read) return std::move(*read);
        // Read again from the start, in the file's code page.
        Open();
        return std::move(*ReadEightBit(marked, LineSplitter::Check::kNone));
    }

  private:
    size_t ReadSome(char* into, size_t want) { return file_->Read(into, want); }

    // Opens the file and reads its head into the buffer.
    void Open() {
        file_.emplace(path_);
        got_ = 0;
        for (size_t n = 1; got_ < bufferSize_ && n > 0; got_ += n)
            n = ReadSome(buffer_.get() + got_, bufferSize_ - got_);
    }

    // Rare: the whole file decoded, then split.
    EntriesRead ReadWhole() {
        Buffer raw(static_cast<size_t>(file_->Size()) + bufferSize_);
        raw.Append({buffer_.get(), got_});
        for (size_t n; (n = ReadSome(buffer_.get(), bufferSize_)) > 0;)
            raw.Append({buffer_.get(), n});
        NumberText text = ParseNumberText(std::move(raw), locale_);
        EntriesRead read{StoreLines(text, kinds_, textsApart_), {}, text.encoding, {}};
        if (textsApart_) read.texts = SplitTextEntries(read.store.Words(), read.store);
        return read;
    }

    // One pass over 8-bit text; nullopt where a line shows it is not UTF-8
    // and `check` makes that end the pass.
    std::optional<EntriesRead> ReadEightBit(const std::optional<TextEncoding>& marked,
                                            LineSplitter::Check check) {
        bool legacy = check == LineSplitter::Check::kNone;
        size_t fileSize = static_cast<size_t>(file_->Size());
        EntriesRead read{EntryStore(kinds_), {}, {}, {}};
        if (textsApart_) read.store.MarkLengths();
        LineSplitter splitter(read.store, textsApart_, fileSize, check);
        // `raw`: the file's bytes the n came from.
        auto feed = [&](const char* p, size_t n, size_t raw) {
            for (size_t at = 0; at < n && !splitter.NotUtf8(); at += chunkSize) {
                size_t piece = std::min(chunkSize, n - at);
                splitter.Feed(p + at, piece, piece == n ? raw : raw * piece / n);
            }
        };
        // In the code page, runs of whole lines are decoded at once: a line
        // end is never part of another character in any of them. Short runs,
        // straight from what was read: what decoding takes stays small beside
        // the lists it fills.
        std::string pending, kept;
        auto decodeLines = [&](std::string_view lines) {
            ForEachRunOfLines(lines, size_t{1} << 16, [&](std::string_view run) {
                kept.clear();
                AppendKeptFromCodePage(kept, run, locale_.FileCodePage());
                feed(kept.data(), kept.size(), run.size());
            });
        };
        auto decode = [&](const char* p, size_t n, bool last) {
            if (!legacy) return feed(p, n, n);
            std::string_view bytes(p, n);
            if (!pending.empty()) {
                // The line carried over, through its end.
                size_t end = std::find_if(bytes.begin(), bytes.end(), IsLineEnd) - bytes.begin();
                if (end == bytes.size() && !last) {
                    pending.append(bytes);
                    return;
                }
                size_t through = std::min(bytes.size(), end + 1);
                pending.append(bytes.substr(0, through));
                decodeLines(pending);
                pending.clear();
                bytes.remove_prefix(through);
            }
            size_t whole = last ? bytes.size() : PastLastLineEnd(bytes.data(), bytes.size());
            decodeLines(bytes.substr(0, whole));
            pending.assign(bytes.substr(whole));
        };
        size_t skip = marked ? MarkLength(*marked) : 0;
        decode(buffer_.get() + skip, got_ - skip, false);
        while (!splitter.NotUtf8() && (got_ = ReadSome(buffer_.get(), bufferSize_)) > 0)
            decode(buffer_.get(), got_, false);
        decode(nullptr, 0, true);
        splitter.Finish();
        if (splitter.NotUtf8()) return std::nullopt;
        read.texts = std::move(splitter.Texts());
        read.letters = std::move(splitter.Letters());
        read.encoding = legacy                    ? TextEncoding::OfCodePage(locale_.FileCodePage())
                        : marked                  ? *marked
                        : splitter.SawIllFormed() ? TextEncoding::OfCodePage("UTF-8")
                        : splitter.SawHighByte()  ? TextEncoding::Utf8(false)
                                                  : TextEncoding::OfCodePage(locale_.codePage);
        return read;
    }

    const std::string& path_;
    const LocaleSettings& locale_;
    bool textsApart_;
    packed::Kinds kinds_;
    const size_t bufferSize_;
    std::unique_ptr<char[]> buffer_;
    std::optional<InputFile> file_;
    size_t got_ = 0;
};

}  // namespace

void SetLoadChunkSize(size_t bytes) { chunkSize = std::max<size_t>(bytes, 1); }

EntryStore StoreLines(const NumberText& text, packed::Kinds kinds, bool marksLengths) {
    EntryStore store(kinds);
    if (marksLengths) store.MarkLengths();
    store.Words().reserve(text.lines.size());
    for (const Span& s : text.lines) store.Append(text.text.View(s.offset, s.length));
    return store;
}

EntriesRead ReadEntries(const std::string& path, const LocaleSettings& locale, bool textsApart,
                        packed::Kinds kinds) {
    try {
        return FileReading(path, locale, textsApart, kinds).Read();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
}

}  // namespace velmora
