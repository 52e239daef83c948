#include "core/ListLookup.h"

#include <algorithm>
#include <climits>

#include "core/Radix.h"

namespace velmora {

TStringList::Lookup::Lookup(const TStringList& list) : rule_(list.Rule()) {
    // The text entries may be more than the list holds (some merged away).
    size_t room = std::count_if(list.words_.begin(), list.words_.end(), IsPacked);
    packed_.reset(new uint64_t[std::max<size_t>(room, 1)]);
    AdviseHugePages(packed_.get(), room * sizeof(uint64_t));
    packedCount_ = RadixSortCopy(list.words_.data(), list.words_.size(), kTextEntry, packed_.get());
    packedCount_ = std::unique(packed_.get(), packed_.get() + packedCount_) - packed_.get();

    // Each with its position and its place among the text entries; equal
    // entries have equal keys, and of those the first position stays.
    std::vector<Ranked> ranked;
    ReserveHuge(ranked, list.textEntries_.size());
    KeyCache scratch;
    for (size_t i = 0; i < list.words_.size(); ++i) {
        uint64_t w = list.words_[i];
        if (IsPacked(w)) continue;
        const TextEntry& g = list.HeadsOf(w, scratch);
        ranked.push_back({g.head, g.head2, uint64_t{i} << 32 | (w & UINT32_MAX)});
    }
    auto word = [](uint64_t item) { return kTextEntry | (item & UINT32_MAX); };
    KeyCache a, b;
    RankByKey(ranked,
              [&](uint64_t x, uint64_t y) { return list.CompareWords(word(x), word(y), a, b); });
    // Their texts once more, in their order, so that the cursor reads
    // them one after another; a key that only ICU makes instead.
    auto saved = [&](uint64_t item) {
        uint64_t w = word(item);
        const TextEntry& g = list.TextEntryOf(w);
        return g.key >= 0 ? list.KeyAt(g.key) : list.TextOf(w);
    };
    size_t bytes = 0;
    for (const Ranked& r : ranked) bytes += saved(r.item).size();
    bytes_.Reserve(bytes);
    // In the ranked entries' own room: each item becomes where its bytes
    // begin, and its position moves aside.
    positions_.reset(new int32_t[std::max<size_t>(ranked.size(), 1)]);
    for (size_t r = 0; r < ranked.size(); ++r) {
        uint64_t item = ranked[r].item;
        bool isKey = list.TextEntryOf(word(item)).key >= 0;
        positions_[r] = static_cast<int32_t>(item >> 32);
        ranked[r].item = bytes_.Size() | (isKey ? kIsKey : 0);
        bytes_.Append(saved(item));
    }
    keyed_ = std::move(ranked);
    list.DropKeys();  // the list's own are not needed again
}

bool TStringList::Lookup::HasPacked(uint64_t w) const {
    const uint64_t* p = packed_.get();
    size_t n = packedCount_, c = cursor_;
    if (c < n && p[c] < w) {
        // Queries mostly come in ascending order and move the cursor a
        // little: a few steps, then gallop.
        size_t stop = std::min(n, c + 4);
        while (++c < stop && p[c] < w) {
        }
        if (c == stop && c < n) {
            size_t step = 1;
            while (c + step < n && p[c + step] < w) step <<= 1;
            c = std::lower_bound(p + c + step / 2, p + std::min(n, c + step + 1), w) - p;
        }
    } else if (c > 0 && p[c - 1] >= w) {
        // Out of order: search what lies before.
        c = std::lower_bound(p, p + std::min(c, n), w) - p;
    }
    cursor_ = c;
    return c < n && p[c] == w;
}

template <typename Key>
int TStringList::Lookup::FirstTextEntry(uint64_t head, uint64_t head2, std::string_view text,
                                        Key key) const {
    auto compare = [&](size_t at) {
        const Ranked& k = keyed_[at];
        if (k.head != head) return k.head < head ? -1 : 1;
        if (k.head2 != head2) return k.head2 < head2 ? -1 : 1;
        std::string_view mine = BytesOf(at);
        if (!(k.item & kIsKey)) {
            if (rule_.SurelyEqual(mine, text)) return 0;
            if (madeFor_ != at) rule_.MakeKeyInto(mine, made_), madeFor_ = at;
            mine = made_.bytes;
        }
        return CompareKeyBytes(mine, key());
    };
    auto before = [&](size_t at) { return compare(at) < 0; };
    // A partition point of [lo, hi) by `before`.
    auto search = [&](size_t lo, size_t hi) {
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (before(mid)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    };
    size_t n = keyed_.size(), c = keyedCursor_;
    if (c < n && before(c)) {
        size_t step = 1;
        while (c + step < n && before(c + step)) step <<= 1;
        c = search(c + step / 2 + 1, std::min(n, c + step + 1));
    } else if (c > 0 && !before(c - 1)) {
        c = search(0, std::min(c, n));
    }
    keyedCursor_ = c;
    if (c == n || compare(c) != 0) return -1;
    return positions_[c];
}

int TStringList::IndexOf(std::string_view entry) const {
    if (sorted_) {
        int index;
        return Find(entry, index) ? index : -1;
    }
    if (words_.empty()) return -1;
    PrepareLookup();
    uint64_t packed;
    if (PackDigits(entry, packed)) {
        // Absent ones, most of those asked, without a walk through the list.
        if (!lookup_->HasPacked(packed)) return -1;
        auto it = std::find(words_.begin(), words_.end(), packed);
        return static_cast<int>(it - words_.begin());
    }
    SortKey key = collation_->MakeKey(entry);
    return lookup_->FirstTextEntry(HeadOf(key.bytes), HeadOf(key.bytes, 8), entry,
                                   [&] { return std::string_view(key.bytes); });
}

void TStringList::PrepareLookup() const {
    if (!lookup_) lookup_ = std::make_unique<Lookup>(*this);
}

bool TStringList::Contains(const TStringList& source, int index) const {
    PrepareLookup();
    uint64_t w = source.words_.at(index);
    // A packed entry equals only the same word: no other text folds to
    // ASCII digits alone, and longer digit runs are never packed.
    if (IsPacked(w)) return lookup_->HasPacked(w);
    KeyCache& cache = lookup_->queryKey;
    cache.word = ~uint64_t{0};  // of no entry of `source` yet
    const TextEntry& g = source.HeadsOf(w, cache);
    return lookup_->FirstTextEntry(g.head, g.head2, source.TextOf(w), [&] {
        source.FillKey(w, cache);
        return source.KeyView(cache);
    }) >= 0;
}

}  // namespace velmora
