// Keys and key prefixes of entries of characters of fixed weights (whose
// key bytes are the same in any context), from each character's weights,
// learnt from the collator at the first such entry and checked against it on
// varied strings.
#include <algorithm>
#include <cstring>
#include <optional>

#include "core/rule/CollationImpl.h"
#include "core/rule/KeyShortcuts.h"

namespace velmora {

void KeyShortcuts::LearnWeights() const {
    WeightTables& impl = *weights_;
    const CollationCore& core = core_;
    // Characters of a contraction (or with a context) are left out.
    impl.inContraction.assign(0x10000, false);
    bool asciiInContraction[128] = {};
    if (!core.collator.Contractions(impl.inContraction, asciiInContraction)) return;
    impl.bmpWeight = std::make_unique<std::atomic<uint64_t>[]>(0x10000);
    for (size_t c = 0; c < 0x10000; ++c)
        impl.bmpWeight[c].store(kUnlearnt, std::memory_order_relaxed);

    std::string zero = core.KeyOf(std::u16string(1, u'0'));
    impl.zeroWeight = zero.substr(0, zero.find('\x01'));
    for (size_t n = 0; n <= kMaxFromWeights; ++n) {
        std::string full = core.KeyOf(std::u16string(n, u'0'));
        for (size_t i = 0; i < n; ++i)
            if (full.compare(i * impl.zeroWeight.size(), impl.zeroWeight.size(), impl.zeroWeight) !=
                0)
                return;
        impl.keyTail[n] = full.substr(n * impl.zeroWeight.size());
    }
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        if ((ch >= 'A' && ch <= 'Z') || asciiInContraction[ch]) continue;
        impl.asciiWeight[ch] = WeightOf(static_cast<char16_t>(ch), false);
    }
    for (int ch = 0; ch < 0x80; ++ch) {
        unsigned char c = LowerAscii(static_cast<unsigned char>(ch));
        uint64_t w = impl.asciiWeight[c];
        impl.asciiPrefixWeight[ch] = c == '-' || c == '\'' ? w & ~uint64_t{0xF} : w;
    }
    for (int b = 0x80; b < 0x100; ++b) impl.asciiPrefixWeight[b] = kNotAscii;
    size_t digitBytes = impl.asciiPrefixWeight['0'] & 0xF;
    for (int ch = '0'; ch <= '9'; ++ch) {
        uint64_t w = impl.asciiPrefixWeight[ch];
        if (w <= kNotAscii || (w >> 4 & 0xF) != 1 || (w & 0xF) != digitBytes) digitBytes = 0;
    }
    impl.digitBytes = digitBytes;
    impl.on = true;
    // Checked against the collator itself on varied strings of those characters.
    std::string fixed;
    for (int ch = 0x20; ch < 0x7F; ++ch)
        if (impl.asciiWeight[ch] != 0) fixed += static_cast<char>(ch);
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 600 && !fixed.empty(); ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::string s(x % (kMaxFromWeights + 1), ' ');
        uint64_t y = x;
        for (char& c : s) {
            y = y * 6364136223846793005ULL + 1442695040888963407ULL;
            c = fixed[(y >> 33) % fixed.size()];
            if (c >= 'a' && c <= 'z' && (y & 1)) c = static_cast<char>(c - 32);
        }
        SortKey mine;
        if (!BuildKeyFromWeights(s, mine) || mine.bytes != MakeFullKey(s).bytes) {
            impl.on = false;
            return;
        }
    }
}

