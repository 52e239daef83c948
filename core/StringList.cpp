#include "core/StringList.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "core/Errors.h"
#include "core/Radix.h"

namespace velmora {
namespace {

int Sign(uint64_t a, uint64_t b) { return (a > b) - (a < b); }

size_t PackedLength(uint64_t w) { return w == 0 ? 0 : (59 - __builtin_ctzll(w)) / 4 + 1; }

// An entry with its key's first sixteen bytes, which decide most
// comparisons without a look at the key itself.
struct Ranked {
    uint64_t head;
    uint64_t head2;
    uint64_t item;  // the caller's: which entry, and where its key is
};

// Sorts by key and keeps only the first of equal keys, first meaning the
// smallest item (callers' items grow with the order of addition): spread in
// place by the heads' first halves, then each small part by the rest;
// tie(x, y) compares the items of equal heads.
template <typename Tie>
void RankByKey(std::vector<Ranked>& ranked, Tie tie) {
    if (ranked.empty()) return;
    auto less = [&](const Ranked& a, const Ranked& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.head2 != b.head2) return a.head2 < b.head2;
        int c = tie(a.item, b.item);
        return c != 0 ? c < 0 : a.item < b.item;
    };
    SpreadSort(
        ranked.data(), ranked.size(), 32, [](const Ranked& r) { return r.head; },
        [&](Ranked* p, size_t m, uint64_t) { std::sort(p, p + m, less); });
    size_t kept = 1;
    for (size_t i = 1; i < ranked.size(); ++i) {
        const Ranked& last = ranked[kept - 1];
        if (ranked[i].head != last.head || ranked[i].head2 != last.head2 ||
            tie(ranked[i].item, last.item) != 0)
            ranked[kept++] = ranked[i];
    }
    ranked.resize(kept);
}

}  // namespace

// What Contains needs: the list's packed words sorted, and its other entries
// sorted by their keys, each with the first position where it stands. Both
// are walked with a cursor, since the queries of the comparison step come in
// the rule's ascending order.
class TStringList::Lookup {
  public:
    explicit Lookup(const TStringList& list) : rule_(list.Rule()) {
        // The side table may hold more than the list (entries merged away).
        size_t room = std::count_if(list.words_.begin(), list.words_.end(), IsPacked);
        packed_.reset(new uint64_t[std::max<size_t>(room, 1)]);
        AdviseHugePages(packed_.get(), room * sizeof(uint64_t));
        packedCount_ =
            RadixSortCopy(list.words_.data(), list.words_.size(), kGeneral, packed_.get());
        packedCount_ = std::unique(packed_.get(), packed_.get() + packedCount_) - packed_.get();

        // Each with its position and its place in the side table; equal
        // entries have equal keys, and of those the first position stays.
        std::vector<Ranked> ranked;
        ReserveHuge(ranked, list.generals_.size());
        KeyCache scratch;
        for (size_t i = 0; i < list.words_.size(); ++i) {
            uint64_t w = list.words_[i];
            if (IsPacked(w)) continue;
            const General& g = list.HeadsOf(w, scratch);
            ranked.push_back({g.head, g.head2, uint64_t{i} << 32 | (w & UINT32_MAX)});
        }
        auto word = [](uint64_t item) { return kGeneral | (item & UINT32_MAX); };
        KeyCache a, b;
        RankByKey(ranked, [&](uint64_t x, uint64_t y) {
            return list.CompareWords(word(x), word(y), a, b);
        });
        // Their texts once more, in their order, so that the cursor reads
        // them one after another; a key that only ICU makes instead.
        auto saved = [&](uint64_t item) {
            uint64_t w = word(item);
            const General& g = list.GeneralOf(w);
            return g.key >= 0 ? list.KeyAt(g.key) : list.GeneralText(w);
        };
        size_t bytes = 0;
        for (const Ranked& r : ranked) bytes += saved(r.item).size();
        bytes_.Reserve(bytes);
        // In the ranked entries' own room: each item becomes where its bytes
        // begin, and its position moves aside.
        positions_.reset(new int32_t[std::max<size_t>(ranked.size(), 1)]);
        for (size_t r = 0; r < ranked.size(); ++r) {
            uint64_t item = ranked[r].item;
            bool isKey = list.GeneralOf(word(item)).key >= 0;
            positions_[r] = static_cast<int32_t>(item >> 32);
            ranked[r].item = bytes_.Size() | (isKey ? kIsKey : 0);
            bytes_.Append(saved(item));
        }
        keyed_ = std::move(ranked);
        list.DropKeys();  // the list's own are not needed again
    }

