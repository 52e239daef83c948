// Building a sorted list in bulk: the packed words by radix, the text
// entries ranked by key, the two kinds merged, and the result merged with
// the entries present; of equal entries the first added stays.
#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <utility>

#include "core/BothCores.h"
#include "core/DigitMerge.h"
#include "core/KeyRank.h"
#include "core/Radix.h"
#include "core/StringList.h"

namespace velmora {
namespace {

// From how many text entries a sorted build shares its work with a second
// thread.
constexpr size_t kShareFrom = size_t{1} << 14;

}  // namespace

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    sorted_ = sorted;
    if (sorted_ && !words_.empty()) {
        MergeSorted(std::exchange(words_, {}));
        Changed();
    }
}

void TStringList::MergeSorted(std::vector<uint64_t> added) {
    // The digit entries stay in `added`'s own room, moved to its front; it
    // holds the merged list at the end, so no second array of that size is
    // ever touched.
    std::vector<uint64_t> texts;
    size_t textCount =
        std::count_if(added.begin(), added.end(), [](uint64_t w) { return !IsPacked(w); });
    if (textCount > 0) {
        ReserveHuge(texts, 2 * textCount);
        size_t kept = 0;
        for (uint64_t w : added) {
            if (IsPacked(w)) {
                added[kept++] = w;
            } else {
                texts.push_back(0);
                texts.push_back(w);
            }
        }
        added.resize(kept);
    }
    MergeSplit(std::move(added), std::move(texts));
}