// A character's first-level weights where they are fixed, up to six bytes,
// from the top, with the number of its collation elements in bits 4-7 and of
// the bytes in bits 0-3; 0 for any other. Fixed: one to three collation elements, all of
// common second and third level weights, alone, twice and beside a digit on
// either side, and in no contraction; beyond ASCII also without case and
// unchanged by normalization in any context.
uint64_t KeyShortcuts::WeightOf(char16_t c, bool checkText) const {
    const WeightTables& impl = *weights_;
    const CollationCore& core = core_;
    if (checkText && (IsSurrogate(c) || impl.inContraction[c] || !CollationCore::FoldsToItself(c)))
        return 0;
    std::u16string one(1, c);
    std::string full = core.KeyOf(one);
    std::string weight = full.substr(0, full.find('\x01'));
    if (weight.empty() || weight.size() > 6 || weight.find('\0') != std::string::npos) return 0;
    size_t elements = 1;
    while (elements <= 3 && full != weight + impl.keyTail[elements]) ++elements;
    if (elements > 3) return 0;
    if (core.KeyOf(u"0" + one) != impl.zeroWeight + weight + impl.keyTail[elements + 1] ||
        core.KeyOf(one + u"0") != weight + impl.zeroWeight + impl.keyTail[elements + 1] ||
        core.KeyOf(one + one) != weight + weight + impl.keyTail[2 * elements])
        return 0;
    uint64_t packed = 0;
    for (char b : weight) packed = packed << 8 | static_cast<unsigned char>(b);
    return packed << (64 - 8 * weight.size()) | elements << 4 | weight.size();
}

void KeyShortcuts::LearnWeightsOnce() const {
    if (weights_->learnt.load(std::memory_order_acquire)) return;
    std::call_once(weights_->once, [this] { LearnWeights(); });
    weights_->learnt.store(true, std::memory_order_release);
}

bool KeyShortcuts::KeyFromWeights(std::string_view entry, SortKey& key) const {
    if (entry.size() > 4 * kMaxFromWeights) return false;
    LearnWeightsOnce();
    return weights_->on && BuildKeyFromWeights(entry, key);
}

uint64_t KeyShortcuts::WeightAt(const char* p, int32_t& i, int32_t size, bool& punctuation) const {
    WeightTables& impl = *weights_;
    unsigned char b = static_cast<unsigned char>(p[i]);
    if (b < 0x80) {
        unsigned char c = LowerAscii(b);
        punctuation = c == '-' || c == '\'';
        ++i;
        return impl.asciiWeight[c];
    }
    punctuation = false;
    int32_t c = NextUtf8(p, i, size);
    if (c < 0 || c > 0xFFFF) return 0;
    // Learnt once per character; threads that race store the same.
    uint64_t w = impl.bmpWeight[c].load(std::memory_order_relaxed);
    if (w == kUnlearnt) {
        w = WeightOf(static_cast<char16_t>(c), true);
        impl.bmpWeight[c].store(w, std::memory_order_relaxed);
    }
    return w;
}

namespace {

// How far into a key PrefixFromWeights reads, past the longest first part (six
// bytes for each of kMaxFromWeights characters) and the rest's beginning;
// deeper prefixes come from whole keys.
constexpr size_t kPrefixFromMax = 320;

// The eight bytes of a key from `from` on, written piece by piece in the
// key's layout as BuildKeyFromWeights writes it, with what lies past them left out.
// Each piece goes straight to its place in the prefix, which stays in a
// register: a buffer of bytes would make the compiler read the count of
// bytes back from memory after every write.
class PrefixWriter {
  public:
    // From the key's byte `from` on; the first `have` bytes, all before
    // it, are passed over.
    explicit PrefixWriter(size_t from, size_t have = 0) : have_(have), from_(from) {}
    bool Full() const { return have_ >= from_ + 8; }
    // A weight as WeightOf packs it: its bytes (one to six) at the top of the
    // word, their count in the lowest four bits; a count of 0 writes nothing.
    void Weight(uint64_t w) {
        if ((w & 0xF) != 0) Put(w & ~uint64_t{0xFF}, w & 0xF);
    }
    void Piece(std::string_view p) {
        for (char ch : p) Byte(static_cast<unsigned char>(ch));
    }
    void Count(uint32_t n) { Put(uint64_t{n} << 32, 4); }
    // The folded text of characters of fixed weights: the entry with ASCII
    // lowered.
    void Lowered(std::string_view entry) {
        for (char ch : entry) Byte(LowerAscii(static_cast<unsigned char>(ch)));
    }
    // The key's rest after its first part: the first part's tail from
    // `tails`, the count of characters, every one's weight (weightOf(k) for
    // the k-th of n), their tail, then the folded text.
    template <typename WeightOf>
    void Rest(const std::string* tails, size_t n, WeightOf weightOf, size_t elements,
              size_t firstPartElements, std::string_view entry) {
        Piece(tails[firstPartElements]);
        Count(static_cast<uint32_t>(n));
        for (size_t k = 0; k < n && !Full(); ++k) Weight(weightOf(k));
        Piece(tails[elements]);
        Lowered(entry);
    }
    // A key shorter than the prefix reads as zeros beyond its end.
    uint64_t Prefix() const { return prefix_; }

