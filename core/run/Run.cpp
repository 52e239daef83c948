#include "core/run/Run.h"

#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/Buffer.h"
#include "core/base/CorePool.h"
#include "core/base/Errors.h"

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

sendmsgthread::sendmsgthread(RunFrontEnd* frontEnd, OutputTarget output)
    : frontEnd_(frontEnd),
      output_(std::move(output)),
      run_(latestRun),
      kept_(frontEnd->CollectsKept()),
      gone_(frontEnd->CollectsGone()),
      atOnce_(frontEnd->WritesAtOnce()),
      reuse_(!frontEnd->ListsOutliveRun()) {}

void RunFrontEnd::WriteResults(const OutputTarget& output) {
    // In the new data's encoding, so a GBK file gives GBK and a UTF-16 one
    // UTF-16; UTF-8 where that cannot carry an entry.
    TextEncoding wanted = NewList->Encoding().ForOutput(NewList->Rule().Settings());
    if (output.fd >= 0) {
        AddedList->SaveToDescriptor(output.fd, wanted);
    } else {
        AddedList->SaveToFile(output.path, wanted);
    }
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
        PostCompletion({0, message});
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
    // Where the larger of added and kept takes the new list's room, the
    // smaller is copied into room that another core, idle here, makes
    // present as the comparison goes: fresh memory costs most at the end.
    std::vector<uint64_t> smallerRoom;
    std::optional<PageWarmer> warmer;
    const size_t smallerMost = static_cast<size_t>(NewList->Count()) / 2 + 1;
    if (reuse_ && kept_ && smallerMost * sizeof(uint64_t) >= (size_t{8} << 20)) {
        ReserveHuge(smallerRoom, smallerMost);
        warmer.emplace(smallerRoom.data(), smallerRoom.capacity() * sizeof(uint64_t));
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
    warmer.reset();
    if (Terminated()) {
        // The window is closing: nobody would see the counts that tell a
        // partial result from a whole one, so the output stays as it was.
        active_ = false;
        return;
    }
    // Once every new entry is compared, gone ones are gathered and sorted
    // while the others are written; before, they are none.
    bool goneComplete = gone_ && compared == NewList->Count();
    std::function<void()> writeKept = [this] { frontEnd_->WriteKept(); };
    if (reuse_) {
        // The larger answer in the new list's room, the other copied first.
        bool keptLarger = kept_ && compared - addedCount > addedCount;
        if (keptLarger) {
            AddedList->AssignSelected(*NewList, added, std::move(smallerRoom));
            KeptList->TakeSelected(*NewList, kept);
        } else {
            if (kept_) KeptList->AssignSelected(*NewList, kept, std::move(smallerRoom));
            AddedList->TakeSelected(*NewList, added);
        }
    } else {
        AddedList->AssignSelected(*NewList, added);
        writeKept = [this, &kept] {
            KeptList->AssignSelected(*NewList, kept);
            frontEnd_->WriteKept();
        };
    }
    std::function<void()> writeGone = [this, goneComplete] {
        if (goneComplete) CollectGone();
        if (!Terminated()) frontEnd_->WriteGone();
    };
    std::vector<std::function<void()>> writes = {[this] { frontEnd_->WriteResults(output_); }};
    if (kept_) writes.push_back(writeKept);
    if (gone_ && atOnce_) writes.push_back(writeGone);
    if (atOnce_) {
        AllAtOnce(writes);
    } else {
        auto inTurn = [&] {
            for (const auto& write : writes) write();
        };
        if (goneComplete) {
            OnTwoCores(inTurn, [this] { CollectGone(); });
        } else {
            inTurn();
        }
        if (gone_ && !Terminated()) frontEnd_->WriteGone();
    }
    PostCompletion({AddedList->Count(), {}});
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

namespace {

// Loads the two files at once on two threads, then hands them over in their
// order: a failing old file leaves NewList untouched; a failing new file
// after a good old one leaves OldList loaded, its index built as `oldIndex`
// tells.
enum class OldIndex { kCopy, kInListRoom, kLater };
void LoadInputs(const std::string& oldPath, const std::string& newPath, OldIndex oldIndex) {
    bool loadOld = FileExists(oldPath), loadNew = FileExists(newPath);
    std::optional<TStringList> oldList, newList;
    std::exception_ptr oldError;
    auto loadOldList = [&] {
        try {
            oldList.emplace(Collation::FromEnvironment());
            oldList->LoadFromFile(oldPath);
            if (oldIndex == OldIndex::kCopy) oldList->PrepareLookup();
            if (oldIndex == OldIndex::kInListRoom) oldList->PrepareLookupInPlace();
        } catch (...) {
            oldError = std::current_exception();
        }
    };
    std::thread helper;
    if (loadOld) {
        try {
            helper = std::thread(loadOldList);
        } catch (const std::system_error&) {
            loadOldList();
        }
    }
    std::exception_ptr newError;
    if (loadNew) {
        try {
            newList.emplace(Collation::FromEnvironment());
            newList->SetSorted(true);
            newList->LoadFromFile(newPath);
        } catch (...) {
            newError = std::current_exception();
        }
    }
    if (helper.joinable()) helper.join();
    if (oldError) std::rethrow_exception(oldError);
    if (loadOld) *OldList = std::move(*oldList);
    if (newError) std::rethrow_exception(newError);
    if (loadNew) *NewList = std::move(*newList);
}

}  // namespace

void StartRun(RunFrontEnd& fe) {
    // A second start would reload the lists under the active worker.
    if (RunActive()) return;
    std::string oldPath = fe.OldPath();
    if (oldPath.empty()) return;
    fe.Repaint();
    std::optional<OutputTarget> output = fe.ChooseOutput();
    if (!output) return;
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
    LoadInputs(oldPath, fe.NewPath(),
               fe.ListsOutliveRun()  ? OldIndex::kCopy
               : fe.ReadsOldOnLoad() ? OldIndex::kLater
                                     : OldIndex::kInListRoom);
    std::vector<std::string> memo = fe.MemoLines();
    if (!memo.empty()) {
        try {
            NewList->AddStrings(memo);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    }
    fe.InputsLoaded();

    fe.SetPanel(1, std::to_string(OldList->Count()));
    fe.SetPanel(3, std::to_string(NewList->Count()));
    fe.SetProgressMax(NewList->Count());
    fe.SetTimerEnabled(true);

    // The previous worker has posted its completion; releasing it waits
    // for the end of its thread.
    WorkerThread.reset();
    ++latestRun;
    WorkerThread = TThread::Create<sendmsgthread>(&fe, std::move(*output));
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
        fe.SetPanel(5, std::to_string(c.added));
    }
}

}  // namespace velmora
