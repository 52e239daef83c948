// Lists larger than memory spread into partitions in temporary files, so that
// each partition can be compared in memory on its own: an entry's partition
// follows from its comparison key alone, so equal entries (equal keys) always
// meet in one, and the partitions follow each other in the rule's order, so
// that the answers written partition after partition are in that order too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/list/EntryStore.h"
#include "core/rule/Collation.h"
#include "core/text/ScratchFile.h"
#include "core/text/TextFile.h"

namespace velmora {

// The bounds between partitions: entries of the inputs, sampled and ranked,
// chosen so that the partitions hold about as many entries each.
class Splitters {
  public:
    // From `sample`, lines spread over the inputs, for at most `parts`
    // partitions; fewer where the sample holds fewer distinct entries.
    Splitters(std::shared_ptr<const Collation> rule, const std::vector<std::string>& sample,
              int parts);
    int Count() const { return static_cast<int>(texts_.size()) + 1; }
    // The partition of `entry`: how many bounds come before it in the rule's
    // order. Most entries are placed by their keys' first eight bytes alone.
    int PartitionOf(std::string_view entry) const;
    // The same for a store's word; `digits` is its scratch.
    int PartitionOfWord(const EntryStore& store, uint64_t w, std::string& digits) const;

  private:
    std::shared_ptr<const Collation> rule_;
    std::vector<std::string> texts_;  // in the rule's order, no two equal
    std::vector<uint64_t> prefixes_;  // their keys' first eight bytes
    // For entries of digits alone, by their first four: the partition of
    // all that begin so, or -1 where they fall into more than one.
    std::vector<int> byHead_;
};

// About `perFile` lines of each file, from blocks spread over it, each block
// decoded on its own (so its lines may differ from what the file's reading
// gives: a sample only weighs where the bounds fall). Files that cannot be
// read add nothing.
std::vector<std::string> SampleLines(const std::vector<std::string>& paths,
                                     const LocaleSettings& locale, size_t perFile);

// One list's partitions: entries appended to each in the order they come,
// kept in a temporary file of its own, and read back in that order.
class PartitionFiles {
  public:
    // `count` partitions in `folder`, each writing `bufferBytes` at a time;
    // about `expectedBytes` in all, which a full disk's error counts from.
    // Their entries are kept as stores packing as `packing` says.
    PartitionFiles(const std::string& folder, int count, size_t bufferBytes,
                   packed::Packing packing, uint64_t expectedBytes = 0);
    int Count() const { return static_cast<int>(files_.size()); }

    // Appends an entry to partition `p`: `store`'s word `w`, or a text;
    // raises as ScratchFile::Append does.
    void Append(int p, const EntryStore& store, uint64_t w);
    void Append(int p, std::string_view entry);
    // The same in two steps, so that many cores can make records at once:
    // the record of `store`'s word `w` appended to `records`, and records
    // so made appended to partition `p`.
    static void AddRecord(std::string& records, const EntryStore& store, uint64_t w);
    // The record of a text entry, packed as a store packing as `packing`
    // would keep it.
    static void AddRecord(std::string& records, std::string_view entry, packed::Packing packing);
    void AppendRecords(int p, std::string_view records);
    // Notes where every partition stands, and drops all appended since the
    // note (a file read again from its beginning).
    void Mark();
    void BackToMark();
    // The bytes written to the disk so far, and still to write.
    uint64_t BytesWritten() const { return written_; }

    // Every entry of partition `p` in the order appended, in a store that
    // writes its texts' length bytes where `lengthBytes` says so; then the
    // partition's file is given up: the next read of it gives nothing.
    EntryStore Take(int p, bool lengthBytes);

  private:
    void Flush(int p);
    // What a full disk's error counts as still to come.
    uint64_t StillToWrite() const { return expected_ > written_ ? expected_ - written_ : 0; }

    std::string folder_;
    packed::Packing packing_;
    size_t bufferBytes_;
    uint64_t expected_;
    std::vector<std::unique_ptr<ScratchFile>> files_;
    std::vector<std::string> buffers_;
    std::vector<uint64_t> marks_;
    uint64_t written_ = 0;
};

}  // namespace velmora
