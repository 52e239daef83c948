// The extraction run: the process-wide lists and shared variables, the start,
// the worker and its comparison step, the stop, the tick and the completion.
//
// Threads: StartRun, RequestStop, Timer1Timer and the completion run on the
// front end's own thread; the worker runs the comparison step and the write.
// While a worker is active it alone touches the three lists; ProcessIndex and
// StopRequested are the only variables shared meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Thread.h"
#include "core/list/StringList.h"

namespace velmora {

// Where the result goes: a path, replaced as one step, or an open descriptor.
struct OutputTarget {
    std::string path;
    int fd = -1;
};

// What a run needs of its front end. Texts it reads and shows are UTF-8:
// paths as the file system names them, entries as the lists keep them.
class RunFrontEnd {
  public:
    virtual ~RunFrontEnd() = default;

    virtual std::string OldPath() = 0;
    virtual std::string NewPath() = 0;
    // The extra entries, one per line; read once per start.
    virtual std::vector<std::string> MemoLines() = 0;
    // Asks for the output; nullopt when the user cancels.
    virtual std::optional<OutputTarget> ChooseOutput() = 0;
    virtual void Repaint() {}

    // Status panels 1, 3 and 5 hold the old, new and added counts.
    virtual void SetPanel(int panel, const std::string& text) = 0;
    virtual void SetCounter(const std::string& text) = 0;
    virtual void SetProgressMax(int max) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // May raise EOutOfResources.
    virtual void SetTimerEnabled(bool enabled) = 0;

    // Runs `task` later on the front end's thread; called from the worker,
    // which does not wait for it.
    virtual void Post(std::function<void()> task) = 0;
    // The standard error display.
    virtual void ShowError(const std::string& message) = 0;

    // What the command line adds; the window keeps these defaults.
    // Once the inputs are loaded, before their counts are shown: may rebuild
    // OldList and NewList (cleaning). May raise.
    virtual void InputsLoaded() {}
    // Whether the worker also collects KeptList, and GoneList once every new
    // entry is compared; asked at the start.
    virtual bool CollectsKept() { return false; }
    virtual bool CollectsGone() { return false; }
    // Once the comparison has ended or stopped: writes the results. By
    // default AddedList to `output`, in the new data's encoding (UTF-8 where
    // that cannot carry an entry). Raises the write's errors.
    virtual void WriteResults(const OutputTarget& output);
    // Then, where collected: writes KeptList; writes GoneList, complete once
    // every new entry was compared and empty where a stop came before. Each
    // raises its write's errors.
    virtual void WriteKept() {}
    virtual void WriteGone() {}
    // Whether those writes may go at once, each on a thread of its own,
    // rather than one after another on the worker's: true only where no two
    // can reach one device, whose bytes would interleave. Asked at the start.
    virtual bool WritesAtOnce() { return false; }
    // Whether anything reads OldList and NewList after the run: where not,
    // the answers take the lists' own room rather than fresh memory, the
    // old list's index takes its words (reordering them), and the lists are
    // left empty. Asked at the start.
    virtual bool ListsOutliveRun() { return true; }
    // Whether InputsLoaded reads OldList's entries (cleaning them): where
    // so, and where nothing reads them after the run, its index waits for
    // InputsLoaded to build it. Asked at the start.
    virtual bool ReadsOldOnLoad() { return false; }
};

struct Completion {
    int added = 0;
    std::optional<std::string> error;  // the comparison step failed
};

// The worker: one per run, started at once, handed the output.
class sendmsgthread : public TThread {
  public:
    sendmsgthread(RunFrontEnd* frontEnd, OutputTarget output);
    // The comparison step: compare NewList against OldList into AddedList
    // (and KeptList, then GoneList, where asked) until the end or a stop,
    // then write the results through the front end.
    void Button1Click();
    // True until the worker is done with the lists; it posts its
    // completion just after.
    bool Active() const { return active_.load(); }

  protected:
    void Execute() override;

  private:
    void PostCompletion(Completion completion);
    void CollectGone();

    RunFrontEnd* frontEnd_;
    OutputTarget output_;
    uint64_t run_;  // which start made it
    std::atomic<bool> active_{true};
    bool kept_, gone_, atOnce_, reuse_;
};

extern std::unique_ptr<TStringList> OldList;
extern std::unique_ptr<TStringList> NewList;
extern std::unique_ptr<TStringList> AddedList;
// The entries of NewList that OldList has, in its order; and those of the
// old data that the new data lacks, in the rule's order, each once in its
// first spelling. Filled only where the front end asks.
extern std::unique_ptr<TStringList> KeptList;
extern std::unique_ptr<TStringList> GoneList;
extern std::atomic<int32_t> ProcessIndex;
extern std::atomic<bool> StopRequested;
extern std::unique_ptr<sendmsgthread> WorkerThread;

// Called by the worker after each entry with the count compared; lets tests
// hold a run at a known point. Null in the program.
extern void (*EntryCompared)(int32_t compared);

// Creates OldList, NewList (sorted), AddedList, KeptList and GoneList.
void CreateLists();
// Stops an active run, waits for its worker (which leaves the output as it
// was), then releases the worker and the lists.
void ReleaseLists();

bool RunActive();

// The start. Does nothing while a run is active, when the old path is empty
// or when the output choice is cancelled. Once the output is chosen it resets
// ProcessIndex and StopRequested, so a stop from then on (while the files
// load, say) counts and an earlier one never does. Raises the errors of
// loading and of starting the timer or the worker; what it did before stays
// done.
void StartRun(RunFrontEnd& frontEnd);
// The stop: the worker sees it before its next entry; a thread waiting on
// StopRequested (std::atomic::wait) wakes.
void RequestStop();
// The tick: shows ProcessIndex.
void ShowProgress(RunFrontEnd& frontEnd);

// Timer off, progress to 0, counter emptied, then the added count in panel 5,
// or, after a failure, the error through the front end's display. The worker
// posts it; a completion of a run that a later start or a release has
// superseded is dropped.
void Complete(RunFrontEnd& frontEnd, const Completion& completion);

}  // namespace velmora
