// The packed-digit word: an entry of ASCII digits held in one 64-bit word,
// so that most entries of a number list need no text at all. Bit 63 stays
// clear, so that a list can tell its text entries by it; bits 60 to 62 are
// the word's Kind.
//
// A short word (Kind::kShort) holds up to 15 digits: digit k (from 0) is
// stored as its value plus one in the nibble that begins at bit 56 - 4k. The
// first digit is highest and the nibbles after the last digit are 0, so the
// words' integer order is the entries' text order (a shorter entry first, as
// "1" < "10"), and the length is where the lowest non-zero nibble stands.
//
// A wide word holds a longer entry of one length for each kind as its
// number: 16, 17 or 18 digits, or 19 from 6 * 10^18 on as far as 60 bits
// reach (bank cards beginning with 6), less 6 * 10^18. Within a kind the
// integer order is again the text order; across kinds Compare reads the
// digits as numbers of one length (PlaceOf). A word cannot order every entry
// of 19 or 20 digits: those stay text.
//
// A plus word holds a '+' and up to 15 digits after it (+86 numbers), the
// digits as a short word holds them: such an entry sorts after the empty one
// and before all others. An ID-with-X word holds 17 digits and an X or x (ID card
// numbers): the number times two, plus one for x. The two spellings are one
// entry, so their words compare equal (Canonical), and the radix order puts
// them side by side. Both are packed only where the rule puts '+' before
// every digit and X after every digit (Packing::kWithPlusAndX, which the
// lists take from their Collation).
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora::packed {

constexpr size_t kMaxDigits = 15;  // what a short word holds
constexpr size_t kMaxWide = 19;    // what any word holds
constexpr int kNibbleBits = 4;
constexpr int kFirstShift = 56;  // where digit 0's nibble begins
constexpr uint64_t kFreeBit = uint64_t{1} << 63;
constexpr int kKindShift = 60;
constexpr uint64_t kNumberMask = (uint64_t{1} << kKindShift) - 1;

// What a word holds. The wide kinds follow one another by length, and the
// order of the kinds is that of the words' integers.
enum class Kind : unsigned {
    kShort = 0,    // up to 15 digits, a nibble each
    kWide16 = 1,   // 16 digits, as their number
    kWide17 = 2,   // 17 digits
    kWide18 = 3,   // 18 digits
    kWide19 = 4,   // 19 digits from 6 * 10^18 on, less that
    kPlus = 5,     // '+' and up to 15 digits after it
    kIdWithX = 6,  // 17 digits and an X or x
};
constexpr unsigned kKinds = 8;  // as many as the three bits can name

constexpr Kind KindOf(uint64_t w) {
    return static_cast<Kind>(static_cast<unsigned>(w >> kKindShift) & 7);
}
// The bits of a word of kind `k` above its number.
constexpr uint64_t KindBits(Kind k) { return uint64_t{static_cast<unsigned>(k)} << kKindShift; }
constexpr uint64_t kPlusBits = KindBits(Kind::kPlus);
constexpr size_t kIdDigits = 17;  // before the X of an ID-with-X word

// What a store packs beside digits alone: a list's rule decides.
enum class Packing { kDigitsOnly, kWithPlusAndX };

// Whether the word's entry is digits alone: short or wide.
constexpr bool IsDigits(uint64_t w) { return KindOf(w) < Kind::kPlus; }

// The one word of every spelling of the word's entry.
constexpr uint64_t Canonical(uint64_t w) {
    return KindOf(w) == Kind::kIdWithX ? w & ~uint64_t{1} : w;
}

// The wide kinds: the length of their entries and what their number leaves
// out.
struct WideKind {
    size_t length;
    uint64_t base;
};
// One for each kind; those that hold no number have none.
constexpr WideKind kWideKinds[kKinds] = {
    {0, 0}, {16, 0}, {17, 0}, {18, 0}, {19, uint64_t{6'000'000'000'000'000'000u}}};
constexpr const WideKind& WideKindOf(Kind k) { return kWideKinds[static_cast<unsigned>(k)]; }

constexpr uint64_t kPowersOfTen[] = {1,
                                     10,
                                     100,
                                     1'000,
                                     10'000,
                                     100'000,
                                     1'000'000,
                                     10'000'000,
                                     100'000'000,
                                     1'000'000'000,
                                     10'000'000'000,
                                     100'000'000'000,
                                     1'000'000'000'000,
                                     10'000'000'000'000,
                                     100'000'000'000'000,
                                     1'000'000'000'000'000,
                                     10'000'000'000'000'000,
                                     100'000'000'000'000'000,
                                     1'000'000'000'000'000'000,
                                     10'000'000'000'000'000'000u};

constexpr int ShiftOf(size_t k) { return kFirstShift - kNibbleBits * static_cast<int>(k); }

// The nibble of digit value `d` (0 to 9) at place `k`.
constexpr uint64_t Nibble(unsigned d, size_t k) { return uint64_t{d + 1} << ShiftOf(k); }

// For a short word: the digit value at place `k`, for k below Length(w).
constexpr unsigned DigitAt(uint64_t w, size_t k) {
    return static_cast<unsigned>((w >> ShiftOf(k)) & 0xF) - 1;
}

// For a short word: the nibbles of the first `n` digits (n from 1 to 15) as a
// number, to compare the first n digits of two words.
constexpr uint64_t Prefix(uint64_t w, size_t n) {
    return w >> (kFirstShift + kNibbleBits - kNibbleBits * static_cast<int>(n));
}

constexpr size_t NibblesLength(uint64_t w) {
    return w == 0 ? 0 : (kFirstShift + kNibbleBits - 1 - __builtin_ctzll(w)) / kNibbleBits + 1;
}

constexpr size_t Length(uint64_t w) {
    Kind kind = KindOf(w);
    if (kind == Kind::kShort) return NibblesLength(w);
    if (kind == Kind::kPlus) return 1 + NibblesLength(w & kNumberMask);
    if (kind == Kind::kIdWithX) return kIdDigits + 1;
    return WideKindOf(kind).length;
}

// The entry of a wide word as a number, and the digits of an ID-with-X word.
constexpr uint64_t NumberOf(uint64_t w) {
    if (KindOf(w) == Kind::kIdWithX) return (w & kNumberMask) >> 1;
    return (w & kNumberMask) + WideKindOf(KindOf(w)).base;
}
// How many digits NumberOf stands for.
constexpr size_t NumberLength(uint64_t w) {
    return KindOf(w) == Kind::kIdWithX ? kIdDigits : WideKindOf(KindOf(w)).length;
}

// Eight digits of `v` (below 10^8), one to a byte, the first in the lowest
// byte: each step halves the digits of every lane at once.
constexpr uint64_t EightDigits(uint64_t v) {
    uint64_t x = v / 10'000 | (v % 10'000) << 32;
    uint64_t y = (x * 10'486 >> 20) & 0x0000007F0000007F;  // each lane / 100
    x = y | (x - y * 100) << 16;
    y = (x * 103 >> 10) & 0x000F000F000F000F;  // each lane / 10
    return y | (x - y * 10) << 8;
}

// The digits of a wide or ID-with-X word, each as `zero` + digit, in the
// last NumberLength(w) bytes of `out`.
inline void SpellWide(uint64_t w, unsigned char zero, unsigned char (&out)[24]) {
    static_assert(std::endian::native == std::endian::little);
    uint64_t number = NumberOf(w), zeros = zero * uint64_t{0x0101010101010101};
    uint64_t parts[3] = {EightDigits(number / 10'000'000'000'000'000) + zeros,
                         EightDigits(number / 100'000'000 % 100'000'000) + zeros,
                         EightDigits(number % 100'000'000) + zeros};
    std::memcpy(out, parts, sizeof parts);
}

// Where a word of digits or an ID-with-X word stands among all such: its digits as
// a number of 19 digits, the ones past its end read as 0, then its length,
// the shorter first; an ID-with-X word (an X after 17 digits) after the same 17
// digits and whatever digits follow them. So two such words compare as
// their Places do.
struct Place {
    uint64_t scaled;
    unsigned rank;
    auto operator<=>(const Place&) const = default;
};
inline Place PlaceOf(uint64_t w) {
    Kind kind = KindOf(w);
    if (kind == Kind::kIdWithX) return {NumberOf(w) * 100 + 99, kMaxWide + 1};
    size_t n = Length(w);
    uint64_t number = 0;
    if (kind == Kind::kShort) {
        for (size_t k = 0; k < n; ++k) number = number * 10 + DigitAt(w, k);
    } else {
        number = NumberOf(w);
    }
    return {number * kPowersOfTen[kMaxWide - n], static_cast<unsigned>(n)};
}

// Compare for words of different kinds.
inline int CompareKinds(uint64_t a, uint64_t b) {
    if (KindOf(a) == Kind::kPlus) return b == 0 ? 1 : -1;  // after the empty entry alone
    if (KindOf(b) == Kind::kPlus) return a == 0 ? -1 : 1;
    Place placeA = PlaceOf(a), placeB = PlaceOf(b);
    return (placeA > placeB) - (placeA < placeB);
}

// -1, 0 or +1 as the entries of two words compare.
inline int Compare(uint64_t a, uint64_t b) {
    if (((a ^ b) >> kKindShift) == 0) {
        a = Canonical(a), b = Canonical(b);
        return (a > b) - (a < b);
    }
    return CompareKinds(a, b);
}
inline bool Less(uint64_t a, uint64_t b) { return Compare(a, b) < 0; }

// The number of eight ASCII digits, the first at `p`.
inline uint64_t ParseEight(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    v -= 0x3030303030303030;
    v = v * 10 + (v >> 8);  // pairs
    return ((v & 0x000000FF000000FF) * (100 + (uint64_t{1'000'000} << 32)) +
            ((v >> 16) & 0x000000FF000000FF) * (1 + (uint64_t{10'000} << 32))) >>
           32;
}

// Packs the number of an entry of `length` digits, 16 to 19; false where
// no kind holds it.
inline bool PackWide(uint64_t number, size_t length, uint64_t& word) {
    static_assert(static_cast<unsigned>(Kind::kWide16) == 16 - kMaxDigits);
    auto kind = static_cast<Kind>(length - kMaxDigits);
    uint64_t base = WideKindOf(kind).base;
    if (number < base || number - base > kNumberMask) return false;
    word = KindBits(kind) | (number - base);
    return true;
}

// The ID-with-X word of 17 digits of `number` and an X, or an x where `lower`.
constexpr uint64_t PackIdWithX(uint64_t number, bool lower) {
    return KindBits(Kind::kIdWithX) | number << 1 | uint64_t{lower};
}

// Packs `entry`, '+' or X beside digits as `packing` says; false where it
// is not all digits or no kind holds it.
inline bool Pack(std::string_view entry, uint64_t& word, Packing packing) {
    size_t n = entry.size();
    if (n > 0 && entry[0] == '+') {
        if (packing != Packing::kWithPlusAndX || n > 1 + kMaxDigits ||
            !Pack(entry.substr(1), word, Packing::kDigitsOnly))
            return false;
        word |= kPlusBits;
        return true;
    }
    if (n == kIdDigits + 1 && (entry[n - 1] | 0x20) == 'x') {
        if (packing != Packing::kWithPlusAndX ||
            !Pack(entry.substr(0, kIdDigits), word, Packing::kDigitsOnly))
            return false;
        word = PackIdWithX(NumberOf(word), entry[n - 1] == 'x');
        return true;
    }
    if (n <= kMaxDigits) {
        uint64_t w = 0;
        for (size_t k = 0; k < n; ++k) {
            unsigned d = static_cast<unsigned char>(entry[k]) - '0';
            if (d > 9) return false;
            w |= Nibble(d, k);
        }
        word = w;
        return true;
    }
    if (n > kMaxWide) return false;
    for (char c : entry)
        if (static_cast<unsigned char>(c - '0') > 9) return false;
    // The digits before the last sixteen, then those eight at a time; 19
    // digits fit in 64 bits.
    const char* p = entry.data();
    size_t more = n - 16;
    uint64_t number = 0;
    for (size_t k = 0; k < more; ++k) number = number * 10 + static_cast<unsigned>(p[k] - '0');
    number = (number * 100'000'000 + ParseEight(p + more)) * 100'000'000 + ParseEight(p + more + 8);
    return PackWide(number, n, word);
}

// Writes the digits of `w` at `out`, which has room for Length(w) bytes;
// gives the end.
inline char* Write(uint64_t w, char* out) {
    if (KindOf(w) == Kind::kPlus) {
        *out++ = '+';
        w &= kNumberMask;
    }
    if (KindOf(w) == Kind::kShort) {
        for (size_t k = 0, n = Length(w); k < n; ++k)
            *out++ = static_cast<char>('0' + DigitAt(w, k));
        return out;
    }
    size_t n = NumberLength(w);
    unsigned char digits[24];
    SpellWide(w, '0', digits);
    std::memcpy(out, digits + sizeof digits - n, n);
    out += n;
    if (KindOf(w) == Kind::kIdWithX) *out++ = w & 1 ? 'x' : 'X';
    return out;
}

// A word's digits spelled out in place, with no string of their own: a
// merge spells words by the million.
class Spelled {
  public:
    explicit Spelled(uint64_t w) : end_(Write(w, digits_)) {}
    std::string_view View() const { return {digits_, static_cast<size_t>(end_ - digits_)}; }

  private:
    char digits_[kMaxWide];
    char* end_;
};

inline std::string Unpack(uint64_t w) {
    std::string out(Length(w), '\0');
    Write(w, out.data());
    return out;
}

}  // namespace velmora::packed

namespace velmora {

// The name the lists and tests have always used; packing goes through a
// store (EntryStore::Pack), which knows the kinds its rule allows.
inline std::string UnpackDigits(uint64_t word) { return packed::Unpack(word); }

}  // namespace velmora
