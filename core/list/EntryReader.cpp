#include "core/list/EntryReader.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/base/Errors.h"
#include "core/list/FileReading.h"
#include "core/text/EncodingEvidence.h"
#include "core/text/FileKind.h"

namespace velmora {

ReadingSizes& FileReadingSizes() {
    static ReadingSizes sizes;
    return sizes;
}

EntriesRead FileReading::Read() {
    Open();
    RefuseIfNotText({buffer_.get(), got_}, path_);
    std::optional<TextEncoding> marked = EncodingByMark({buffer_.get(), got_});
    if (marked && marked->form != TextEncoding::Form::Utf8)
        return std::move(*ReadPass(marked, Pass::kUtf16));
    const std::string& codePage = locale_.FileCodePage();
    // Where the file's code page is UTF-8 itself, ill-formed bytes can
    // only be kept escaped.
    if (codePage == "UTF-8") return std::move(*ReadPass(marked, Pass::kUtf8));
    // UTF-8 first, which most files are or which ASCII alone reads as,
    // a few ill-formed lines kept escaped; where one of those is text in
    // the code page, or there are more, the whole file is weighed.
    // In a multi-byte code page the UTF-8 lines themselves may be its
    // text by chance, which only weighing each of them tells.
    std::optional<EntriesRead> read = ReadPass(marked, Pass::kUtf8, kIllFormedLooked);
    bool mustWeigh = !marked && IsMultiByteCodePage(codePage);
    if (read && (read->escapedLines == 0 ? !MayBePassingForUtf8(read->encoding)
                                         : !mustWeigh && Decide(SeenAsUtf8(), marked.has_value(),
                                                                codePage) == Reading::kUtf8))
        return std::move(*read);
    read.reset();
    Open();
    read = ReadPass(marked, Pass::kCodePage);
    switch (Decide(evidence_, marked.has_value(), codePage)) {
        case Reading::kCodePage:
            return std::move(*read);
        case Reading::kUtf8:
            read.reset();
            Open();
            return std::move(*ReadPass(marked, Pass::kUtf8));
        case Reading::kLineByLine:
            break;
    }
    read.reset();
    Open();
    utf8Majority_ = evidence_.utf8 >= evidence_.codePage;
    return std::move(*ReadPass(marked, Pass::kLineByLine));
}

// What a whole reading as UTF-8 showed: whether a line was UTF-8, and
// each ill-formed one. Where none of those is text in the code page, the
// UTF-8 lines need not be weighed one by one: the file is UTF-8 (or, with
// no UTF-8 line, in the code page).
LineEvidence FileReading::SeenAsUtf8() const {
    LineEvidence seen;
    if (sawUtf8_) seen.Add(LineKind::kUtf8);
    for (const LineSplitter::IllFormed& line : illFormed_) {
        std::string kept;
        AppendKeptFromCodePage(kept, line.bytes, locale_.FileCodePage());
        seen.Add(KindOfLine(line.bytes, DecodesAsText(kept), line.endsFile));
    }
    return seen;
}

// Whether a file read as UTF-8 whole (as `read`) is so small that it
// may be code-page text passing for UTF-8 by chance, and its lines,
// weighed, say it is.
bool FileReading::MayBePassingForUtf8(const TextEncoding& read) const {
    if (read.form != TextEncoding::Form::Utf8 || read.bom) return false;
    if (headSize_ != file_->Size() || headSize_ > kWeighedWhenUtf8) return false;
    std::string kept;
    uint64_t escaped = 0;
    const std::string& codePage = locale_.FileCodePage();
    LineEvidence e = WeighText({buffer_.get(), headSize_}, codePage, kept, escaped);
    return Decide(e, false, codePage) != Reading::kUtf8;
}

// Opens the file and reads its head into the buffer.
void FileReading::Open() {
    file_.emplace(path_);
    got_ = 0;
    for (size_t n = 1; got_ < bufferSize_ && n > 0; got_ += n)
        n = ReadSome(buffer_.get() + got_, bufferSize_ - got_);
    headSize_ = got_;
}

// The encoding a pass read the file in, as the answer names it.
TextEncoding FileReading::EncodingOfPass(Pass pass, const std::optional<TextEncoding>& marked,
                                         bool sawHighByte, bool escapedSome) const {
    const std::string& codePage = locale_.FileCodePage();
    if (pass == Pass::kCodePage) return TextEncoding::OfCodePage(codePage);
    if (pass == Pass::kLineByLine)
        return {utf8Majority_ ? TextEncoding::Form::Utf8 : TextEncoding::Form::CodePage,
                marked.has_value(), codePage, true};
    return marked                               ? *marked
           : codePage == "UTF-8" && escapedSome ? TextEncoding::OfCodePage("UTF-8")
           : sawHighByte                        ? TextEncoding::Utf8(false)
                                                : TextEncoding::OfCodePage(locale_.codePage);
}

void SetLoadChunkSize(size_t bytes) { FileReadingSizes().chunk = std::max<size_t>(bytes, 1); }
void SetPieceSize(uint64_t bytes, int most) {
    FileReadingSizes().piece = std::max<uint64_t>(bytes, 1);
    FileReadingSizes().mostPieces = most;
}

EntryStore StoreLines(const NumberText& text, packed::Packing packing, bool lengthBytes) {
    EntryStore store(packing);
    if (lengthBytes) store.WriteLengthBytes();
    store.ReserveWords(text.lines.size());
    for (const Span& s : text.lines) store.Append(text.text.View(s.offset, s.length));
    return store;
}

FileReadAs ReadEntriesInBatches(const std::string& path, const LocaleSettings& locale,
                                packed::Packing packing, const EntryBatches& batches,
                                const ReadWatch& watch) {
    try {
        EntriesRead read = FileReading(path, locale, false, packing, watch, &batches).Read();
        return {read.encoding, read.escapedLines};
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
}

EntriesRead ReadEntries(const std::string& path, const LocaleSettings& locale, bool textsApart,
                        packed::Packing packing, const ReadWatch& watch) {
    try {
        return FileReading(path, locale, textsApart, packing, watch).Read();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
}

}  // namespace velmora
