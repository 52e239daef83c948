#include "core/run/DiskSpread.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/CorePool.h"
#include "core/base/Errors.h"
#include "core/base/OwnLine.h"
#include "core/list/EntryReader.h"
#include "core/list/StringList.h"
#include "core/run/Clean.h"
#include "core/run/Run.h"

namespace velmora {
namespace {

void StopIfAsked() {
    if (StopRequested.load(std::memory_order_relaxed)) throw ReadStopped{};
}

// Whether an entry is spelled as one met a little before it in the same
// share of a batch: a direct-mapped memory of the last ones, so that a list of
// one entry repeated spreads as a few copies, not all of them, and no
// partition outgrows its share. A copy dropped is always a later one, and the
// count keeps every entry.
class RecentEntries {
  public:
    RecentEntries() : slots_(kSlots) {}
    // From a new batch on: the words met before name another store.
    void Forget() { std::fill(slots_.begin(), slots_.end(), Slot{}); }
    bool Again(const EntryStore& store, uint64_t w) {
        bool packed = EntryStore::IsPacked(w);
        uint64_t key = packed ? w : std::hash<std::string_view>()(store.TextOf(w));
        Slot& slot = slots_[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kBits)];
        if (slot.met && slot.key == key && EntryStore::IsPacked(slot.word) == packed &&
            (packed ? slot.word == w : store.TextOf(slot.word) == store.TextOf(w)))
            return true;
        slot = {key, w, true};
        return false;
    }

  private:
    static constexpr int kBits = 12;
    static constexpr size_t kSlots = size_t{1} << kBits;
    struct Slot {
        uint64_t key = 0, word = 0;
        bool met = false;
    };
    std::vector<Slot> slots_;
};

// Each core's records of its share of the entries, one run for each
// partition, then appended to the partitions in the entries' order; with a
// count of the entries each partition was given.
class RecordRuns {
  public:
    RecordRuns(int cores, int partitions)
        : runs_(cores, std::vector<OwnLine<std::string>>(partitions)),
          recent_(cores),
          given_(cores, std::vector<int64_t>(partitions, 0)) {}
    RecentEntries& Recent(int core) { return recent_[core]; }
    // The record of `store`'s word `w` in core `k`'s run of its partition
    // by `bounds`, as its clean form where `clean` asks and cleaning changes
    // it; gives whether it did. A clean form met just before is counted but
    // not written again: the dresses of one number would otherwise all go
    // to one partition.
    bool Add(int k, const Splitters& bounds, const EntryStore& store, uint64_t w, bool clean,
             std::string& digits) {
        if (clean)
            if (std::optional<std::string> c = CleanWord(store, w, digits)) {
                uint64_t cw;
                if (!store.Pack(*c, cw)) {
                    PartitionFiles::AddRecord(Give(k, bounds.PartitionOf(*c)), *c, store.Packing());
                } else {
                    std::string& run = Give(k, bounds.PartitionOfWord(store, cw, digits));
                    if (!recent_[k].Again(store, cw)) PartitionFiles::AddRecord(run, store, cw);
                }
                return true;
            }
        PartitionFiles::AddRecord(Give(k, bounds.PartitionOfWord(store, w, digits)), store, w);
        return false;
    }
    // Appends the runs; `release`: their memory too goes, where a run grew
    // large (each core's runs of one partition at a time, not of all).
    void AppendTo(PartitionFiles& parts, int shares, bool release = false) {
        for (int p = 0; p < parts.Count(); ++p)
            for (int k = 0; k < shares; ++k) {
                std::string& run = runs_[k][p].value;
                if (!run.empty()) parts.AppendRecords(p, run);
                run.clear();
                if (release && run.capacity() > (size_t{64} << 10)) std::string().swap(run);
            }
    }
    // The entries each partition was given, dropped copies too.
    std::vector<int64_t> Given() const {
        std::vector<int64_t> all(given_[0].size(), 0);
        for (const std::vector<int64_t>& core : given_)
            for (size_t p = 0; p < all.size(); ++p) all[p] += core[p];
        return all;
    }

  private:
    // Core `k`'s run of partition `p`, given an entry.
    std::string& Give(int k, int p) {
        ++given_[k][p];
        return runs_[k][p].value;
    }

