#include "core/run/DiskRun.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/base/Buffer.h"
#include "core/base/CorePool.h"
#include "core/base/Errors.h"
#include "core/base/OwnLine.h"
#include "core/list/EntryReader.h"
#include "core/list/StringList.h"
#include "core/run/Clean.h"
#include "core/run/DiskAnswers.h"
#include "core/run/DiskSpread.h"
#include "core/run/Run.h"

namespace velmora {
namespace {

void StopIfAsked() {
    if (StopRequested.load(std::memory_order_relaxed)) throw ReadStopped{};
}

// One run through the disk: its inputs, their bounds, both lists'
// partitions and the answers.
class ThroughDisk {
  public:
    ThroughDisk(const RunRequest& request, const DiskRunSettings& settings, ReadProgress& progress)
        : request_(request),
          settings_(settings),
          progress_(progress),
          rule_(Collation::FromEnvironment()) {}

    // Spreads every input into the partitions; a stop raises ReadStopped
    // with `report` telling what was read.
    void SpreadInputs(RunReport& report);
    // Each answer's target and encoding, once the inputs are read.
    void PrepareAnswers();
    // Compares the partitions in their order, writing the answers.
    void ComparePartitions();
    void Report(RunReport& report);
    // What was read, the new entries as spread.
    RunReport AsSpread() const {
        RunReport r = read_;
        r.oldCount = static_cast<int>(oldCount_);
        r.newCount = static_cast<int>(
            std::min<int64_t>(request_.clean ? distinctRaw_ : newEntries_, INT32_MAX));
        return r;
    }

  private:
    struct Lists {
        explicit Lists(const std::shared_ptr<const Collation>& rule) : old(rule), fresh(rule) {
            fresh.SetSorted(true);
        }
        TStringList old, fresh;
    };
    void SpreadBoth();
    // The extra entries after the new file's: an extra file spread, the
    // typed ones (and standard input's) appended.
    void SpreadExtra();
    // The new list spread again by its clean forms, in place of the one
    // spread as read; `newBytes` about what it takes.
    void SpreadNewCleaned(uint64_t newBytes);
    // Where numbers are cleaned, the new list is spread as read by bounds
    // of its own, then once more by its clean forms.
    const Splitters& NewBounds() const { return rawBounds_ ? *rawBounds_ : *bounds_; }
    std::unique_ptr<Lists> Load(int p);
    void CompareOne(Lists& lists, int p);