void TStringList::MergeSplit(std::vector<uint64_t> packed, std::vector<uint64_t> texts) {
    RadixSort(packed);
    packed.erase(std::unique(packed.begin(), packed.end()), packed.end());

    // Sorted by key with each key's first eight bytes beside its word, so
    // that most comparisons stay in one array; words of text entries grow
    // with the order of addition, so the word breaks ties between equal
    // entries and the first added stays. Each head is made in the word of
    // room before its entry's word, so the pairs become the ranked entries.
    static_assert(sizeof(Ranked) == 2 * sizeof(uint64_t) && alignof(Ranked) == alignof(uint64_t));
    size_t n = texts.size() / 2;
    uint64_t* room = texts.data();
    auto headsOf = [&](size_t from, size_t to) {
        SortKey scratch;
        for (size_t i = from; i < to; ++i) {
            uint64_t w = room[2 * i + 1];
            new (room + 2 * i) Ranked{collation_->KeyHead(TextOf(w), scratch), w};
        }
    };
    auto rank = [&](Ranked* begin, Ranked* end) {
        KeyCache cache;
        RankByKey(
            begin, static_cast<size_t>(end - begin),
            [&](uint64_t w, size_t from, uint64_t& head) {
                return collation_->PlainHead(TextOf(w), from, head);
            },
            [&](uint64_t w) { return FillKey(w, cache); }, [&](uint64_t w) { FetchText(w); },
            [&](uint64_t a, uint64_t b) { return collation_->SurelyEqual(TextOf(a), TextOf(b)); });
    };
    // On both cores where there is enough to share: the heads by halves,
    // then the entries on either side of a middle head. Equal entries have
    // equal heads, so they always fall on one side.
    bool share = n >= kShareFrom;
    if (share) {
        OnBothCores([&] { headsOf(0, n / 2); }, [&] { headsOf(n / 2, n); });
    } else {
        headsOf(0, n);
    }
    Ranked* all = n > 0 ? std::launder(reinterpret_cast<Ranked*>(room)) : nullptr;
    if (share) {
        constexpr size_t kSample = 1024;
        std::vector<uint64_t> sample(kSample);
        for (size_t k = 0; k < kSample; ++k) sample[k] = all[k * (n / kSample)].head;
        std::nth_element(sample.begin(), sample.begin() + kSample / 2, sample.end());
        uint64_t middle = sample[kSample / 2];
        Ranked* mid =
            std::partition(all, all + n, [&](const Ranked& r) { return r.head < middle; });
        OnBothCores([&] { rank(all, mid); }, [&] { rank(mid, all + n); });
    } else if (n > 0) {
        rank(all, all + n);
    }
    size_t ranked =
        std::remove_if(all, all + n, [](const Ranked& r) { return r.item == kDropped; }) - all;
    KeyCache ka, kb;

    auto compare = [&](uint64_t a, uint64_t b) {
        return IsPacked(a) && IsPacked(b) ? packed::Compare(a, b) : CompareWords(a, b, ka, kb);
    };
    // Two ascending runs into one; of equal entries the one from `first` stays.
    auto merge = [&](const std::vector<uint64_t>& first, const std::vector<uint64_t>& second) {
        std::vector<uint64_t> out;
        ReserveHuge(out, first.size() + second.size());
        size_t i = 0, j = 0;
        while (i < first.size() && j < second.size()) {
            uint64_t a = first[i], b = second[j];
            int c = compare(a, b);
            if (c <= 0) {
                out.push_back(a);
                ++i;
                if (c == 0) ++j;
            } else {
                out.push_back(b);
                ++j;
            }
        }
        out.insert(out.end(), first.begin() + i, first.end());
        out.insert(out.end(), second.begin() + j, second.end());
        return out;
    };

    // The digit entries with the text entries, from the back, into the room behind
    // the digit entries: each place written lies at or after every digit
    // entry not yet read.
    auto mergeRanked = [&] {
        size_t i = packed.size(), j = ranked;
        packed.resize(i + j);
        uint8_t weight[10];
        std::optional<DigitsBesideKeyHead> byWeights;
        if (collation_->DigitHeadBytes(weight)) byWeights.emplace(weight);
        size_t described = SIZE_MAX;
        // Otherwise the keys' heads decide most comparisons, each digit
        // entry's head made once.
        uint64_t headA = 0, headOf = ~uint64_t{0};
        auto headOfPacked = [&](uint64_t w) { return collation_->KeyHead(UnpackDigits(w)); };
        // No digit entry equals another kind of entry.
        for (size_t k = i + j; j > 0;) {
            if (i == 0) {
                packed[--k] = all[--j].item;
                continue;
            }
            uint64_t a = packed[i - 1];
            const Ranked& b = all[j - 1];
            int c;
            if (byWeights) {
                if (described != j) byWeights->Describe(b.head), described = j;
                c = byWeights->Compare(a);
                if (c == 0) c = CompareWords(a, b.item, ka, kb);
            } else {
                if (headOf != a) headA = headOfPacked(a), headOf = a;
                c = headA != b.head ? (headA < b.head ? -1 : 1) : CompareWords(a, b.item, ka, kb);
            }
            if (c > 0) {
                packed[--k] = a;
                --i;
            } else {
                packed[--k] = b.item;
                --j;
            }
        }
        return std::move(packed);
    };
    // Text entries alone: their words, in order, into the front of the
    // pairs' own room, each written where an entry already read stood, and
    // the rest of the room given back.
    auto itemsInPlace = [&] {
        for (size_t k = 0; k < ranked; ++k) {
            uint64_t item = all[k].item;
            new (room + k) uint64_t(item);
        }
        for (size_t k = ranked; k < 2 * n; ++k) new (room + k) uint64_t;
        texts.resize(ranked);
        ReleasePages(room + ranked, (2 * n - ranked) * sizeof(uint64_t));
        return std::move(texts);
    };
    std::vector<uint64_t> fresh;
    if (ranked == 0) {
        fresh = std::move(packed);
    } else if (packed.empty()) {
        fresh = itemsInPlace();
    } else {
        fresh = mergeRanked();
    }
    texts = {};
    // A few lines (the memo's) into a long list: each place found by a
    // binary search rather than by comparing with every entry, and the list
    // moved up behind them in its own room.
    auto insertFew = [&] {
        std::vector<std::pair<size_t, uint64_t>> places;
        size_t from = 0;
        for (uint64_t b : fresh) {
            from = std::partition_point(words_.begin() + from, words_.end(),
                                        [&](uint64_t a) { return compare(a, b) < 0; }) -
                   words_.begin();
            if (from == words_.size() || compare(words_[from], b) != 0) places.push_back({from, b});
        }
        size_t end = words_.size();
        words_.resize(end + places.size());
        size_t k = words_.size();
        for (size_t j = places.size(); j-- > 0;) {
            auto [at, b] = places[j];
            std::move_backward(words_.begin() + at, words_.begin() + end, words_.begin() + k);
            k -= end - at;
            words_[--k] = b;
            end = at;
        }
    };
    bool few = !words_.empty() && fresh.size() < words_.size() / 64;
    if (words_.empty()) {
        words_ = std::move(fresh);
    } else if (few) {
        insertFew();
    } else {
        words_ = merge(words_, fresh);
    }
    // The texts stay where they were read: laying them out in the list's
    // order would hold a second copy of them at the peak of memory, and the
    // comparison step fetches them ahead, on both cores, about as fast.
}

}  // namespace velmora
