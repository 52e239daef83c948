// Keys and heads of entries of plain characters, from each character's
// weights, learnt from the collator at the first such entry and checked
// against it on varied strings.
#include <algorithm>
#include <cstring>
#include <optional>

#include "core/rule/CollationImpl.h"
#include "core/rule/KeyShortcuts.h"

namespace velmora {

void KeyShortcuts::LearnPlainKeys() const {
    PlainTables& impl = *plain_;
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
    for (size_t n = 0; n <= kPlainKeyMax; ++n) {
        std::string full = core.KeyOf(std::u16string(n, u'0'));
        for (size_t i = 0; i < n; ++i)
            if (full.compare(i * impl.zeroWeight.size(), impl.zeroWeight.size(), impl.zeroWeight) !=
                0)
                return;
        impl.plainTail[n] = full.substr(n * impl.zeroWeight.size());
    }
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        if ((ch >= 'A' && ch <= 'Z') || asciiInContraction[ch]) continue;
        impl.asciiWeight[ch] = WeightOf(static_cast<char16_t>(ch), false);
    }
    for (int ch = 0; ch < 0x80; ++ch) {
        unsigned char c = LowerAscii(static_cast<unsigned char>(ch));
        uint64_t w = impl.asciiWeight[c];
        impl.asciiHeadWeight[ch] = c == '-' || c == '\'' ? w & ~uint64_t{0xF} : w;
    }
    for (int b = 0x80; b < 0x100; ++b) impl.asciiHeadWeight[b] = kNotAscii;
    size_t digitBytes = impl.asciiHeadWeight['0'] & 0xF;
    for (int ch = '0'; ch <= '9'; ++ch) {
        uint64_t w = impl.asciiHeadWeight[ch];
        if (w <= kNotAscii || (w >> 4 & 0xF) != 1 || (w & 0xF) != digitBytes) digitBytes = 0;
    }
    impl.digitBytes = digitBytes;
    impl.on = true;
    // Checked against the collator itself on varied strings of those characters.
    std::string plain;
    for (int ch = 0x20; ch < 0x7F; ++ch)
        if (impl.asciiWeight[ch] != 0) plain += static_cast<char>(ch);
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 600 && !plain.empty(); ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::string s(x % (kPlainKeyMax + 1), ' ');
        uint64_t y = x;
        for (char& c : s) {
            y = y * 6364136223846793005ULL + 1442695040888963407ULL;
            c = plain[(y >> 33) % plain.size()];
            if (c >= 'a' && c <= 'z' && (y & 1)) c = static_cast<char>(c - 32);
        }
        SortKey mine;
        if (!BuildPlainKey(s, mine) || mine.bytes != MakeFullKey(s).bytes) {
            impl.on = false;
            return;
        }
    }
}

// A plain character's first-level weights, up to six bytes, from the top,
// with the number of its collation elements in bits 4-7 and of the bytes in
// bits 0-3; 0 for any other. Plain: one to three collation elements, all of
// common second and third level weights, alone, twice and beside a digit on
// either side, and in no contraction; beyond ASCII also without case and
// unchanged by normalization in any context.
uint64_t KeyShortcuts::WeightOf(char16_t c, bool checkText) const {
    const PlainTables& impl = *plain_;
    const CollationCore& core = core_;
    if (checkText && (IsSurrogate(c) || impl.inContraction[c] || !CollationCore::FoldsToItself(c)))
        return 0;
    std::u16string one(1, c);
    std::string full = core.KeyOf(one);
    std::string weight = full.substr(0, full.find('\x01'));
    if (weight.empty() || weight.size() > 6 || weight.find('\0') != std::string::npos) return 0;
    size_t elements = 1;
    while (elements <= 3 && full != weight + impl.plainTail[elements]) ++elements;
    if (elements > 3) return 0;
    if (core.KeyOf(u"0" + one) != impl.zeroWeight + weight + impl.plainTail[elements + 1] ||
        core.KeyOf(one + u"0") != weight + impl.zeroWeight + impl.plainTail[elements + 1] ||
        core.KeyOf(one + one) != weight + weight + impl.plainTail[2 * elements])
        return 0;
    uint64_t packed = 0;
    for (char b : weight) packed = packed << 8 | static_cast<unsigned char>(b);
    return packed << (64 - 8 * weight.size()) | elements << 4 | weight.size();
}

void KeyShortcuts::LearnPlainKeysOnce() const {
    if (plain_->learnt.load(std::memory_order_acquire)) return;
    std::call_once(plain_->once, [this] { LearnPlainKeys(); });
    plain_->learnt.store(true, std::memory_order_release);
}

