// The run's tests' front ends and fixture: what the run shows, recorded,
// and the posted completion run when the test pumps it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/run/Run.h"
#include "tests/support/TestUtil.h"

// Not in an anonymous namespace: the run's test files share one fixture
// class, as GoogleTest wants of one test suite.
namespace velmora {

using Lines = std::vector<std::string>;

// A front end that records what the run shows and runs posted tasks when the
// test pumps them.
class FakeFrontEnd : public RunFrontEnd {
  public:
    std::string oldPath, newPath;
    Lines memo;
    std::optional<OutputTarget> output;
    int dialogs = 0;
    std::string panels[7];
    std::string counter = "unset";
    int progressMax = -1, progressPosition = -1;
    bool timer = false;
    Lines errors;
    int completions = 0;  // completions shown: a report or an error

    // As the window asks: nothing without an old path, then the dialog.
    std::optional<RunRequest> Request() override {
        if (oldPath.empty()) return std::nullopt;
        ++dialogs;
        if (!output) return std::nullopt;
        RunRequest r;
        r.oldPath = oldPath;
        r.newPath = newPath;
        r.extraText = test::Join(memo, "\r\n");
        r.added = output;
        AddToRequest(r);
        return r;
    }
    virtual void AddToRequest(RunRequest&) {}
    void SetPanel(int panel, const std::string& text) override { panels[panel] = text; }
    void SetCounter(const std::string& text) override { counter = text; }
    void SetProgressMax(int max) override { progressMax = max; }
    void SetProgressPosition(int position) override { progressPosition = position; }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
    void ShowError(const std::string& message) override {
        errors.push_back(message);
        ++completions;
    }
    void ShowCompleted(const RunReport&) override { ++completions; }
    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        posted_.notify_one();
    }
    // Runs posted tasks as they come until one completes the run, or, once
    // the run's worker is released, until none is left (a dropped
    // completion shows nothing); false where none has come within
    // `timeout`, which only bounds a failing test.
    bool PumpCompletion(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const int before = completions;
        while (completions == before) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (WorkerThread == nullptr && tasks_.empty()) return true;
                if (!posted_.wait_for(lock, timeout, [&] { return !tasks_.empty(); })) return false;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return true;
    }
    // Waits until a task has been posted, and leaves it to run later.
    void WaitForPost() {
        std::unique_lock<std::mutex> lock(mutex_);
        posted_.wait(lock, [&] { return !tasks_.empty(); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

class RunTest : public testing::Test {
  protected:
    test::ScopedLocale locale_{"zh_CN.UTF-8"};
    test::TempDir dir_;
    FakeFrontEnd fe_;

    void SetUp() override {
        CreateLists();
        fe_.output = OutputTarget{dir_.Path("out.txt")};
    }
    void TearDown() override { ReleaseLists(); }

    void Run() {
        StartRun(fe_);
        ASSERT_TRUE(fe_.PumpCompletion());
    }
    std::string Output() { return test::ReadFile(dir_.Path("out.txt")); }
    void Write(const std::string& name, const std::string& text) { dir_.Write(name, text); }
    std::string BigFile(const std::string& name, int n, int step) {
        std::string text;
        for (int i = 0; i < n; ++i) text += std::to_string(13000000000LL + i * step) + "\r\n";
        return dir_.Write(name, text);
    }
};

// A front end that also collects kept and gone entries, and says whether
// the lists are read after the run.
class AnswersFrontEnd : public FakeFrontEnd {
  public:
    bool outlive = true;
    void AddToRequest(RunRequest& r) override {
        r.kept = OutputTarget{output->path + ".kept"};
        r.gone = OutputTarget{output->path + ".gone"};
        r.listsOutliveRun = outlive;
    }
};

inline Lines EntriesOf(const TStringList& list) {
    Lines entries;
    for (int i = 0; i < list.Count(); ++i) entries.push_back(list.Strings(i));
    return entries;
}

}  // namespace velmora
