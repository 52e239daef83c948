#include "core/run/Load.h"

#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "core/base/CorePool.h"
#include "core/base/Errors.h"
#include "core/list/EntryStore.h"
#include "core/list/StringList.h"
#include "core/run/Clean.h"
#include "core/run/Run.h"
#include "core/text/FileKind.h"
#include "core/text/TextFile.h"

namespace velmora {
namespace {

InputRead ReadOf(const std::string& name, const TStringList& list) {
    return {name, list.Encoding(), list.EscapedLines()};
}

void StopIfAsked() {
    if (StopRequested.load(std::memory_order_relaxed)) throw ReadStopped{};
}

// The size of the file at `path`, 0 where it cannot be opened: its reading
// then raises the error.
uint64_t SizeOf(const std::string& path) {
    try {
        return FileExists(path) ? InputFile(path).Size() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Reads the file at `path` into `list`, telling `progress` of its bytes.
void ReadInto(TStringList& list, const std::string& path, ReadProgress& progress) {
    if (FileReading != nullptr) FileReading(path, false);
    // The reader stops before each piece; sorting after it does not.
    list.LoadFromFile(path, ReadWatch{&progress.done, &StopRequested});
    if (FileReading != nullptr) FileReading(path, true);
    StopIfAsked();
}

// The old files that exist, read one after another into one list: the
// first in place, each further one appended in its own encoding. nullopt
// where none exists.
std::optional<TStringList> ReadOld(const RunRequest& request, std::vector<InputRead>& read,
                                   ReadProgress& progress) {
    std::optional<TStringList> old;
    std::vector<std::string> paths = {request.oldPath};
    paths.insert(paths.end(), request.moreOldPaths.begin(), request.moreOldPaths.end());
    for (const std::string& path : paths) {
        if (!FileExists(path)) continue;
        TStringList file(Collation::FromEnvironment());
        ReadInto(file, path, progress);
        read.push_back(ReadOf(path, file));
        if (!old) {
            old = std::move(file);
            continue;
        }
        CheckEntryCount(static_cast<size_t>(old->Count()) + static_cast<size_t>(file.Count()));
        old->Reserve(old->Count() + file.Count());
        for (int i = 0; i < file.Count(); ++i) old->AppendFrom(file, i);
    }
    return old;
}

void PrepareOldIndex(TStringList& old, OldIndex oldIndex) {
    if (oldIndex == OldIndex::kCopy) old.PrepareLookup();
    if (oldIndex == OldIndex::kInListMemory) old.PrepareLookupInPlace();
}

// The extra file's lines, in its own encoding.
std::vector<std::string> ReadExtraFile(const InputSource& source, RunReport& report) {
    StopIfAsked();
    Buffer raw = source.fd >= 0 ? ReadWholeDescriptor(source.fd) : ReadWholeFile(source.path);
    RefuseIfNotText(raw.View(0, raw.Size()), source.name);
    NumberText text = ParseNumberText(std::move(raw), NewList->Rule().Settings());
    report.extraFile = InputRead{source.name, text.encoding, text.escapedLines};
    std::vector<std::string> lines;
    lines.reserve(text.lines.size());
    for (const Span& s : text.lines) lines.emplace_back(text.text.View(s.offset, s.length));
    return lines;
}

// The entries of a text box's text, one per line.
std::vector<std::string> LinesOf(std::string_view text) {
    std::vector<std::string> lines;
    for (const Span& s : SplitLines(text.data(), 0, text.size()))
        lines.emplace_back(text.substr(s.offset, s.length));
    return lines;
}

}  // namespace

std::vector<std::string> ExtraLines(const RunRequest& request, RunReport& report, bool withFile) {
    std::vector<std::string> lines;
    if (request.extraFile && withFile) lines = ReadExtraFile(*request.extraFile, report);
    std::vector<std::string> typed = LinesOf(request.extraText);
    lines.insert(lines.end(), std::make_move_iterator(typed.begin()),
                 std::make_move_iterator(typed.end()));
    return lines;
}

namespace {

void AddExtra(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    StopIfAsked();
    try {
        NewList->AddStrings(lines);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

}  // namespace

void LoadInputs(const RunRequest& request, OldIndex oldIndex, RunReport& report,
                ReadProgress& progress) {
    uint64_t total = SizeOf(request.oldPath) + SizeOf(request.newPath);
    for (const std::string& path : request.moreOldPaths) total += SizeOf(path);
    if (request.extraFile && request.extraFile->fd < 0) total += SizeOf(request.extraFile->path);
    progress.total = total;

    // Both at once, each on a thread of its own that ends with it (reading
    // waits on the system; the pool's threads would stay); an error of the
    // old files comes out first, one of the new file only once the old list
    // is handed over.
    std::optional<TStringList> oldList, newList;
    std::vector<InputRead> oldRead;
    bool oldStopped = false, newStopped = false;
    std::exception_ptr newError;
    AllAtOnce({
        [&] {
            try {
                oldList = ReadOld(request, oldRead, progress);
                if (oldList) PrepareOldIndex(*oldList, oldIndex);
            } catch (const ReadStopped&) {
                oldList.reset();
                oldStopped = true;
            }
        },
        [&] {
            try {
                if (!FileExists(request.newPath)) return;
                newList.emplace(Collation::FromEnvironment());
                newList->SetSorted(true);
                ReadInto(*newList, request.newPath, progress);
                report.newFile = ReadOf(request.newPath, *newList);
            } catch (const ReadStopped&) {
                newList.reset();
                newStopped = true;
            } catch (...) {
                newError = std::current_exception();
            }
        },
    });
    if (oldList) *OldList = std::move(*oldList);
    report.oldFiles = std::move(oldRead);
    if (newError) std::rethrow_exception(newError);
    if (newList) *NewList = std::move(*newList);
    report.oldCount = oldStopped ? -1 : OldList->Count();
    report.newCount = newStopped ? -1 : NewList->Count();
    if (oldStopped || newStopped) throw ReadStopped{};
    try {
        if (request.extraFile) AddExtra(ReadExtraFile(*request.extraFile, report));
        AddExtra(LinesOf(request.extraText));
        StopIfAsked();
    } catch (const ReadStopped&) {
        // The extra entries merged so far are in the list.
        report.newCount = NewList->Count();
        throw;
    }
}

void CleanInputs(OldIndex oldIndex, RunReport& report) {
    int before = NewList->Count(), cleanedOld = 0, cleanedNew = 0;
    AllAtOnce({
        [&] {
            cleanedOld = CleanEntries(*OldList);
            PrepareOldIndex(*OldList, oldIndex);
        },
        [&] { cleanedNew = CleanEntries(*NewList); },
    });
    report.cleaned = cleanedOld + cleanedNew;
    report.merged = before - NewList->Count();
}

}  // namespace velmora