    const RunRequest& request_;
    const DiskRunSettings& settings_;
    ReadProgress& progress_;
    std::shared_ptr<const Collation> rule_;
    std::vector<std::string> oldPaths_;
    bool haveNew_ = false;
    std::unique_ptr<Splitters> bounds_, rawBounds_;
    std::unique_ptr<PartitionFiles> oldParts_, newParts_;
    uint64_t rawNewBytes_ = 0;  // written by the new list's first spreading
    RunReport read_;
    std::vector<std::string> extra_;
    int64_t oldCount_ = -1, newEntries_ = 0, compared_ = 0, added_ = 0, gone_ = 0;
    // Where numbers are cleaned: the entries changed, the new ones before
    // cleaning, how many of those each partition was given, and how many
    // cleaning merged in the partitions compared.
    int64_t cleaned_ = 0, distinctRaw_ = 0, merged_ = 0;
    std::vector<int64_t> givenClean_;
    TextEncoding oldEncoding_, newEncoding_;  // the lists', once read
    disk::Answer addedAnswer_, keptAnswer_, goneAnswer_;
    bool stopped_ = false;
};

void ThroughDisk::SpreadInputs(RunReport& report) {
    oldPaths_ = {request_.oldPath};
    oldPaths_.insert(oldPaths_.end(), request_.moreOldPaths.begin(), request_.moreOldPaths.end());
    std::erase_if(oldPaths_, [](const std::string& p) { return !FileExists(p); });
    haveNew_ = FileExists(request_.newPath);
    std::vector<std::string> sampled = oldPaths_;
    if (haveNew_) sampled.push_back(request_.newPath);
    std::vector<std::string> sample = SampleLines(sampled, rule_->Settings(), 4096);
    if (request_.clean) {
        rawBounds_ = std::make_unique<Splitters>(rule_, sample, settings_.partitions);
        for (std::string& line : sample)
            if (std::optional<std::string> clean = CleanNumber(line)) line = std::move(*clean);
    }
    bounds_ = std::make_unique<Splitters>(rule_, sample, settings_.partitions);
    // About what the partitions take on the disk: the files' bytes.
    // A file that cannot be read raises its error when it is spread, in
    // the order the run in memory raises them.
    uint64_t oldBytes = 0, newBytes = haveNew_ ? InputBytes(request_.newPath) : 0;
    if (request_.extraFile && request_.extraFile->fd < 0)
        newBytes += InputBytes(request_.extraFile->path);
    for (const std::string& path : oldPaths_) oldBytes += InputBytes(path);
    const int count = bounds_->Count();
    oldParts_ = std::make_unique<PartitionFiles>(settings_.folder, count, settings_.bufferBytes,
                                                 rule_->Packing(), oldBytes + newBytes);
    newParts_ = std::make_unique<PartitionFiles>(settings_.folder, NewBounds().Count(),
                                                 settings_.bufferBytes, rule_->Packing(), newBytes);
    try {
        SpreadBoth();
        SpreadExtra();
        if (request_.clean) SpreadNewCleaned(newBytes);
    } catch (const ReadStopped&) {
        // What was read, and -1 for a list whose reading the stop ended.
        report.oldFiles = std::move(read_.oldFiles);
        report.newFile = std::move(read_.newFile);
        report.extraFile = std::move(read_.extraFile);
        report.oldCount = static_cast<int>(oldCount_);
        report.newCount = -1;
        throw;
    }
}

void ThroughDisk::SpreadExtra() {
    // An extra file is spread as the run in memory adds it; one read from a
    // descriptor (standard input) is read whole, as it cannot be read again.
    const std::optional<InputSource>& extraFile = request_.extraFile;
    const bool spreadExtra = extraFile && extraFile->fd < 0;
    if (spreadExtra) {
        StopIfAsked();
        read_.extraFile = SpreadFile(extraFile->path, *rule_, NewBounds(), settings_, *newParts_,
                                     newEntries_, progress_);
        read_.extraFile->name = extraFile->name;
    }
    extra_ = ExtraLines(request_, read_, !spreadExtra);
    for (const std::string& line : extra_) newParts_->Append(NewBounds().PartitionOf(line), line);
    newEntries_ += static_cast<int64_t>(extra_.size());
    StopIfAsked();
}

void ThroughDisk::SpreadNewCleaned(uint64_t newBytes) {
    auto cleanParts = std::make_unique<PartitionFiles>(
        settings_.folder, bounds_->Count(), settings_.bufferBytes, rule_->Packing(), newBytes);
    CleanSpread spread = SpreadCleaned(*newParts_, rule_, *bounds_, settings_, *cleanParts);
    distinctRaw_ = spread.distinct;
    cleaned_ += spread.cleaned;
    givenClean_ = std::move(spread.given);
    rawNewBytes_ = newParts_->BytesWritten();
    newParts_ = std::move(cleanParts);
}

void ThroughDisk::SpreadBoth() {
    // Both lists at once, each on a thread of its own, as the run in memory
    // reads them; an error of the old files comes out first.
    int64_t oldEntries = 0, newEntries = 0;
    bool oldStopped = false, newStopped = false;
    std::exception_ptr oldError, newError;
    auto guarded = [](bool& stopped, std::exception_ptr& error, const std::function<void()>& f) {
        try {
            f();
        } catch (const ReadStopped&) {
            stopped = true;
        } catch (...) {
            error = std::current_exception();
        }
    };
    AllAtOnce({
        [&] {
            guarded(oldStopped, oldError, [&] {
                for (const std::string& path : oldPaths_)
                    read_.oldFiles.push_back(SpreadFile(path, *rule_, *bounds_, settings_,
                                                        *oldParts_, oldEntries, progress_,
                                                        request_.clean ? &cleaned_ : nullptr));
            });
        },
        [&] {
            guarded(newStopped, newError, [&] {
                if (haveNew_)
                    read_.newFile = SpreadFile(request_.newPath, *rule_, NewBounds(), settings_,
                                               *newParts_, newEntries, progress_);
            });
        },
    });
    if (oldError) std::rethrow_exception(oldError);
    if (!oldStopped) oldCount_ = oldEntries;
    newEntries_ = newEntries;
    if (newError) std::rethrow_exception(newError);
    if (oldStopped || newStopped) throw ReadStopped{};
}

void ThroughDisk::PrepareAnswers() {
    const LocaleSettings& locale = rule_->Settings();
    const TextEncoding fallback = TextEncoding::OfCodePage(locale.codePage);
    // The lists' encodings, as the lists in memory would have them.
    oldEncoding_ = read_.oldFiles.empty() ? fallback : read_.oldFiles[0].encoding;
    newEncoding_ = read_.newFile ? read_.newFile->encoding : fallback;
    std::vector<InputRead> newFiles;
    if (read_.newFile) newFiles.push_back(*read_.newFile);
    if (read_.extraFile && extra_.empty()) newFiles.push_back(*read_.extraFile);
    // Typed entries may be anything.
    if (!extra_.empty()) newFiles.push_back({"", TextEncoding::Utf8(false), 1});
    auto prepare = [&](disk::Answer& a, const std::optional<OutputTarget>& target,
                       const TextEncoding& listEncoding, const std::vector<InputRead>& files) {
        if (!target) return;
        a.target = &*target;
        a.encoding = listEncoding.ForOutput(locale);
        // Settled where every input of the list is surely carried; else the
        // answer's own entries decide.
        a.settled = std::all_of(files.begin(), files.end(), [&](const InputRead& f) {
            return disk::CarriesAll(f, a.encoding);
        });
        // Gone entries a stop must take back go straight only to a file
        // that can be cut: not a descriptor given, not a device.
        bool mayTakeBack = target->fd < 0 && !NamesDevice(target->path);
        a.waits = !a.settled || (&a == &goneAnswer_ && !mayTakeBack) || target->split > 0;
        if (a.waits)
            a.waiting = std::make_unique<PartitionFiles>(settings_.folder, bounds_->Count(),
                                                         settings_.bufferBytes, rule_->Packing());
    };
    prepare(addedAnswer_, request_.added, newEncoding_, newFiles);
    prepare(keptAnswer_, request_.kept, newEncoding_, newFiles);
    prepare(goneAnswer_, request_.gone, oldEncoding_, read_.oldFiles);
}

std::unique_ptr<ThroughDisk::Lists> ThroughDisk::Load(int p) {
    auto lists = std::make_unique<Lists>(rule_);
    // Both lists of the partition at once, the old one's index too.
    OnTwoCores(
        [&] {
            lists->old.AssignStore(oldParts_->Take(p, false), oldEncoding_);
            lists->old.PrepareLookup();
        },
        [&] { lists->fresh.AssignStore(newParts_->Take(p, true), newEncoding_); });
    return lists;
}

void ThroughDisk::CompareOne(Lists& lists, int p) {
    TStringList &old = lists.old, &fresh = lists.fresh;
    const int n = fresh.Count();
    PositionSet inAdded(n), inKept(keptAnswer_.target ? n : 0);
    if (goneAnswer_.target) old.NoteFinds();
    constexpr int kWindow = 1 << 18;
    std::vector<uint64_t> found(kWindow / 64);
    for (int from = 0; from < n; from += kWindow) {
        int to = std::min(n, from + kWindow);
        old.ContainsRange(fresh, from, to, found.data());
        for (int at = from; at < to; at += 64) {
            int m = std::min(64, to - at);
            uint64_t taken = m == 64 ? ~uint64_t{0} : (uint64_t{1} << m) - 1;
            uint64_t hits = found[(at - from) / 64] & taken;
            inAdded.InsertWord(at / 64, ~hits & taken);
            if (keptAnswer_.target) inKept.InsertWord(at / 64, hits);
        }
    }
    compared_ += n;
    if (request_.clean) merged_ += givenClean_[p] - n;
    ProcessIndex.store(static_cast<int32_t>(compared_), std::memory_order_relaxed);
    // Through the disk, the hold point follows each partition.
    if (EntryCompared != nullptr) EntryCompared(static_cast<int32_t>(compared_));
    TStringList answer(rule_);
    answer.AssignSelected(fresh, inAdded);
    added_ += answer.Count();
    disk::Write(addedAnswer_, answer, p);
    if (keptAnswer_.target) {
        answer.AssignSelected(fresh, inKept);
        disk::Write(keptAnswer_, answer, p);
    }
    if (goneAnswer_.target) {
        TStringList notFound = old.NotFound();
        notFound.SetSorted(true);
        gone_ += notFound.Count();
        disk::Write(goneAnswer_, notFound, p);
    }
}

void ThroughDisk::ComparePartitions() {
    std::vector<disk::Answer*> answers = {&addedAnswer_, &keptAnswer_, &goneAnswer_};
    disk::WithOutputs(answers, [&] {
        // The next partition is read while this one is compared and written.
        std::unique_ptr<Lists> next;
        std::exception_ptr failed;
        std::thread loader;
        struct Joined {
            std::thread& t;
            ~Joined() {
                if (t.joinable()) t.join();
            }
        } joined{loader};
        auto load = [&](int p) {
            loader = std::thread([this, p, &next, &failed] {
                try {
                    next = Load(p);
                } catch (...) {
                    failed = std::current_exception();
                }
            });
        };
        const int count = bounds_->Count();
        load(0);
        for (int p = 0; p < count; ++p) {
            loader.join();
            if (failed) std::rethrow_exception(failed);
            std::unique_ptr<Lists> lists = std::move(next);
            // A stop keeps what the partitions before it found, as a stop
            // of the run in memory keeps what it compared.
            if (settings_.abandoned && settings_.abandoned()) throw ReadStopped{};
            if (StopRequested.load(std::memory_order_relaxed)) {
                stopped_ = true;
                break;
            }
            if (p + 1 < count) load(p + 1);
            CompareOne(*lists, p);
            // Each partition's lists are made on whichever cores are free:
            // what each thread's heap kept goes back before the next.
            lists.reset();
            ReleaseFreedMemory();
        }
        disk::WriteWaiting(addedAnswer_, false);
        disk::WriteWaiting(keptAnswer_, false);
        disk::WriteWaiting(goneAnswer_, stopped_);
    });
}

void ThroughDisk::Report(RunReport& report) {
    report.oldFiles = std::move(read_.oldFiles);
    report.newFile = std::move(read_.newFile);
    report.extraFile = std::move(read_.extraFile);
    report.oldCount = static_cast<int>(oldCount_);
    report.newCount = static_cast<int>(compared_);
    report.compared = static_cast<int>(compared_);
    report.added = static_cast<int>(added_);
    report.partitions = bounds_->Count();
    report.temporaryBytes = oldParts_->BytesWritten() + rawNewBytes_ + newParts_->BytesWritten();
    for (const disk::Answer* a : {&addedAnswer_, &keptAnswer_, &goneAnswer_}) {
        if (a->waiting) report.temporaryBytes += a->waiting->BytesWritten();
    }
    if (goneAnswer_.target) report.gone = stopped_ ? 0 : static_cast<int>(gone_);
    if (request_.clean) {
        report.cleaned = static_cast<int>(cleaned_);
        report.merged = static_cast<int>(merged_);
    }
    auto written = [](const disk::Answer& a) {
        if (a.target->split > 0) return Written{a.files, a.encoding.Name()};
        return Written{{a.target->path}, a.encoding.Name()};
    };
    if (addedAnswer_.target) report.addedOut = written(addedAnswer_);
    if (keptAnswer_.target) report.keptOut = written(keptAnswer_);
    if (goneAnswer_.target) report.goneOut = written(goneAnswer_);
}

}  // namespace

void CompareThroughDisk(const RunRequest& request, const DiskRunSettings& settings,
                        RunReport& report, ReadProgress& progress,
                        const std::function<void(const RunReport&)>& spread) {
    ThroughDisk run(request, settings, progress);
    run.SpreadInputs(report);
    if (spread) spread(run.AsSpread());
    run.PrepareAnswers();
    run.ComparePartitions();
    run.Report(report);
}

}  // namespace velmora