    bool HasPacked(uint64_t w) const {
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

    // The first position of an entry equal to `text`, whose key heads are
    // given and whose key `key()` gives when it is needed, or -1.
    template <typename Key>
    int FirstGeneral(uint64_t head, uint64_t head2, std::string_view text, Key key) const {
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

  private:
    // An item of keyed_ is where its bytes begin in bytes_; they run to
    // where the next begin. With this bit they are the key itself, not the
    // text.
    static constexpr uint64_t kIsKey = uint64_t{1} << 63;
    std::string_view BytesOf(size_t at) const {
        size_t begin = keyed_[at].item & ~kIsKey;
        size_t end = at + 1 < keyed_.size() ? keyed_[at + 1].item & ~kIsKey : bytes_.Size();
        return bytes_.View(begin, end - begin);
    }

    const Collation& rule_;
    // Not a vector, whose growth would first zero what the sort then fills.
    std::unique_ptr<uint64_t[]> packed_;
    size_t packedCount_ = 0;
    mutable size_t cursor_ = 0;

    std::vector<Ranked> keyed_;             // sorted by key, one of equal entries
    std::unique_ptr<int32_t[]> positions_;  // of each one's first entry
    Buffer bytes_;
    mutable size_t keyedCursor_ = 0;
    // The key last made of one of keyed_, which a search meets repeatedly.
    mutable SortKey made_;
    mutable size_t madeFor_ = SIZE_MAX;

  public:
    // Room for the key of the entry asked about, reused from one to the next.
    KeyCache queryKey;
};

TStringList::TStringList(std::shared_ptr<const Collation> collation)
    : collation_(std::move(collation)) {}
TStringList::~TStringList() { warmer_.reset(); }
TStringList::TStringList(TStringList&&) noexcept = default;
TStringList& TStringList::operator=(TStringList&&) noexcept = default;

void TStringList::Changed() { lookup_.reset(); }

void TStringList::CheckCount(size_t n) const {
    if (n > static_cast<size_t>(INT_MAX)) throw EOutOfMemory();
}

uint64_t TStringList::Store(std::string_view entry) {
    uint64_t w;
    if (PackDigits(entry, w)) return w;
    if (entry.size() > UINT32_MAX) throw EOutOfMemory();
    generals_.push_back({text_.Size(), static_cast<uint32_t>(entry.size()), kUnkeyed, 0, 0});
    text_.Append(entry);
    return kGeneral | (generals_.size() - 1);
}

void TStringList::DropKeys() const {
    for (const General& g : generals_)
        if (g.key >= 0) const_cast<General&>(g).key = kRemade;  // its heads stay true
    keySpans_ = {};
    keyBytes_.Clear();
}

void TStringList::FillKey(uint64_t w, KeyCache& cache) const {
    if (cache.word == w) return;
    cache.word = w;
    cache.kept = kUnkeyed;
    if (IsPacked(w)) {
        collation_->MakeKeyInto(UnpackDigits(w), cache.made);
        return;
    }
    General& g = const_cast<General&>(GeneralOf(w));
    if (g.key >= 0) {
        cache.kept = g.key;
        return;
    }
    bool cheap = collation_->MakeKeyInto(GeneralText(w), cache.made);
    const std::string& key = cache.made.bytes;
    g.head = HeadOf(key);
    g.head2 = HeadOf(key, 8);
    if (cheap) {
        g.key = kRemade;
        return;
    }
    // All kept keys in one buffer: a string each would cost an allocation
    // and scatter them over the heap.
    keySpans_.push_back({keyBytes_.Size(), static_cast<uint32_t>(key.size())});
    keyBytes_.Append(key);
    g.key = static_cast<int32_t>(keySpans_.size() - 1);
    cache.kept = g.key;
}

const TStringList::General& TStringList::HeadsOf(uint64_t w, KeyCache& scratch) const {
    const General& g = GeneralOf(w);
    if (g.key == kUnkeyed) FillKey(w, scratch);
    return g;
}

int TStringList::CompareWords(uint64_t a, uint64_t b, KeyCache& cacheA, KeyCache& cacheB) const {
    if (IsPacked(a) && IsPacked(b)) return Sign(a, b);
    if (!IsPacked(a) && !IsPacked(b)) {
        const General& ga = HeadsOf(a, cacheA);
        const General& gb = HeadsOf(b, cacheB);
        if (ga.head != gb.head) return ga.head < gb.head ? -1 : 1;
        if (ga.head2 != gb.head2) return ga.head2 < gb.head2 ? -1 : 1;
        if (collation_->SurelyEqual(GeneralText(a), GeneralText(b))) return 0;
    } else {
        std::string digits = UnpackDigits(IsPacked(a) ? a : b);
        std::string_view other = GeneralText(IsPacked(a) ? b : a);
        if (IsDigitsOnly(other))
            return IsPacked(a) ? CompareDigits(digits, other) : CompareDigits(other, digits);
        if (auto r = collation_->CompareDigitsWithOther(digits, other))
            return IsPacked(a) ? *r : -*r;
    }
    FillKey(a, cacheA);
    FillKey(b, cacheB);  // may move the kept keys: views after both
    return CompareKeyBytes(KeyView(cacheA), KeyView(cacheB));
}

int TStringList::CompareWith(uint64_t w, std::string_view s, uint64_t sPacked,
                             const SortKey* sKey) const {
    if (IsPacked(w) && sKey == nullptr && sPacked != ~uint64_t{0}) return Sign(w, sPacked);
    std::string digits = IsPacked(w) ? UnpackDigits(w) : std::string();
    std::string_view t = IsPacked(w) ? std::string_view(digits) : GeneralText(w);
    if (IsDigitsOnly(t) && IsDigitsOnly(s)) return CompareDigits(t, s);
    SortKey sTmp;
    if (sKey == nullptr) sKey = &(sTmp = collation_->MakeKey(s));
    KeyCache cache;
    FillKey(w, cache);
    return CompareKeyBytes(KeyView(cache), sKey->bytes);
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
    return collation_->Compare(a, b);
}

bool TStringList::Find(std::string_view entry, int& index) const {
    uint64_t packed = ~uint64_t{0};
    SortKey key;
    const SortKey* sKey = nullptr;
    if (!PackDigits(entry, packed)) {
        packed = ~uint64_t{0};
        if (!IsDigitsOnly(entry)) sKey = &(key = collation_->MakeKey(entry));
    }
    int l = 0, h = Count() - 1;
    bool found = false;
    while (l <= h) {
        int i = static_cast<int>((static_cast<unsigned>(l) + static_cast<unsigned>(h)) >> 1);
        int c = CompareWith(words_[i], entry, packed, sKey);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                found = true;
                l = i;
            }
        }
    }
    index = l;
    return found;
}

