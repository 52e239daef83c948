#include "core/run/Partitions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/list/StringList.h"

namespace velmora {

Splitters::Splitters(std::shared_ptr<const Collation> rule, const std::vector<std::string>& sample,
                     int parts)
    : rule_(std::move(rule)) {
    // Ranked by the rule, each set of equal lines once.
    TStringList ranked(rule_);
    ranked.SetSorted(true);
    ranked.AddStrings(sample);
    int n = ranked.Count();
    parts = std::clamp(parts, 1, std::max(1, n));
    for (int k = 1; k < parts; ++k) {
        std::string bound = ranked.Strings(static_cast<int>(int64_t{n} * k / parts));
        if (!texts_.empty() && rule_->Compare(texts_.back(), bound) >= 0) continue;
        prefixes_.push_back(rule_->KeyPrefix(bound));
        texts_.push_back(std::move(bound));
    }
    // Every entry of digits that begins with the same four lies, in the
    // rule's order, between those four alone and those four followed by
    // nines to the longest packed length: where both fall into one
    // partition, so do all between. Checked on probes, for a rule that
    // might order digits otherwise.
    constexpr int kHeads = 10000, kLongest = 19;
    byHead_.assign(kHeads, -1);
    for (int h = 0; h < kHeads; ++h) {
        std::string head = std::to_string(h + kHeads).substr(1);
        int low = PartitionOf(head), high = PartitionOf(head + std::string(kLongest - 4, '9'));
        byHead_[h] = low == high ? low : -1;
    }
    uint64_t probe = 0x9E3779B97F4A7C15ULL;
    for (int k = 0; k < 256; ++k) {
        probe = probe * 6364136223846793005ULL + 1442695040888963407ULL;
        std::string digits = std::to_string(probe >> (k % 40));
        int h = std::stoi(digits.substr(0, 4));
        if (digits.size() >= 4 && byHead_[h] >= 0 && byHead_[h] != PartitionOf(digits)) {
            byHead_.assign(kHeads, -1);
            break;
        }
    }
}

int Splitters::PartitionOfWord(const EntryStore& store, uint64_t w, std::string& digits) const {
    if (EntryStore::IsPacked(w) && packed::IsDigits(w) && packed::Length(w) >= 4) {
        // Its first four digits from its place among digits, unspelled.
        constexpr uint64_t kPastHead = 1'000'000'000'000'000;
        int h = static_cast<int>(packed::PlaceOf(w).scaled / kPastHead);
        if (byHead_[h] >= 0) return byHead_[h];
    }
    return PartitionOf(store.ViewOf(w, digits));
}

int Splitters::PartitionOf(std::string_view entry) const {
    if (texts_.empty()) return 0;
    // Keys whose prefixes differ compare as their prefixes do; only the
    // bounds of the same prefix need the whole comparison.
    uint64_t prefix = rule_->KeyPrefix(entry);
    auto first = std::lower_bound(prefixes_.begin(), prefixes_.end(), prefix);
    auto last = std::upper_bound(first, prefixes_.end(), prefix);
    size_t p = static_cast<size_t>(first - prefixes_.begin());
    for (auto it = first; it != last && rule_->Compare(texts_[p], entry) < 0; ++it) ++p;
    return static_cast<int>(p);
}

std::vector<std::string> SampleLines(const std::vector<std::string>& paths,
                                     const LocaleSettings& locale, size_t perFile) {
    constexpr size_t kBlocks = 64, kBlockBytes = 64 << 10;
    std::vector<std::string> sample;
    std::unique_ptr<char[]> block(new char[kBlockBytes]);
    for (const std::string& path : paths) {
        try {
            InputFile file(path);
            uint64_t size = file.Size();
            size_t blocks = size <= kBlocks * kBlockBytes ? 1 : kBlocks;
            size_t perBlock = std::max<size_t>(1, perFile / blocks);
            for (size_t b = 0; b < blocks; ++b) {
                uint64_t at = size * b / blocks;
                size_t got = file.ReadAt(block.get(), kBlockBytes, at);
                Buffer raw(got);
                raw.Append({block.get(), got});
                NumberText text = ParseNumberText(std::move(raw), locale);
                // A block begun inside a line: its first is a part of one;
                // a full one may end inside one.
                size_t from = at == 0 ? 0 : 1, to = text.lines.size();
                if (got == kBlockBytes && to > from) --to;
                size_t have = to > from ? to - from : 0, take = std::min(have, perBlock);
                for (size_t i = 0; i < take; ++i) {
                    const Span& s = text.lines[from + i * have / take];
                    sample.emplace_back(text.text.View(s.offset, s.length));
                }
            }
        } catch (const Exception&) {
            // Read with its error by the spreading.
        }
    }
    return sample;
}

PartitionFiles::PartitionFiles(const std::string& folder, int count, size_t bufferBytes,
                               packed::Packing packing, uint64_t expectedBytes)
    : folder_(folder),
      packing_(packing),
      bufferBytes_(bufferBytes),
      expected_(expectedBytes),
      buffers_(count),
      marks_(count, 0) {
    for (int p = 0; p < count; ++p) files_.push_back(std::make_unique<ScratchFile>(folder));
}

// Each entry eight bytes: a packed word as it is, or a text's head (the
// text-entry bit and its length: a line holds at most 2^32 - 1), its bytes
// after it.
constexpr uint64_t kTextHead = EntryStore::kTextEntry;

namespace {

void AddWord(std::string& records, uint64_t w) {
    char bytes[8];
    std::memcpy(bytes, &w, 8);
    records.append(bytes, 8);
}

void AddText(std::string& records, std::string_view text) {
    AddWord(records, kTextHead | text.size());
    records.append(text);
}

}  // namespace

void PartitionFiles::AddRecord(std::string& records, const EntryStore& store, uint64_t w) {
    if (EntryStore::IsPacked(w)) return AddWord(records, w);
    AddText(records, store.TextOf(w));
}

void PartitionFiles::AddRecord(std::string& records, std::string_view entry,
                               packed::Packing packing) {
    uint64_t w;
    if (packed::Pack(entry, w, packing)) return AddWord(records, w);
    AddText(records, entry);
}

void PartitionFiles::AppendRecords(int p, std::string_view records) {
    // Many at once go straight to the file, after what waited: a copy into
    // the buffer would cost more than the write.
    constexpr size_t kStraight = size_t{32} << 10;
    std::string& buffer = buffers_[p];
    if (records.size() < kStraight) {
        buffer.append(records);
        if (buffer.size() >= bufferBytes_) Flush(p);
        return;
    }
    Flush(p);
    files_[p]->Append(records, StillToWrite());
    written_ += records.size();
}

void PartitionFiles::Append(int p, const EntryStore& store, uint64_t w) {
    std::string& buffer = buffers_[p];
    AddRecord(buffer, store, w);
    if (buffer.size() >= bufferBytes_) Flush(p);
}

void PartitionFiles::Append(int p, std::string_view entry) {
    std::string& buffer = buffers_[p];
    AddRecord(buffer, entry, packing_);
    if (buffer.size() >= bufferBytes_) Flush(p);
}

void PartitionFiles::Flush(int p) {
    std::string& buffer = buffers_[p];
    if (buffer.empty()) return;
    files_[p]->Append(buffer, StillToWrite());
    written_ += buffer.size();
    buffer.clear();
}

void PartitionFiles::Mark() {
    for (int p = 0; p < Count(); ++p) marks_[p] = files_[p]->Size() + buffers_[p].size();
}

void PartitionFiles::BackToMark() {
    for (int p = 0; p < Count(); ++p) {
        uint64_t onDisk = files_[p]->Size();
        if (marks_[p] >= onDisk) {
            buffers_[p].resize(static_cast<size_t>(marks_[p] - onDisk));
        } else {
            buffers_[p].clear();
            files_[p]->Truncate(marks_[p]);
        }
    }
}

EntryStore PartitionFiles::Take(int p, bool lengthBytes) {
    Flush(p);
    std::string().swap(buffers_[p]);
    std::unique_ptr<ScratchFile> file = std::move(files_[p]);
    EntryStore store(packing_);
    if (lengthBytes) store.WriteLengthBytes();
    if (!file) return store;
    // A piece at a time, a record cut at its end carried over.
    constexpr size_t kPiece = size_t{1} << 20;
    std::string bytes;
    uint64_t size = file->Size(), at = 0;
    size_t used = 0;
    while (at < size || used < bytes.size()) {
        if (at < size) {
            bytes.erase(0, used);
            used = 0;
            size_t had = bytes.size(),
                   want = static_cast<size_t>(std::min<uint64_t>(kPiece, size - at));
            bytes.resize(had + want);
            size_t got = file->ReadAt(bytes.data() + had, want, at);
            if (got == 0) throw EReadError();
            bytes.resize(had + got);
            at += got;
        }
        for (;;) {
            size_t left = bytes.size() - used;
            if (left < 8) break;
            uint64_t w;
            std::memcpy(&w, bytes.data() + used, 8);
            if (EntryStore::IsPacked(w)) {
                store.AppendWord(w);
                used += 8;
                continue;
            }
            size_t length = static_cast<size_t>(w & ~kTextHead);
            if (left < 8 + length) break;
            store.Append(std::string_view(bytes.data() + used + 8, length));
            used += 8 + length;
        }
        if (at >= size && used < bytes.size()) throw EReadError();  // cut short
    }
    return store;
}

}  // namespace velmora