  private:
    // `n` bytes at the top of `top`, whose other bytes are zero, as the
    // key's bytes from have_ on.
    void Put(uint64_t top, size_t n) {
        if (Full()) return;
        if (have_ >= from_) {
            prefix_ |= top >> (8 * (have_ - from_));
        } else if (from_ - have_ < 8) {
            prefix_ |= top << (8 * (from_ - have_));
        }
        have_ += n;
    }
    void Byte(unsigned b) { Put(uint64_t{b} << 56, 1); }
    uint64_t prefix_ = 0;
    size_t have_ = 0;
    const size_t from_;
};

}  // namespace

bool KeyShortcuts::PrefixFromWeights(std::string_view entry, size_t from, uint64_t& prefix) const {
    if (entry.size() > 4 * kMaxFromWeights || from > kPrefixFromMax) return false;
    LearnWeightsOnce();
    if (!weights_->on) return false;
    if (entry.size() <= kMaxFromWeights) {
        if (std::optional<bool> ascii = AsciiPrefix(entry, from, prefix)) return *ascii;
    }
    // As BuildKeyFromWeights reads the entry: where it gives up, so does this.
    EntryWeights w;
    if (!ReadWeights(entry, w)) return false;
    PrefixWriter out(from);
    for (size_t k = 0; k < w.n && !out.Full(); ++k)
        if (!w.punctuation[k]) out.Weight(w.weight[k]);
    if (!out.Full())
        out.Rest(
            weights_->keyTail, w.n, [&](size_t k) { return w.weight[k]; }, w.elements,
            w.firstPartElements, entry);
    prefix = out.Prefix();
    return true;
}

// PrefixFromWeights for an ASCII entry: each byte's weights from one table; every
// byte is still looked at, since one whose weights are not fixed sends the whole entry
// to the collator.
std::optional<bool> KeyShortcuts::AsciiPrefix(std::string_view entry, size_t from,
                                              uint64_t& prefix) const {
    const WeightTables& impl = *weights_;
    const uint64_t* weight = impl.asciiPrefixWeight;
    auto weightOf = [&](size_t k) {
        return impl.asciiWeight[LowerAscii(static_cast<unsigned char>(entry[k]))];
    };
    // Digits alone (card and ID numbers), each of one element of one size:
    // the key's first part is their weights side by side, so the digits
    // before the prefix are passed over unread.
    if (size_t b = impl.digitBytes; b != 0 && std::all_of(entry.begin(), entry.end(), [](char ch) {
                                        return static_cast<unsigned char>(ch - '0') <= 9;
                                    })) {
        size_t size = entry.size(), first = std::min(from / b, size);
        if (from + 8 <= size * b) {
            // The prefix lies inside the first part: eight bytes of weights.
            uint64_t h = 0;
            for (size_t c = first, o = from % b, k = 0; k < 8; ++k) {
                uint64_t w = weight[static_cast<unsigned char>(entry[c])];
                h = h << 8 | (w >> (56 - 8 * o) & 0xFF);
                if (++o == b) o = 0, ++c;
            }
            prefix = h;
            return true;
        }
        PrefixWriter out(from, first * b);
        for (size_t i = first; i < size && !out.Full(); ++i)
            out.Weight(weight[static_cast<unsigned char>(entry[i])]);
        if (!out.Full()) out.Rest(impl.keyTail, size, weightOf, size, size, entry);
        prefix = out.Prefix();
        return true;
    }
    PrefixWriter out(from);
    size_t elements = 0, firstPartElements = 0;
    // The weights of the key's first part are written until they hold the
    // prefix, as they do for most entries; the rest are only checked.
    size_t i = 0, size = entry.size();
    for (; i < size && !out.Full(); ++i) {
        uint64_t w = weight[static_cast<unsigned char>(entry[i])];
        if (w <= kNotAscii) {
            if (w == 0) return false;
            return std::nullopt;
        }
        elements += w >> 4 & 0xF;
        if ((w & 0xF) != 0) firstPartElements += w >> 4 & 0xF;
        out.Weight(w);
    }
    for (; i < size; ++i) {
        uint64_t w = weight[static_cast<unsigned char>(entry[i])];
        if (w <= kNotAscii) {
            if (w == 0) return false;
            return std::nullopt;
        }
        elements += w >> 4 & 0xF;
    }
    if (elements > kMaxFromWeights) return false;
    // Only an entry whose first part is shorter than the prefix, and so was
    // read whole above, goes on into the key's rest.
    if (!out.Full()) out.Rest(impl.keyTail, size, weightOf, elements, firstPartElements, entry);
    prefix = out.Prefix();
    return true;
}