int TStringList::Add(std::string_view entry) {
    CheckCount(words_.size() + 1);
    if (!sorted_) {
        words_.push_back(Store(entry));
        Changed();
        return Count() - 1;
    }
    int index;
    if (Find(entry, index)) return index;
    words_.insert(words_.begin() + index, Store(entry));
    Changed();
    return index;
}

void TStringList::AddStrings(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    CheckCount(words_.size() + lines.size());
    std::vector<uint64_t> added;
    added.reserve(lines.size());
    for (const auto& l : lines) added.push_back(Store(l));
    if (sorted_) {
        MergeSorted(std::move(added));
    } else {
        words_.insert(words_.end(), added.begin(), added.end());
    }
    Changed();
}

void TStringList::AddStrings(const TStringList& source) {
    std::vector<std::string> lines;
    lines.reserve(source.words_.size());
    for (int i = 0; i < source.Count(); ++i) lines.push_back(source.Strings(i));
    AddStrings(lines);
}

namespace {
size_t warmThreshold = size_t{64} << 20;
}  // namespace

void SetWarmThreshold(size_t bytes) { warmThreshold = bytes; }

void TStringList::Reserve(int count) {
    size_t n = static_cast<size_t>(std::max(count, 0));
    warmer_.reset();
    ReserveHuge(words_, n);
    if (n * sizeof(uint64_t) >= warmThreshold) {
        warmer_ = std::make_unique<PageWarmer>(words_.data(), words_.capacity() * sizeof(uint64_t));
        warmer_->Mark(words_.size() * sizeof(uint64_t));
    }
    // The side table too, where that much address space can be had: its
    // growth would copy it into fresh memory.
    try {
        ReserveHuge(generals_, n);
    } catch (const std::bad_alloc&) {
    }
}

