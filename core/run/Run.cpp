#include "core/run/Run.h"

#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/Buffer.h"
#include "core/base/CorePool.h"
#include "core/base/Errors.h"
#include "core/run/Answers.h"
#include "core/run/Load.h"
#include "core/text/TextFile.h"

namespace velmora {

std::unique_ptr<TStringList> OldList;
std::unique_ptr<TStringList> NewList;
std::unique_ptr<TStringList> AddedList;
std::unique_ptr<TStringList> KeptList;
std::unique_ptr<TStringList> GoneList;
std::atomic<int32_t> ProcessIndex{0};
std::atomic<bool> StopRequested{false};
std::unique_ptr<sendmsgthread> WorkerThread;
void (*EntryCompared)(int32_t) = nullptr;

namespace {
// The latest start or release, on the front end's thread only.
uint64_t latestRun = 0;
}  // namespace

namespace {
// Files are each written to a fresh file of their own and no two name one
// file, so only descriptors and devices must wait their turn.
bool WritesAtOnce(const RunRequest& r) {
    int count = 0;
    for (const std::optional<OutputTarget>* t : {&r.added, &r.kept, &r.gone}) {
        if (!*t) continue;
        if ((*t)->fd >= 0 || NamesDevice((*t)->path)) return false;
        ++count;
    }
    return count > 1;
}
}  // namespace

sendmsgthread::sendmsgthread(RunFrontEnd* frontEnd, RunRequest request, RunReport report)
    : frontEnd_(frontEnd),
      request_(std::move(request)),
      report_(std::move(report)),
      run_(latestRun),
      kept_(request_.kept.has_value()),
      gone_(request_.gone.has_value()),
      atOnce_(WritesAtOnce(request_)),
      reuse_(!request_.listsOutliveRun) {}

// Added and kept entries in the new data's encoding, gone ones in the old
// data's: a GBK file gives GBK and a UTF-16 one UTF-16; UTF-8 where that
// cannot carry an entry.
void sendmsgthread::WriteAdded() {
    if (!request_.added) return;
    report_.addedOut = WriteAnswer(*AddedList, *request_.added,
                                   NewList->Encoding().ForOutput(NewList->Rule().Settings()));
}

void sendmsgthread::WriteKept() {
    report_.keptOut = WriteAnswer(*KeptList, *request_.kept,
                                  NewList->Encoding().ForOutput(NewList->Rule().Settings()));
}

void sendmsgthread::WriteGone() {
    report_.goneOut = WriteAnswer(*GoneList, *request_.gone,
                                  OldList->Encoding().ForOutput(OldList->Rule().Settings()));
}

void sendmsgthread::PostCompletion(Completion completion) {
    // Done with the lists: a start may come now, and releasing this worker
    // then waits for its thread. That start supersedes this run, so the
    // completion, arriving after it, is dropped.
    active_ = false;
    frontEnd_->Post([fe = frontEnd_, run = run_, c = std::move(completion)] {
        if (run == latestRun) Complete(*fe, c);
    });
}

void sendmsgthread::Execute() {
    try {
        Button1Click();
    } catch (const std::exception& e) {
        std::string message = dynamic_cast<const std::bad_alloc*>(&e) != nullptr
                                  ? EOutOfMemory().Message()
                                  : e.what();
        PostCompletion({report_, message});
        throw;
    }
}

void sendmsgthread::Button1Click() {
    AddedList->Clear();
    KeptList->Clear();
    GoneList->Clear();
    // Added and kept entries are marked, then taken from the new list at
    // the end as its words alone, sharing its texts.
    PositionSet added(NewList->Count()), kept(kept_ ? NewList->Count() : 0);
    if (gone_) OldList->NoteFinds();
    std::vector<uint64_t> smallerMemory;
    int32_t compared = Compare(added, kept, smallerMemory);
    if (Terminated()) {
        // The window is closing: nobody would see the counts that tell a
        // partial result from a whole one, so the output stays as it was.
        active_ = false;
        return;
    }
    Answer(compared, added, kept, std::move(smallerMemory));
    report_.compared = compared;
    report_.added = AddedList->Count();
    if (gone_) report_.gone = GoneList->Count();
    PostCompletion({report_, {}});
}

int32_t sendmsgthread::Compare(PositionSet& added, PositionSet& kept,
                               std::vector<uint64_t>& smallerMemory) {
    // Where the larger of added and kept takes the new list's memory, the
    // smaller is copied into memory that another core, idle here, makes
    // present as the comparison goes: fresh memory costs most at the end.
    std::optional<PageWarmer> warmer;
    const size_t smallerMost = static_cast<size_t>(NewList->Count()) / 2 + 1;
    if (reuse_ && kept_ && smallerMost * sizeof(uint64_t) >= (size_t{8} << 20)) {
        ReserveHuge(smallerMemory, smallerMost);
        warmer.emplace(smallerMemory.data(), smallerMemory.capacity() * sizeof(uint64_t));
    }
    // Terminated: the program is shutting down.
    int32_t compared = 0, addedCount = 0;
    while (compared < NewList->Count() && !StopRequested.load(std::memory_order_relaxed) &&
           !Terminated()) {
        if (!OldList->Contains(*NewList, compared)) {
            added.Insert(compared);
            ++addedCount;
        } else if (kept_) {
            kept.Insert(compared);
        }
        ProcessIndex.store(++compared, std::memory_order_relaxed);
        if (EntryCompared != nullptr) EntryCompared(compared);
        if (warmer && compared % 4096 == 0)
            warmer->Mark(std::min(addedCount, compared - addedCount) * sizeof(uint64_t));
    }
    return compared;
}

void sendmsgthread::Answer(int32_t compared, const PositionSet& added, const PositionSet& kept,
                           std::vector<uint64_t> smallerMemory) {
    // Once every new entry is compared, gone ones are gathered and sorted
    // while the others are written; before, they are none.
    bool goneComplete = gone_ && compared == NewList->Count();
    std::function<void()> writeKept = [this] { WriteKept(); };
    if (reuse_) {
        // The larger answer in the new list's memory, the other copied first.
        size_t addedCount = added.Count();
        bool keptLarger = kept_ && static_cast<size_t>(compared) - addedCount > addedCount;
        if (keptLarger) {
            AddedList->AssignSelected(*NewList, added, std::move(smallerMemory));
            KeptList->TakeSelected(*NewList, kept);
        } else {
            if (kept_) KeptList->AssignSelected(*NewList, kept, std::move(smallerMemory));
            AddedList->TakeSelected(*NewList, added);
        }
    } else {
        AddedList->AssignSelected(*NewList, added);
        writeKept = [this, &kept] {
            KeptList->AssignSelected(*NewList, kept);
            WriteKept();
        };
    }
    std::function<void()> writeGone = [this, goneComplete] {
        if (goneComplete) CollectGone();
        if (!Terminated()) WriteGone();
    };
    std::vector<std::function<void()>> writes = {[this] { WriteAdded(); }};
    if (kept_) writes.push_back(writeKept);
    if (gone_ && atOnce_) writes.push_back(writeGone);
    if (atOnce_) {
        AllAtOnce(writes);
        return;
    }
    auto inTurn = [&] {
        for (const auto& write : writes) write();
    };
    if (goneComplete) {
        OnBothCores(inTurn, [this] { CollectGone(); });
    } else {
        inTurn();
    }
    if (gone_ && !Terminated()) WriteGone();
}

void sendmsgthread::CollectGone() {
    // Once every new entry is compared, the old entries that no comparison
    // found are those gone, the first spelling of equal ones; a stop from
    // then on no longer changes the answer. Sorting them alone costs less
    // than sorting the old list.
    TStringList gone = reuse_ ? OldList->TakeNotFound() : OldList->NotFound();
    if (Terminated()) return;
    gone.SetSorted(true);
    *GoneList = std::move(gone);
}

void CreateLists() {
    OldList = std::make_unique<TStringList>();
    NewList = std::make_unique<TStringList>();
    NewList->SetSorted(true);
    AddedList = std::make_unique<TStringList>();
    KeptList = std::make_unique<TStringList>();
    GoneList = std::make_unique<TStringList>();
}

void ReleaseLists() {
    if (WorkerThread) {
        WorkerThread->Terminate();
        RequestStop();
        WorkerThread.reset();  // waits for its thread
    }
    ++latestRun;
    OldList.reset();
    NewList.reset();
    AddedList.reset();
    KeptList.reset();
    GoneList.reset();
}

bool RunActive() { return WorkerThread && WorkerThread->Active(); }

void StartRun(RunFrontEnd& fe) {
    // A second start would reload the lists under the active worker.
    if (RunActive()) return;
    std::optional<RunRequest> request = fe.Request();
    if (!request) return;
    ProcessIndex.store(0, std::memory_order_relaxed);
    StopRequested.store(false, std::memory_order_relaxed);

    fe.SetPanel(1, "");
    fe.SetPanel(3, "");
    fe.SetPanel(5, "");
    fe.SetCounter("");

    // The last run's answers share the lists' texts: gone first, so that
    // changing the lists copies nothing.
    AddedList->Clear();
    KeptList->Clear();
    GoneList->Clear();
    const OldIndex oldIndex = request->listsOutliveRun ? OldIndex::kCopy : OldIndex::kInListMemory;
    RunReport report;
    LoadInputs(*request, request->clean ? OldIndex::kAfterCleaning : oldIndex, report);
    if (request->clean) CleanInputs(oldIndex, report);
    // Counted now: the answers may take the lists' memory.
    report.oldCount = OldList->Count();
    report.newCount = NewList->Count();
    fe.ShowInputs(report);

    fe.SetPanel(1, std::to_string(OldList->Count()));
    fe.SetPanel(3, std::to_string(NewList->Count()));
    fe.SetProgressMax(NewList->Count());
    fe.SetTimerEnabled(true);

    // The previous worker has posted its completion; releasing it waits
    // for the end of its thread.
    WorkerThread.reset();
    ++latestRun;
    WorkerThread = TThread::Create<sendmsgthread>(&fe, std::move(*request), std::move(report));
}

void RequestStop() {
    StopRequested.store(true, std::memory_order_relaxed);
    // Wakes whoever waits for it; a signal handler's store cannot.
    StopRequested.notify_all();
}

void ShowProgress(RunFrontEnd& fe) {
    int32_t index = ProcessIndex.load(std::memory_order_relaxed);
    fe.SetCounter(std::to_string(index));
    fe.SetProgressPosition(index);
}

void Complete(RunFrontEnd& fe, const Completion& c) {
    fe.SetTimerEnabled(false);
    fe.SetProgressPosition(0);
    fe.SetCounter("");
    if (c.error) {
        fe.ShowError(*c.error);
    } else {
        fe.SetPanel(5, std::to_string(c.report.added));
        fe.ShowCompleted(c.report);
    }
}

}  // namespace velmora