    std::vector<std::vector<OwnLine<std::string>>> runs_;
    std::vector<RecentEntries> recent_;
    std::vector<std::vector<int64_t>> given_;
};

// How many cores share `n` entries: one for a few.
int SharesOf(size_t n) { return n >= (size_t{1} << 14) ? CoreCount() : 1; }

}  // namespace

InputRead SpreadFile(const std::string& path, const Collation& rule, const Splitters& bounds,
                     const DiskRunSettings& settings, PartitionFiles& parts, int64_t& count,
                     ReadProgress& progress, int64_t* cleaned) {
    parts.Mark();
    const int64_t before = count, cleanedBefore = cleaned != nullptr ? *cleaned : 0;
    const int cores = CoreCount();
    RecordRuns runs(cores, parts.Count());
    std::vector<OwnLine<int64_t>> changed(cores);
    EntryBatches batches{
        settings.batchBytes,
        [&] {
            parts.BackToMark();
            count = before;
            if (cleaned != nullptr) *cleaned = cleanedBefore;
        },
        [&](EntriesRead& batch) {
            const EntryStore& store = batch.store;
            size_t n = store.Count();
            int shares = SharesOf(n);
            OnCores(shares, [&](int k) {
                std::string digits;
                runs.Recent(k).Forget();
                changed[k].value = 0;
                for (size_t i = n * k / shares; i < n * (k + 1) / shares; ++i) {
                    uint64_t w = store.Word(i);
                    // Every copy cleaned counts, as the run
                    // in memory cleans the old list whole.
                    if (runs.Recent(k).Again(store, w)) {
                        changed[k].value += cleaned != nullptr && CleanWord(store, w, digits);
                        continue;
                    }
                    changed[k].value += runs.Add(k, bounds, store, w, cleaned != nullptr, digits);
                }
            });
            runs.AppendTo(parts, shares);
            count += static_cast<int64_t>(n);
            for (int k = 0; cleaned != nullptr && k < shares; ++k) *cleaned += changed[k].value;
            // As a list in memory counts at most.
            if (count > INT32_MAX) throw ETooLarge(ETooLarge::kEntries);
        }};
    if (FileReading != nullptr) FileReading(path, false);
    FileReadAs as = ReadEntriesInBatches(path, rule.Settings(), rule.Packing(), batches,
                                         ReadWatch{&progress.done, &StopRequested});
    if (FileReading != nullptr) FileReading(path, true);
    StopIfAsked();
    return {path, as.encoding, as.escapedLines};
}

CleanSpread SpreadCleaned(PartitionFiles& raw, const std::shared_ptr<const Collation>& rule,
                          const Splitters& bounds, const DiskRunSettings& settings,
                          PartitionFiles& into) {
    const int cores = CoreCount();
    RecordRuns runs(cores, into.Count());
    std::vector<OwnLine<int64_t>> changed(cores);
    CleanSpread spread;
    // A run of entries at a time, about a batch's records, so that those
    // waiting in memory stay few beside the partition's list.
    const int run =
        static_cast<int>(std::clamp<uint64_t>(settings.batchBytes / 16, 1 << 12, 1 << 20));
    for (int p = 0; p < raw.Count(); ++p) {
        StopIfAsked();
        TStringList list(rule);
        list.SetSorted(true);
        list.AssignStore(raw.Take(p, true), {});
        const int n = list.Count();
        // The clean forms met are packed words, which name no store: they
        // are remembered from one partition to the next.
        for (int from = 0; from < n; from += run) {
            const int m = std::min(run, n - from);
            const int shares = SharesOf(static_cast<size_t>(m));
            OnCores(shares, [&](int k) {
                std::string digits;
                changed[k].value = 0;
                const EntryStore& store = list.Store();
                for (int i = from + m * k / shares; i < from + m * (k + 1) / shares; ++i)
                    changed[k].value += runs.Add(k, bounds, store, store.Word(i), true, digits);
            });
            runs.AppendTo(into, shares, from + m >= n);
            for (int k = 0; k < shares; ++k) spread.cleaned += changed[k].value;
        }
        spread.distinct += n;
        list.Clear();
        ReleaseFreedMemory();
    }
    StopIfAsked();
    spread.given = runs.Given();
    return spread;
}

}  // namespace velmora