void TStringList::AppendFrom(const TStringList& source, int index) {
    uint64_t w = source.words_[index];
    if (warmer_ && words_.size() == words_.capacity())
        warmer_.reset();  // the words are about to move
    words_.push_back(IsPacked(w) ? w : Store(source.GeneralText(w)));
    if (warmer_) warmer_->Mark(words_.size() * sizeof(uint64_t));
    Changed();
}

void TStringList::MergeSorted(std::vector<uint64_t> added) {
    // The digit entries stay in `added`'s own room, moved to its front; it
    // holds the merged list at the end, so no second array of that size is
    // ever touched.
    std::vector<uint64_t> others;
    size_t generals =
        std::count_if(added.begin(), added.end(), [](uint64_t w) { return !IsPacked(w); });
    if (generals > 0) {
        ReserveHuge(others, generals);
        size_t kept = 0;
        for (uint64_t w : added) {
            if (IsPacked(w)) {
                added[kept++] = w;
            } else {
                others.push_back(w);
            }
        }
        added.resize(kept);
    }
    MergeSplit(std::move(added), std::move(others));
}

void TStringList::MergeSplit(std::vector<uint64_t> packed, std::vector<uint64_t> others) {
    RadixSort(packed);
    packed.erase(std::unique(packed.begin(), packed.end()), packed.end());

    // Sorted by key with each key's first sixteen bytes beside its word, so
    // that most comparisons stay in one array; words of the side table grow
    // with the order of addition, so the word breaks ties between equal
    // entries and the first added stays.
    std::vector<Ranked> ranked;
    ReserveHuge(ranked, others.size());
    KeyCache ka, kb;
    for (uint64_t w : others) {
        const General& g = HeadsOf(w, ka);
        ranked.push_back({g.head, g.head2, w});
    }
    RankByKey(ranked, [&](uint64_t a, uint64_t b) { return CompareWords(a, b, ka, kb); });
    others = {};

    auto compare = [&](uint64_t a, uint64_t b) {
        return IsPacked(a) && IsPacked(b) ? Sign(a, b) : CompareWords(a, b, ka, kb);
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

    // The digit entries with the others, from the back, into the room behind
    // the digit entries: each place written lies at or after every digit
    // entry not yet read.
    auto mergeRanked = [&] {
        size_t i = packed.size(), j = ranked.size();
        packed.resize(i + j);
        uint8_t weight[10];
        bool byWeights = collation_->DigitHeadBytes(weight);
        // Where digits have one-byte weights, a digit entry's key is its
        // digits' weights and then 01: against another entry's key, the
        // bytes that decide are found from that key's leading digit weights
        // and the byte after them, which the digits' nibbles can meet.
        int8_t digitOf[256];
        std::fill(std::begin(digitOf), std::end(digitOf), -1);
        if (byWeights)
            for (int d = 0; d < 10; ++d) digitOf[weight[d]] = static_cast<int8_t>(d);
        struct {
            uint64_t digits;  // as a packed word
            size_t count;
            unsigned next;   // the byte after them; 0x100: more digits
            uint64_t below;  // digits whose weight is below `next`
        } other{};
        size_t otherOf = SIZE_MAX;
        // From the key's first sixteen bytes, which lie at hand: a digit
        // entry has at most fifteen digits, so they hold what decides.
        auto describe = [&](std::string_view key) {
            other = {};
            while (other.count < key.size() && other.count < 15) {
                int d = digitOf[static_cast<unsigned char>(key[other.count])];
                if (d < 0) break;
                other.digits |= static_cast<uint64_t>(d + 1) << (56 - 4 * other.count);
                ++other.count;
            }
            other.next =
                other.count < key.size() ? static_cast<unsigned char>(key[other.count]) : 0;
            if (other.next < 0x100 && digitOf[other.next] >= 0) other.next = 0x100;
            for (int d = 0; d < 10; ++d) other.below += weight[d] < other.next;
        };
        // -1 or 1; 0 where only the whole keys can tell.
        auto compareByDigits = [&](uint64_t a) {
            size_t n = PackedLength(a), shared = std::min(n, other.count);
            if (shared > 0) {
                uint64_t mine = a >> (60 - 4 * shared), theirs = other.digits >> (60 - 4 * shared);
                if (mine != theirs) return mine < theirs ? -1 : 1;
            }
            if (n < other.count) return -1;  // 01 against a digit's weight
            if (n > other.count) {
                uint64_t digit = ((a >> (56 - 4 * other.count)) & 0xF) - 1;
                return digit < other.below ? -1 : 1;
            }
            return other.next > 1 ? -1 : 0;
        };
        // Otherwise the keys' heads decide most comparisons, each digit
        // entry's head made once.
        uint64_t headA = 0, headOf = ~uint64_t{0};
        auto headOfPacked = [&](uint64_t w) { return collation_->KeyHead(UnpackDigits(w)); };
        // No digit entry equals another kind of entry.
        for (size_t k = i + j; j > 0;) {
            if (i == 0) {
                packed[--k] = ranked[--j].item;
                continue;
            }
            uint64_t a = packed[i - 1];
            const Ranked& b = ranked[j - 1];
            int c;
            if (byWeights) {
                if (otherOf != j) {
                    uint64_t head[2] = {__builtin_bswap64(b.head), __builtin_bswap64(b.head2)};
                    describe({reinterpret_cast<const char*>(head), 16});
                    otherOf = j;
                }
                c = compareByDigits(a);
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
    std::vector<uint64_t> fresh;
    if (ranked.empty()) {
        fresh = std::move(packed);
    } else {
        fresh = mergeRanked();
        ranked = {};
    }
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
    // A few entries out of place cost the comparison step little; putting
    // them in place would move every one.
    if (!generals_.empty() && !few) Renumber();
}

// Puts the side table, texts and kept keys of the other entries in the
// list's order, so that a walk by position reads each of them front to back.
void TStringList::Renumber() {
    std::vector<General> generals;
    ReserveHuge(generals, generals_.size());
    Buffer text(text_.Size());
    std::vector<KeySpan> spans;
    spans.reserve(keySpans_.size());
    Buffer keys(keyBytes_.Size());
    std::vector<uint64_t*> order;
    ReserveHuge(order, generals_.size());
    for (uint64_t& w : words_)
        if (!IsPacked(w)) order.push_back(&w);
    // The old places lie anywhere: fetch ahead, a side table entry, then
    // its text.
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 32 < order.size()) __builtin_prefetch(&GeneralOf(*order[i + 32]));
        if (i + 16 < order.size())
            __builtin_prefetch(text_.Data() + GeneralOf(*order[i + 16]).offset);
        uint64_t& w = *order[i];
        General g = GeneralOf(w);
        if (g.key >= 0) {
            std::string_view k = KeyAt(g.key);
            spans.push_back({keys.Size(), static_cast<uint32_t>(k.size())});
            keys.Append(k);
            g.key = static_cast<int32_t>(spans.size() - 1);
        }
        text.Append(text_.View(g.offset, g.length));
        g.offset = text.Size() - g.length;
        generals.push_back(g);
        w = kGeneral | (generals.size() - 1);
    }
    generals_ = std::move(generals);
    text_ = std::move(text);
    keySpans_ = std::move(spans);
    keyBytes_ = std::move(keys);
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    sorted_ = sorted;
    if (sorted_ && !words_.empty()) {
        MergeSorted(std::exchange(words_, {}));
        Changed();
    }
}

void TStringList::Clear() {
    warmer_.reset();
    words_ = {};
    generals_ = {};
    keySpans_ = {};
    keyBytes_.Clear();
    text_.Clear();
    Changed();
}

std::string TStringList::Strings(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError(index);
    uint64_t w = words_[index];
    return IsPacked(w) ? UnpackDigits(w) : std::string(GeneralText(w));
}

int TStringList::IndexOf(std::string_view entry) const {
    if (sorted_) {
        int index;
        return Find(entry, index) ? index : -1;
    }
    uint64_t packed;
    if (PackDigits(entry, packed)) {
        auto it = std::find(words_.begin(), words_.end(), packed);
        return it == words_.end() ? -1 : static_cast<int>(it - words_.begin());
    }
    if (words_.empty()) return -1;
    PrepareLookup();
    SortKey key = collation_->MakeKey(entry);
    return lookup_->FirstGeneral(HeadOf(key.bytes), HeadOf(key.bytes, 8), entry,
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
    const General& g = source.HeadsOf(w, cache);
    return lookup_->FirstGeneral(g.head, g.head2, source.GeneralText(w), [&] {
        source.FillKey(w, cache);
        return source.KeyView(cache);
    }) >= 0;
}

namespace {

// Room an entry of digits needs in the output: its vector store writes 16
// bytes, then CR LF.
constexpr size_t kPackedRoom = 18;

// Writes a packed entry and CR LF at `p`, which has kPackedRoom bytes.
char* PutPacked(char* p, uint64_t w) {
    size_t n = PackedLength(w);
#if defined(__SSE2__)
    // Its nibbles, first digit first, spread one to a byte.
    __m128i v = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(w << 4)));
    __m128i low = _mm_set1_epi8(0x0F);
    __m128i digits =
        _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(v, 4), low), _mm_and_si128(v, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi8(digits, _mm_set1_epi8('0' - 1)));
#else
    for (size_t k = 0; k < n; ++k) p[k] = static_cast<char>('0' + ((w >> (56 - 4 * k)) & 0xF) - 1);
#endif
    p[n] = '\r';
    p[n + 1] = '\n';
    return p + n + 2;
}

}  // namespace

