#include "cli/CliFrontEnd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <ostream>
#include <thread>

#include "cli/Interrupt.h"
#include "cli/Parts.h"
#include "cli/Summary.h"
#include "core/base/Errors.h"
#include "core/run/Clean.h"
#include "core/run/Run.h"
#include "core/text/FileKind.h"
#include "core/text/TextFile.h"

namespace velmora::cli {
namespace {

// Lock-free, so a signal handler may use them.
std::atomic<bool> interrupted{false};
std::atomic<bool> quiet{false};

// The first Ctrl-C stops the run as the stop button does, which still writes
// what was found; the second ends the program at once, whatever it waits
// for (a reader that stalls), leaving the target as it was.
void Interrupted() {
    if (interrupted.exchange(true)) {
        AbandonReplacement();
        std::_Exit(130);
    }
    StopRequested.store(true, std::memory_order_relaxed);
    static const char kNote[] =
        "velmora-cli: stopping, writing what was found; Ctrl-C again quits at once "
        "and leaves the output as it was\n";
    if (!quiet.load()) TellFromHandler(kNote, sizeof kNote - 1);
}

// The standard descriptors, the same on every platform.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

class CliFrontEnd : public RunFrontEnd {
  public:
    CliFrontEnd(const Options& o, std::ostream& err, Summary& summary)
        : options_(o), err_(err), summary_(summary) {}

    std::string OldPath() override { return options_.oldPath; }
    std::string NewPath() override { return options_.newPath; }

    std::vector<std::string> MemoLines() override {
        if (options_.extraPath.empty()) return {};
        Buffer raw = options_.extraPath == "-" ? ReadWholeDescriptor(kStandardInput)
                                               : ReadWholeFile(options_.extraPath);
        RefuseIfNotText(raw.View(0, raw.Size()),
                        options_.extraPath == "-" ? "standard input" : options_.extraPath);
        NumberText text = ParseNumberText(std::move(raw), OldList->Rule().Settings());
        summary_.extraEncoding = text.encoding.Name();
        summary_.extraBytesKept = static_cast<int64_t>(text.escapedLines);
        WarnOfReading(options_.extraPath == "-" ? "standard input" : options_.extraPath,
                      text.encoding, text.escapedLines);
        std::vector<std::string> lines;
        lines.reserve(text.lines.size());
        for (const Span& s : text.lines) lines.emplace_back(text.text.View(s.offset, s.length));
        return lines;
    }

    // The answers are written by WriteResults, which knows them all.
    std::optional<OutputTarget> ChooseOutput() override { return OutputTarget{}; }

    void InputsLoaded() override {
        if (FileExists(options_.oldPath)) {
            summary_.oldEncoding = OldList->Encoding().Name();
            summary_.oldBytesKept = static_cast<int64_t>(OldList->EscapedLines());
            WarnOfReading(options_.oldPath, OldList->Encoding(), OldList->EscapedLines());
        }
        if (FileExists(options_.newPath)) {
            summary_.newEncoding = NewList->Encoding().Name();
            summary_.newBytesKept = static_cast<int64_t>(NewList->EscapedLines());
            WarnOfReading(options_.newPath, NewList->Encoding(), NewList->EscapedLines());
        }
        if (options_.clean) Clean();
        // Counted now: the answers take the lists' room.
        summary_.old = OldList->Count();
        summary_.fresh = NewList->Count();
    }

    void Clean() {
        // Each list on a core of its own; the lists share nothing.
        int before = NewList->Count(), cleanedOld = 0;
        std::exception_ptr oldError;
        std::thread helper([&] {
            try {
                cleanedOld = CleanEntries(*OldList);
                OldList->PrepareLookupInPlace();
            } catch (...) {
                oldError = std::current_exception();
            }
        });
        int cleanedNew = 0;
        try {
            cleanedNew = CleanEntries(*NewList);
        } catch (...) {
            helper.join();
            throw;
        }
        helper.join();
        if (oldError) std::rethrow_exception(oldError);
        summary_.cleaned = cleanedOld + cleanedNew;
        summary_.merged = before - NewList->Count();
    }

    // Says so where a file was read line by line or held bytes its
    // encoding does not decode: the user may want to look at those lines.
    void WarnOfReading(const std::string& path, const TextEncoding& encoding, uint64_t escaped) {
        std::string warning;
        if (encoding.lineByLine)
            warning = path + ": read line by line, each line as UTF-8 or as " + encoding.codePage;
        if (escaped > 0) {
            std::string lines = escaped == 1 ? "1 line is" : std::to_string(escaped) + " lines are";
            std::string what = encoding.lineByLine ? "valid in neither"
                               : encoding.IsUtf8() ? "not valid UTF-8"
                                                   : "not valid " + encoding.Name();
            warning += (warning.empty() ? path + ": " : "; ") + lines + " " + what +
                       (escaped == 1 ? "; its bytes are kept as they are"
                                     : "; their bytes are kept as they are");
        }
        if (warning.empty()) return;
        summary_.warnings.push_back(warning);
        if (!options_.quiet && !options_.json) err_ << "velmora-cli: warning: " << warning << '\n';
    }