bool KeyShortcuts::PlainKey(std::string_view entry, SortKey& key) const {
    if (entry.size() > 4 * kPlainKeyMax) return false;
    LearnPlainKeysOnce();
    return plain_->on && BuildPlainKey(entry, key);
}

uint64_t KeyShortcuts::PlainWeightAt(const char* p, int32_t& i, int32_t size, bool& mark) const {
    PlainTables& impl = *plain_;
    unsigned char b = static_cast<unsigned char>(p[i]);
    if (b < 0x80) {
        unsigned char c = LowerAscii(b);
        mark = c == '-' || c == '\'';
        ++i;
        return impl.asciiWeight[c];
    }
    mark = false;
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

// How far into a key PlainHead reads, past the longest first part (six
// bytes for each of kPlainKeyMax characters) and the rest's beginning;
// deeper heads come from whole keys.
constexpr size_t kHeadFromMax = 320;

// The eight bytes of a key from `from` on, written piece by piece in the
// key's layout as BuildPlainKey writes it, with what lies past them left out.
// Each piece goes straight to its place in the head, which stays in a
// register: a buffer of bytes would make the compiler read the count of
// bytes back from memory after every write.
class HeadWriter {
  public:
    // From the key's byte `from` on; the first `have` bytes, all before
    // it, are passed over.
    explicit HeadWriter(size_t from, size_t have = 0) : have_(have), from_(from) {}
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
    // The folded text of plain characters: the entry with ASCII lowered.
    void Lowered(std::string_view entry) {
        for (char ch : entry) Byte(LowerAscii(static_cast<unsigned char>(ch)));
    }
    // The key's rest after its first part: the first part's tail from
    // `tails`, the count of characters, every one's weight (weightOf(k) for
    // the k-th of n), their tail, then the folded text.
    template <typename WeightOf>
    void Rest(const std::string* tails, size_t n, WeightOf weightOf, size_t elements,
              size_t plainElements, std::string_view entry) {
        Piece(tails[plainElements]);
        Count(static_cast<uint32_t>(n));
        for (size_t k = 0; k < n && !Full(); ++k) Weight(weightOf(k));
        Piece(tails[elements]);
        Lowered(entry);
    }
    // A key shorter than the head reads as zeros beyond its end.
    uint64_t Head() const { return head_; }

  private:
    // `n` bytes at the top of `top`, whose other bytes are zero, as the
    // key's bytes from have_ on.
    void Put(uint64_t top, size_t n) {
        if (Full()) return;
        if (have_ >= from_) {
            head_ |= top >> (8 * (have_ - from_));
        } else if (from_ - have_ < 8) {
            head_ |= top << (8 * (from_ - have_));
        }
        have_ += n;
    }
    void Byte(unsigned b) { Put(uint64_t{b} << 56, 1); }
    uint64_t head_ = 0;
    size_t have_ = 0;
    const size_t from_;
};

}  // namespace

bool KeyShortcuts::PlainHead(std::string_view entry, size_t from, uint64_t& head) const {
    if (entry.size() > 4 * kPlainKeyMax || from > kHeadFromMax) return false;
    LearnPlainKeysOnce();
    if (!plain_->on) return false;
    if (entry.size() <= kPlainKeyMax) {
        if (std::optional<bool> ascii = AsciiHead(entry, from, head)) return *ascii;
    }
    // As BuildPlainKey reads the entry: where it gives up, so does this.
    PlainWeights w;
    if (!ReadPlainWeights(entry, w)) return false;
    HeadWriter out(from);
    for (size_t k = 0; k < w.n && !out.Full(); ++k)
        if (!w.mark[k]) out.Weight(w.weight[k]);
    if (!out.Full())
        out.Rest(
            plain_->plainTail, w.n, [&](size_t k) { return w.weight[k]; }, w.elements,
            w.plainElements, entry);
    head = out.Head();
    return true;
}

