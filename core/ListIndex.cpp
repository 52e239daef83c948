#include "core/ListIndex.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/BothCores.h"
#include "core/FoldedHash.h"
#include "core/KeyShortcuts.h"
#include "core/Radix.h"
#include "core/SortedBuild.h"

namespace velmora {
namespace {

// A slot: sixteen bits of the hash, then the entry's length and where its
// text begins, so that a match reads the text with no look at the list's
// words; a length of 255 or more gives way to the entry's position. No
// slot in use is zero, since no text entry is empty.
constexpr int kTagShift = 48, kLengthShift = 40;
constexpr uint64_t kRefMask = (uint64_t{1} << kLengthShift) - 1;
constexpr uint64_t kByPosition = 0xFF;

uint64_t TagOf(uint64_t hash) { return hash & 0xFFFF; }
uint64_t TagIn(uint64_t slot) { return slot >> kTagShift; }

// How far ahead of its use a slot is fetched: enough misses in flight to
// overlap, not so many that they crowd out the reads in between.
constexpr size_t kAhead = 16;

// The words of kind 6 of `words`, in their order.
std::vector<uint64_t> LettersOf(const std::vector<uint64_t>& words) {
    std::vector<uint64_t> letters;
    std::copy_if(words.begin(), words.end(), std::back_inserter(letters), EntryStore::IsLetter);
    return letters;
}

}  // namespace

template <typename Letters>
void ListIndex::LeadWithFirstSpellings(uint64_t* begin, uint64_t* end, Letters inListOrder) {
    // The words of kind 6 lie together at the end: the highest kind.
    uint64_t* from = std::partition_point(
        begin, end, [](uint64_t w) { return packed::KindOf(w) != packed::kLetterKind; });
    bool mixed = false;
    for (uint64_t* p = from; p + 1 < end && !mixed; ++p)
        mixed = packed::Canonical(p[0]) == packed::Canonical(p[1]) && p[0] != p[1];
    if (!mixed) return;
    std::vector<uint64_t> letters = inListOrder();
    KeepFirstSpellings(letters);
    // Lookups find the first of a run.
    for (uint64_t* run = from; run != end;) {
        uint64_t* next = std::find_if(run, end, [c = packed::Canonical(*run)](uint64_t w) {
            return packed::Canonical(w) != c;
        });
        if (*run != *(next - 1)) {
            uint64_t first = *std::lower_bound(
                letters.begin(), letters.end(), *run,
                [](uint64_t a, uint64_t b) { return packed::Canonical(a) < packed::Canonical(b); });
            std::iter_swap(run, std::find(run, next, first));
        }
        run = next;
    }
}

ListIndex::ListIndex(const EntryStore& list, const Collation& rule, Room room) : rule_(rule) {
    size_t texts = std::count_if(list.Words().begin(), list.Words().end(),
                                 [](uint64_t w) { return !EntryStore::IsPacked(w); });
    size_t packedTotal = list.Words().size() - texts;
    if (room == Room::kList) {
        packed_ = list.Words().data();
        packedCount_ = packedTotal;
    } else {
        ownPacked_.reset(new uint64_t[std::max<size_t>(packedTotal, 1)]);
        uint64_t* copy = ownPacked_.get();
        AdviseHugePages(copy, packedTotal * sizeof(uint64_t));
        // The copy below writes all over it at once, on one core.
        TouchOnCores(copy, packedTotal * sizeof(uint64_t));
        packedCount_ =
            RadixSortCopy(list.Words().data(), list.Words().size(), EntryStore::kTextEntry, copy);
        packed_ = copy;
        LeadWithFirstSpellings(copy, copy + packedCount_, [&] { return LettersOf(list.Words()); });
    }
    if (texts == 0) return;

    // Two free slots for every three in use keep runs short; calloc's room
    // is zeroed by the system as it is first touched, not in a pass here.
    slotCount_ = texts + texts / 2 + 8;
    if (slotCount_ > UINT32_MAX) throw std::bad_alloc();
    slots_.reset(static_cast<uint64_t*>(std::calloc(slotCount_, sizeof(uint64_t))));
    if (!slots_) throw std::bad_alloc();
    AdviseHugePages(slots_.get(), slotCount_ * sizeof(uint64_t));

    // In order of position, so that of equal entries the first stays. A
    // block's hashes are made first, reading its texts in order; then each
    // home slot is fetched a little ahead of its insertion.
    constexpr size_t kBlock = 512;
    uint64_t hashes[kBlock];
    uint32_t positions[kBlock];
    size_t i = 0, n = list.Words().size();
    uint64_t* slots = slots_.get();
    while (i < n) {
        size_t m = 0;
        for (; i < n && m < kBlock; ++i) {
            uint64_t w = list.Words()[i];
            if (EntryStore::IsPacked(w)) continue;
            positions[m] = static_cast<uint32_t>(i);
            hashes[m++] = HashOf(list.TextOf(w), scratch_);
        }
        for (size_t k = 0; k < std::min(m, kAhead); ++k)
            __builtin_prefetch(slots + Home(hashes[k]));
        for (size_t k = 0; k < m; ++k) {
            if (k + kAhead < m) __builtin_prefetch(slots + Home(hashes[k + kAhead]));
            Insert(list, hashes[k], positions[k]);
        }
    }
}

uint64_t ListIndex::HashOf(std::string_view text, std::string& scratch) const {
    uint64_t high;
    uint64_t hash = HashLowered(text, high);
    if (high == 0 || rule_.Shortcuts().FoldsByLowering(text)) return hash;
    rule_.FoldInto(text, scratch);
    return HashLowered(scratch);
}

size_t ListIndex::Probe(const EntryStore& list, uint64_t hash, std::string_view text,
                        size_t slot) const {
    const uint64_t* slots = slots_.get();
    for (;; slot = Next(slot)) {
        uint64_t s = slots[slot];
        if (s == 0) return slot;
        if (TagIn(s) == TagOf(hash) && rule_.Equal(list.TextOf(WordIn(list, s)), text)) return slot;
    }
}

uint64_t ListIndex::WordIn(const EntryStore& list, uint64_t slot) {
    uint64_t length = slot >> kLengthShift & 0xFF, ref = slot & kRefMask;
    if (length == kByPosition) return list.Words()[ref];
    return EntryStore::TextWord(ref, length);
}

void ListIndex::Insert(const EntryStore& list, uint64_t hash, uint32_t position) {
    uint64_t w = list.Words()[position];
    size_t slot = Probe(list, hash, list.TextOf(w), Home(hash));
    uint64_t& s = slots_.get()[slot];
    if (s != 0) return;  // an equal entry stands before it
    uint64_t length = EntryStore::LengthFieldOf(w);
    s = TagOf(hash) << kTagShift |
        (length < kByPosition ? length << kLengthShift | EntryStore::PlaceOf(w)
                              : kByPosition << kLengthShift | position);
}

int ListIndex::FirstTextEntry(const EntryStore& list, std::string_view text) const {
    if (slotCount_ == 0) return -1;
    uint64_t hash = HashOf(text, scratch_);
    uint64_t s = slots_.get()[Probe(list, hash, text, Home(hash))];
    if (s == 0) return -1;
    if ((s >> kLengthShift & 0xFF) == kByPosition) return static_cast<int>(s & kRefMask);
    uint64_t w = WordIn(list, s);
    return static_cast<int>(std::find(list.Words().begin(), list.Words().end(), w) -
                            list.Words().begin());
}

bool ListIndex::HasText(const EntryStore& list, const EntryStore& source, uint64_t generation,
                        int index) const {
    if (slotCount_ == 0) return false;
    if (windowSource_ != generation || index < windowBegin_ || index >= windowEnd_)
        FillWindow(list, source, generation, index);
    // The comparison step copies the texts the old list lacks next: those
    // a little ahead are fetched now, wherever they lie.
    if (static_cast<size_t>(index) + kAhead < source.Words().size()) {
        uint64_t ahead = source.Words()[index + kAhead];
        if (!EntryStore::IsPacked(ahead)) source.FetchText(ahead);
    }
    int k = index - windowBegin_;
    return windowBits_[k / kBlock] >> (k % kBlock) & 1;
}

// The answers for the text entries of `source` from `index` on: the window
// in parts, one for each core, where it is long enough to share.
void ListIndex::FillWindow(const EntryStore& list, const EntryStore& source, uint64_t generation,
                           int index) const {
    const int cores = CoreCount();
    // A whole window only while the questions come one after the other;
    // longer with more cores, so that each still has a long part.
    bool onward = windowSource_ == generation && index == windowEnd_;
    const int longest = kWindow * std::max(1, cores / 2);
    int windowLength = onward ? longest : kBlock;
    windowSource_ = generation;
    windowBegin_ = index;
    windowEnd_ = static_cast<int>(
        std::min<size_t>(source.Words().size(), static_cast<size_t>(index) + windowLength));
    if (!windowBits_) windowBits_.reset(new uint64_t[longest / kBlock]);
    uint64_t* bits = windowBits_.get();
    int blocks = (windowEnd_ - windowBegin_ + kBlock - 1) / kBlock;
    int parts = std::clamp((windowEnd_ - windowBegin_) / kShareFrom, 1, cores);
    if (partScratch_.size() < static_cast<size_t>(parts)) partScratch_.resize(parts);
    auto answer = [&](int part) {
        int fromBlock = blocks * part / parts, toBlock = blocks * (part + 1) / parts;
        std::fill(bits + fromBlock, bits + toBlock, 0);
        AnswerRange(list, source, windowBegin_ + fromBlock * kBlock,
                    std::min(windowEnd_, windowBegin_ + toBlock * kBlock), bits,
                    partScratch_[part]);
    };
    OnCores(parts, answer);
}

// A pipeline of stages, each a fixed distance behind the one before, so
// that what a stage reads was fetched a while ago and the misses of several
// entries overlap: fetch the text asked about; hash it and fetch its home
// slot; find the slot of its tag and fetch that entry's text; compare. The
// stages go entry by entry rather than block by block, since a burst of
// fetches beyond what the core holds in flight is partly dropped.
void ListIndex::AnswerRange(const EntryStore& list, const EntryStore& source, int from, int to,
                            uint64_t* bits, std::string& scratch) const {
    constexpr int kStep = 16, kRing = 64;
    static_assert(kRing > 3 * kStep && (kRing & (kRing - 1)) == 0);
    const uint64_t* slots = slots_.get();
    const uint64_t* asked = source.Words().data();
    uint64_t hashes[kRing];
    size_t found[kRing];
    auto inRange = [&](int i) { return i >= from && i < to && !EntryStore::IsPacked(asked[i]); };
    for (int i = from; i < to + 3 * kStep; ++i) {
        if (inRange(i)) source.FetchText(asked[i]);
        int h = i - kStep;
        if (inRange(h)) {
            uint64_t hash = HashOf(source.TextOf(asked[h]), scratch);
            hashes[h % kRing] = hash;
            __builtin_prefetch(slots + Home(hash));
        }
        // The first slot of the same tag or the free one; a false tag, one
        // slot passed in 65536, is passed over when the texts are compared.
        int p = h - kStep;
        if (inRange(p)) {
            uint64_t hash = hashes[p % kRing];
            size_t slot = Home(hash);
            while (slots[slot] != 0 && TagIn(slots[slot]) != TagOf(hash)) slot = Next(slot);
            found[p % kRing] = slot;
            if (slots[slot] != 0) list.FetchText(WordIn(list, slots[slot]));
        }
        int c = p - kStep;
        if (inRange(c) && slots[found[c % kRing]] != 0) {
            size_t slot = found[c % kRing];
            std::string_view text = source.TextOf(asked[c]);
            if (!rule_.Equal(list.TextOf(WordIn(list, slots[slot])), text))
                slot = Probe(list, hashes[c % kRing], text, Next(slot));
            if (slots[slot] != 0) {
                int k = c - windowBegin_;
                bits[k / kBlock] |= uint64_t{1} << (k % kBlock);
                FoundSlot(slot);
            }
        }
    }
}

void ListIndex::PutInLookupOrder(EntryStore& list) {
    std::vector<uint64_t>& words = list.Words();
    // Their order is lost below.
    std::vector<uint64_t> letters;
    if (std::any_of(words.begin(), words.end(), EntryStore::IsLetter)) letters = LettersOf(words);
    // The text entries' words grow with the order in which they were kept
    // and have the highest bit: after the packed ones, in that order.
    RadixSort(words);
    auto packedEnd = std::partition_point(words.begin(), words.end(), EntryStore::IsPacked);
    LeadWithFirstSpellings(words.data(), words.data() + (packedEnd - words.begin()),
                           [&] { return std::move(letters); });
}

bool ListIndex::HasPacked(uint64_t w, bool note) const {
    // Either spelling of an entry finds the one kept.
    w = packed::Canonical(w);
    const uint64_t* p = packed_;
    // The words of a kind lie together, and the queries of each kind come
    // in ascending order, though kinds interleave in the rule's order (ID
    // numbers ending in X among those ending in a digit): a cursor for each.
    size_t& cursor = cursors_[packed::KindOf(w)];
    size_t n = packedCount_, c = cursor;
    if (c < n && p[c] < w) {
        // A query mostly moves its cursor a little: a few steps, then
        // gallop.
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
    cursor = c;
    bool found = c < n && packed::Canonical(p[c]) == w;
    if (found && note && packedFound_) packedFound_[c >> 6] |= uint64_t{1} << (c & 63);
    return found;
}

void ListIndex::RecordFinds() const {
    packedFound_.reset(new uint64_t[packedCount_ / 64 + 1]());
    slotFound_.reset(slotCount_ == 0 ? nullptr : new uint8_t[slotCount_]());
    windowSource_ = 0;  // answers made before found nothing
}

std::vector<uint64_t> ListIndex::NotFound(const EntryStore& list,
                                          std::vector<uint64_t>* room) const {
    const uint64_t* slots = slots_.get();
    std::vector<uint64_t> texts;
    for (size_t slot = 0; slot < slotCount_; ++slot)
        if (slots[slot] != 0 && (!slotFound_ || !slotFound_[slot]))
            texts.push_back(WordIn(list, slots[slot]));
    // In the order of their texts in the list, so that whoever reads them
    // next reads onward rather than at random.
    RadixSort(texts);

    const uint64_t* found = packedFound_.get();
    size_t packedLeft = packedCount_;
    if (found)
        for (size_t b = 0; b * 64 < packedCount_; ++b) packedLeft -= std::popcount(found[b]);
    std::vector<uint64_t> words;
    if (room != nullptr) {
        words = std::move(*room);
        words.clear();
    }
    // Filled, not zeroed first: fresh memory costs most here.
    ReserveHuge(words, packedLeft + texts.size());
    // The first word of each run of equal ones, where no question found
    // it. Onward from the start, each read before anything is written
    // there: `room` may be the list's own, which holds the packed words.
    uint64_t previous = ~uint64_t{0};  // no packed word
    for (size_t i = 0; i < packedCount_; ++i) {
        uint64_t w = packed_[i], canonical = packed::Canonical(w);
        bool first = canonical != previous;
        previous = canonical;
        if (first && !(found && (found[i >> 6] >> (i & 63) & 1))) words.push_back(w);
    }
    words.insert(words.end(), texts.begin(), texts.end());
    return words;
}

}  // namespace velmora