    bool ListsOutliveRun() override { return false; }
    bool ReadsOldOnLoad() override { return options_.clean; }
    bool CollectsKept() override { return !options_.kept.empty(); }
    bool CollectsGone() override { return !options_.gone.empty(); }

    // Added and kept entries in the new data's encoding, gone ones in the
    // old data's, each as the window writes its one output.
    void WriteResults(const OutputTarget&) override {
        Write(*AddedList, options_.output,
              NewList->Encoding().ForOutput(NewList->Rule().Settings()), summary_.addedOut);
    }
    void WriteKept() override {
        Write(*KeptList, options_.kept, NewList->Encoding().ForOutput(NewList->Rule().Settings()),
              summary_.keptOut);
    }
    void WriteGone() override {
        Write(*GoneList, options_.gone, OldList->Encoding().ForOutput(OldList->Rule().Settings()),
              summary_.goneOut);
    }
    // Files are each written to a fresh file of their own and no two name
    // one file, so only standard output and devices must wait their turn.
    bool WritesAtOnce() override {
        for (const std::string* path : {&options_.output, &options_.kept, &options_.gone})
            if (*path == "-" || NamesDevice(*path)) return false;
        return true;
    }

    // The summary reads the counts from the lists themselves.
    void SetPanel(int, const std::string&) override {}
    void SetCounter(const std::string&) override {}
    void SetProgressMax(int max) override { max_ = max; }
    void SetProgressPosition(int) override {}
    void SetTimerEnabled(bool enabled) override { timer_ = enabled; }

    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        wake_.notify_one();
    }

    void ShowError(const std::string& message) override {
        err_ << "velmora-cli: " << message << '\n';
        failed_ = true;
    }

    // Runs posted tasks until the completion has run; shows progress once a
    // second on a terminal and passes Ctrl-C on as a stop request.
    void WaitForCompletion() {
        bool progress = !options_.quiet && !options_.json && options_.progress;
        auto nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!completed_) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return !tasks_.empty(); });
                if (!tasks_.empty()) {
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                }
            }
            if (task) {
                task();
                completed_ = true;
                continue;
            }
            if (progress && timer_ && std::chrono::steady_clock::now() >= nextTick) {
                nextTick += std::chrono::seconds(1);
                err_ << "\r比较中：" << ProcessIndex.load() << " / " << max_ << std::flush;
                shownProgress_ = true;
            }
        }
        if (shownProgress_) err_ << "\r\033[K";
    }

    bool Failed() const { return failed_; }

  private:
    void Write(const TStringList& list, const std::string& path, const TextEncoding& wanted,
               std::optional<Written>& written) {
        if (!path.empty())
            written = WriteAnswer(list, path, kStandardOutput, wanted, options_.split);
    }

    const Options& options_;
    std::ostream& err_;
    Summary& summary_;  // filled on the front end's thread, and by the writes
    int max_ = 0;
    bool timer_ = false;
    bool failed_ = false;
    bool completed_ = false;
    bool shownProgress_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

void WarnIfMissing(std::vector<std::string>& warnings, const std::string& path, const char* which) {
    if (!path.empty() && !FileExists(path))
        warnings.push_back(std::string(which) + " names no file: " + path + "; that list is empty");
}

}  // namespace

int RunExtraction(const Options& options, std::ostream& err) {
    auto started = std::chrono::steady_clock::now();
    Summary summary;
    WarnIfMissing(summary.warnings, options.oldPath, "OLD");
    WarnIfMissing(summary.warnings, options.newPath, "NEW");
    // A script that reads the object finds nothing else on standard error.
    if (!options.quiet && !options.json)
        for (const std::string& w : summary.warnings) err << "velmora-cli: warning: " << w << '\n';
    interrupted = false;
    quiet = options.quiet || options.json;
    OnInterrupt(Interrupted);

    CreateLists();
    CliFrontEnd fe(options, err, summary);
    int status = 0;
    try {
        StartRun(fe);
        fe.WaitForCompletion();
        if (fe.Failed()) {
            status = 1;
        } else {
            summary.added = AddedList->Count();
            // Each new entry compared was added or kept, whether or not
            // the kept ones were collected.
            if (fe.CollectsKept() || fe.CollectsGone())
                summary.kept = ProcessIndex.load() - AddedList->Count();
            if (fe.CollectsGone()) summary.gone = GoneList->Count();
            summary.stopped = interrupted;
            summary.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (options.json) {
                err << JsonSummary(summary);
            } else if (!options.quiet) {
                err << TextSummary(summary);
            }
        }
    } catch (const std::bad_alloc&) {
        err << "velmora-cli: " << EOutOfMemory().Message() << '\n';
        status = 1;
    } catch (const std::exception& e) {
        err << "velmora-cli: " << e.what() << '\n';
        status = 1;
    }
    ReleaseLists();
    if (status == 0 && interrupted) status = 130;
    return status;
}

}  // namespace velmora::cli