void TStringList::WriteText(const std::function<void(std::string_view)>& put) const {
    // One small buffer, reused: the text is never held whole.
    constexpr size_t kChunk = size_t{1} << 20;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    char* const begin = chunk.get();
    char* const end = begin + kChunk;
    char* p = begin;
    for (uint64_t w : words_) {
        if (IsPacked(w)) {
            if (end - p < static_cast<ptrdiff_t>(kPackedRoom))
                put({begin, static_cast<size_t>(p - begin)}), p = begin;
            p = PutPacked(p, w);
            continue;
        }
        std::string_view v = GeneralText(w);
        if (static_cast<size_t>(end - p) < v.size() + 2) {
            put({begin, static_cast<size_t>(p - begin)});
            p = begin;
            if (v.size() + 2 > kChunk) {
                put(v);
                put("\r\n");
                continue;
            }
        }
        if (!v.empty()) std::memcpy(p, v.data(), v.size());
        p += v.size();
        *p++ = '\r';
        *p++ = '\n';
    }
    if (p != begin) put({begin, static_cast<size_t>(p - begin)});
}

Buffer TStringList::Text() const {
    Buffer out;
    WriteText([&](std::string_view bytes) { out.Append(bytes); });
    return out;
}

void TStringList::SaveToFile(const std::string& path) const {
    ReplaceFile(path, [this](int fd) { SaveToDescriptor(fd); });
}

void TStringList::SaveToDescriptor(int fd) const {
    WriteText([fd](std::string_view bytes) { WriteAll(fd, bytes); });
}

}  // namespace velmora
