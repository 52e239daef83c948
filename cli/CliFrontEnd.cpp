#include "cli/CliFrontEnd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <ostream>

#include "cli/Interrupt.h"
#include "core/Errors.h"
#include "core/Run.h"
#include "core/TextFile.h"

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
    CliFrontEnd(const Options& o, std::ostream& err) : options_(o), err_(err) {}

    std::string OldPath() override { return options_.oldPath; }
    std::string NewPath() override { return options_.newPath; }

    std::vector<std::string> MemoLines() override {
        if (options_.extraPath.empty()) return {};
        Buffer raw = options_.extraPath == "-" ? ReadWholeDescriptor(kStandardInput)
                                               : ReadWholeFile(options_.extraPath);
        NumberText text = ParseNumberText(std::move(raw), OldList->Rule().Settings());
        std::vector<std::string> lines;
        lines.reserve(text.lines.size());
        for (const Span& s : text.lines) lines.emplace_back(text.text.View(s.offset, s.length));
        return lines;
    }

    std::optional<OutputTarget> ChooseOutput() override {
        if (options_.output == "-") return OutputTarget{"-", kStandardOutput};
        return OutputTarget{options_.output, -1};
    }

    void SetPanel(int panel, const std::string& text) override {
        if (panel >= 1 && panel <= 5) panels_[panel] = text;
    }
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
        bool progress = !options_.quiet && options_.progress;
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
    const std::string& Panel(int i) const { return panels_[i]; }

  private:
    const Options& options_;
    std::ostream& err_;
    std::string panels_[6];
    int max_ = 0;
    bool timer_ = false;
    bool failed_ = false;
    bool completed_ = false;
    bool shownProgress_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

void WarnIfMissing(std::ostream& err, const std::string& path, const char* which) {
    if (!path.empty() && !FileExists(path))
        err << "velmora-cli: warning: " << which << " names no file: " << path
            << "; that list is empty\n";
}

}  // namespace

int RunExtraction(const Options& options, std::ostream& err) {
    if (!options.quiet) {
        WarnIfMissing(err, options.oldPath, "OLD");
        WarnIfMissing(err, options.newPath, "NEW");
    }
    interrupted = false;
    quiet = options.quiet;
    OnInterrupt(Interrupted);

    CreateLists();
    CliFrontEnd fe(options, err);
    int status = 0;
    try {
        StartRun(fe);
        fe.WaitForCompletion();
        if (fe.Failed()) {
            status = 1;
        } else if (!options.quiet) {
            err << "旧数据总数：" << fe.Panel(1) << "  新数据总数：" << fe.Panel(3)
                << "  新增加数量：" << fe.Panel(5) << '\n';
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