// PlainHead for an ASCII entry: each byte's weights from one table; every
// byte is still looked at, since one that is not plain sends the whole entry
// to the collator.
std::optional<bool> KeyShortcuts::AsciiHead(std::string_view entry, size_t from,
                                            uint64_t& head) const {
    const PlainTables& impl = *plain_;
    const uint64_t* weight = impl.asciiHeadWeight;
    auto weightOf = [&](size_t k) {
        return impl.asciiWeight[LowerAscii(static_cast<unsigned char>(entry[k]))];
    };
    // Digits alone (card and ID numbers), each of one element of one size:
    // the key's first part is their weights side by side, so the digits
    // before the head are passed over unread.
    if (size_t b = impl.digitBytes; b != 0 && std::all_of(entry.begin(), entry.end(), [](char ch) {
                                        return static_cast<unsigned char>(ch - '0') <= 9;
                                    })) {
        size_t size = entry.size(), first = std::min(from / b, size);
        if (from + 8 <= size * b) {
            // The head lies inside the first part: eight bytes of weights.
            uint64_t h = 0;
            for (size_t c = first, o = from % b, k = 0; k < 8; ++k) {
                uint64_t w = weight[static_cast<unsigned char>(entry[c])];
                h = h << 8 | (w >> (56 - 8 * o) & 0xFF);
                if (++o == b) o = 0, ++c;
            }
            head = h;
            return true;
        }
        HeadWriter out(from, first * b);
        for (size_t i = first; i < size && !out.Full(); ++i)
            out.Weight(weight[static_cast<unsigned char>(entry[i])]);
        if (!out.Full()) out.Rest(impl.plainTail, size, weightOf, size, size, entry);
        head = out.Head();
        return true;
    }
    HeadWriter out(from);
    size_t elements = 0, plainElements = 0;
    // The weights of the key's first part are written until they hold the
    // head, as they do for most entries; the rest are only checked.
    size_t i = 0, size = entry.size();
    for (; i < size && !out.Full(); ++i) {
        uint64_t w = weight[static_cast<unsigned char>(entry[i])];
        if (w <= kNotAscii) {
            if (w == 0) return false;
            return std::nullopt;
        }
        elements += w >> 4 & 0xF;
        if ((w & 0xF) != 0) plainElements += w >> 4 & 0xF;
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
    if (elements > kPlainKeyMax) return false;
    // Only an entry whose first part is shorter than the head, and so was
    // read whole above, goes on into the key's rest.
    if (!out.Full()) out.Rest(impl.plainTail, size, weightOf, elements, plainElements, entry);
    head = out.Head();
    return true;
}

uint64_t KeyShortcuts::KeyHead(std::string_view entry, SortKey& scratch, size_t from) const {
    uint64_t head;
    if (PlainHead(entry, from, head)) return head;
    MakeKeyInto(entry, scratch);
    return HeadOf(scratch.bytes, from);
}

bool KeyShortcuts::ReadPlainWeights(std::string_view entry, PlainWeights& out) const {
    const char* p = entry.data();
    int32_t size = static_cast<int32_t>(entry.size());
    out.n = out.elements = out.plainElements = 0;
    for (int32_t i = 0; i < size; ++out.n) {
        if (out.n == kPlainKeyMax) return false;
        uint64_t w = PlainWeightAt(p, i, size, out.mark[out.n]);
        if (w == 0) return false;
        out.weight[out.n] = w;
        out.elements += w >> 4 & 0xF;
        if (!out.mark[out.n]) out.plainElements += w >> 4 & 0xF;
    }
    return out.elements <= kPlainKeyMax;
}

bool KeyShortcuts::BuildPlainKey(std::string_view entry, SortKey& key) const {
    const PlainTables& impl = *plain_;
    PlainWeights w;
    if (!ReadPlainWeights(entry, w)) return false;
    // Each weight written through a pointer as eight bytes, of which the next
    // one keeps only its own, so the room has eight bytes to spare.
    auto weightsThen = [&](bool withMarks, const std::string& rest) {
        return [&, withMarks](std::string& out) {
            size_t at = out.size();
            out.resize(at + 6 * w.n + 8);
            char* q = out.data() + at;
            for (size_t k = 0; k < w.n; ++k) {
                if (w.mark[k] && !withMarks) continue;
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
    WriteKey(key, weightsThen(false, impl.plainTail[w.plainElements]), static_cast<uint32_t>(w.n),
             weightsThen(true, impl.plainTail[w.elements]), lowered);
    return true;
}

size_t KeyShortcuts::PrefixKeyBytes(std::string_view prefix) const {
    LearnPlainKeysOnce();
    if (!plain_->on) return 0;
    const char* p = prefix.data();
    int32_t size = static_cast<int32_t>(prefix.size());
    size_t bytes = 0, n = 0;
    for (int32_t i = 0; i < size; ++n) {
        bool mark;
        uint64_t w = PlainWeightAt(p, i, size, mark);
        // Past kPlainKeyMax characters an entry's key is the collator's.
        if (w == 0 || n == kPlainKeyMax) return 0;
        if (!mark) bytes += w & 0xF;
    }
    return bytes;
}

}  // namespace velmora