uint64_t KeyShortcuts::KeyPrefix(std::string_view entry, SortKey& scratch, size_t from) const {
    uint64_t prefix;
    if (PrefixFromWeights(entry, from, prefix)) return prefix;
    MakeKeyInto(entry, scratch);
    return PrefixOf(scratch.bytes, from);
}

bool KeyShortcuts::ReadWeights(std::string_view entry, EntryWeights& out) const {
    const char* p = entry.data();
    int32_t size = static_cast<int32_t>(entry.size());
    out.n = out.elements = out.firstPartElements = 0;
    for (int32_t i = 0; i < size; ++out.n) {
        if (out.n == kMaxFromWeights) return false;
        uint64_t w = WeightAt(p, i, size, out.punctuation[out.n]);
        if (w == 0) return false;
        out.weight[out.n] = w;
        out.elements += w >> 4 & 0xF;
        if (!out.punctuation[out.n]) out.firstPartElements += w >> 4 & 0xF;
    }
    return out.elements <= kMaxFromWeights;
}

bool KeyShortcuts::BuildKeyFromWeights(std::string_view entry, SortKey& key) const {
    const WeightTables& impl = *weights_;
    EntryWeights w;
    if (!ReadWeights(entry, w)) return false;
    // Each weight written through a pointer as eight bytes, of which the next
    // one keeps only its own, so the buffer has eight bytes to spare.
    auto weightsThen = [&](bool withPunctuation, const std::string& rest) {
        return [&, withPunctuation](std::string& out) {
            size_t at = out.size();
            out.resize(at + 6 * w.n + 8);
            char* q = out.data() + at;
            for (size_t k = 0; k < w.n; ++k) {
                if (w.punctuation[k] && !withPunctuation) continue;
                uint64_t big = __builtin_bswap64(w.weight[k]);
                std::memcpy(q, &big, 8);
                q += w.weight[k] & 0xF;
            }
            out.resize(static_cast<size_t>(q - out.data()));
            out += rest;
        };
    };
    auto lowered = [&](std::string& out) {
        size_t at = out.size();
        out.resize(at + entry.size());
        for (size_t k = 0; k < entry.size(); ++k)
            out[at + k] = static_cast<char>(LowerAscii(static_cast<unsigned char>(entry[k])));
    };
    WriteKey(key, weightsThen(false, impl.keyTail[w.firstPartElements]), static_cast<uint32_t>(w.n),
             weightsThen(true, impl.keyTail[w.elements]), lowered);
    return true;
}

size_t KeyShortcuts::KeyBytesDecidedBy(std::string_view beginning) const {
    LearnWeightsOnce();
    if (!weights_->on) return 0;
    const char* p = beginning.data();
    int32_t size = static_cast<int32_t>(beginning.size());
    size_t bytes = 0, n = 0;
    for (int32_t i = 0; i < size; ++n) {
        bool punctuation;
        uint64_t w = WeightAt(p, i, size, punctuation);
        // Past kMaxFromWeights characters an entry's key is the collator's.
        if (w == 0 || n == kMaxFromWeights) return 0;
        if (!punctuation) bytes += w & 0xF;
    }
    return bytes;
}

}  // namespace velmora
