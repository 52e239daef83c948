// The packed-digit word: an entry of ASCII digits held in one 64-bit word,
// so that most entries of a number list need no text at all. Bit 63 stays
// clear, so that a list can mark its text entries with it; bits 60 to 62 are
// the word's kind.
//
// Kind 0, up to 15 digits: digit k (from 0) is stored as its value plus one
// in the nibble that begins at bit 56 - 4k. The first digit is highest and
// the nibbles after the last digit are 0, so the words' integer order is the
// entries' text order (a shorter entry first, as "1" < "10"), and the length
// is where the lowest non-zero nibble stands.
//
// The other kinds hold longer entries of one length each as their number:
// 16, 17 or 18 digits, or 19 from 6 * 10^18 on as far as 60 bits reach
// (bank cards beginning with 6), less 6 * 10^18.
// Within a kind the integer order is again the text order; across kinds
// Compare reads the digits as numbers of one length (PlaceOf). A word cannot order
// every entry of 19 or 20 digits: those stay text.
//
// Kind 5 holds a '+' and up to 15 digits after it (+86 numbers), the digits
// as kind 0 holds them: such an entry sorts after the empty one and before
// all others. Kind 6 holds 17 digits and an X or x (ID card numbers): the
// number times two, plus one for x. The two spellings are one entry, so
// their words compare equal (Canonical), and the radix order puts them side
// by side. Both kinds are packed only where the rule puts '+' before every
// digit and X after every digit (Kinds::kAll, which the lists take from
// their Collation).
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora::packed {

constexpr size_t kMaxDigits = 15;  // what a word of kind 0 holds
constexpr size_t kMaxWide = 19;    // what any word holds
constexpr int kNibbleBits = 4;
constexpr int kFirstShift = 56;  // where digit 0's nibble begins
constexpr uint64_t kFreeBit = uint64_t{1} << 63;
constexpr int kKindShift = 60;
constexpr uint64_t kNumberMask = (uint64_t{1} << kKindShift) - 1;

constexpr unsigned KindOf(uint64_t w) { return static_cast<unsigned>(w >> kKindShift) & 7; }
constexpr unsigned kPlusKind = 5;
constexpr uint64_t kPlus = uint64_t{kPlusKind} << kKindShift;
constexpr unsigned kLetterKind = 6;
constexpr size_t kLetterDigits = 17;

// Whether entries of '+' or X beside digits are packed: a list's rule
// decides.
enum class Kinds { kDigits, kAll };

// Whether the word's entry is digits alone.
constexpr bool IsDigits(uint64_t w) { return KindOf(w) < kPlusKind; }

// The one word of every spelling of the word's entry.
constexpr uint64_t Canonical(uint64_t w) { return KindOf(w) == kLetterKind ? w & ~uint64_t{1} : w; }

// The kinds past 0: the length of their entries and what their number
// leaves out.
struct WideKind {
    size_t length;
    uint64_t base;
};
// One for each kind that a word's three bits can name; those that hold no
// number have none.
constexpr WideKind kWideKinds[8] = {
    {0, 0}, {16, 0}, {17, 0}, {18, 0}, {19, uint64_t{6'000'000'000'000'000'000u}}};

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

// For kind 0: the digit value at place `k`, for k below Length(w).
constexpr unsigned DigitAt(uint64_t w, size_t k) {
    return static_cast<unsigned>((w >> ShiftOf(k)) & 0xF) - 1;
}

// For kind 0: the nibbles of the first `n` digits (n from 1 to 15) as a
// number, to compare the first n digits of two words.
constexpr uint64_t Prefix(uint64_t w, size_t n) {
    return w >> (kFirstShift + kNibbleBits - kNibbleBits * static_cast<int>(n));
}

constexpr size_t NibblesLength(uint64_t w) {
    return w == 0 ? 0 : (kFirstShift + kNibbleBits - 1 - __builtin_ctzll(w)) / kNibbleBits + 1;
}

constexpr size_t Length(uint64_t w) {
    unsigned kind = KindOf(w);
    if (kind == 0) return NibblesLength(w);
    if (kind == kPlusKind) return 1 + NibblesLength(w & kNumberMask);
    if (kind == kLetterKind) return kLetterDigits + 1;
    return kWideKinds[kind].length;
}

// The entry of a word of kinds 1 to 4 as a number, and the digits of a word
// of kind 6.
constexpr uint64_t NumberOf(uint64_t w) {
    if (KindOf(w) == kLetterKind) return (w & kNumberMask) >> 1;
    return (w & kNumberMask) + kWideKinds[KindOf(w)].base;
}
// How many digits NumberOf stands for.
constexpr size_t NumberLength(uint64_t w) {
    return KindOf(w) == kLetterKind ? kLetterDigits : kWideKinds[KindOf(w)].length;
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

// The digits of a word of kinds 1 to 4 or 6, each as `zero` + digit, in the
// last NumberLength(w) bytes of `out`.
inline void SpellWide(uint64_t w, unsigned char zero, unsigned char (&out)[24]) {
    static_assert(std::endian::native == std::endian::little);
    uint64_t number = NumberOf(w), zeros = zero * uint64_t{0x0101010101010101};
    uint64_t parts[3] = {EightDigits(number / 10'000'000'000'000'000) + zeros,
                         EightDigits(number / 100'000'000 % 100'000'000) + zeros,
                         EightDigits(number % 100'000'000) + zeros};
    std::memcpy(out, parts, sizeof parts);
}

// Where a word of digits or of kind 6 stands among all such: its digits as
// a number of 19 digits, the ones past its end read as 0, then its length,
// the shorter first; kind 6 (an X after 17 digits) after the same 17
// digits and whatever digits follow them. So two such words compare as
// their Places do.
struct Place {
    uint64_t scaled;
    unsigned rank;
    auto operator<=>(const Place&) const = default;
};
inline Place PlaceOf(uint64_t w) {
    unsigned kind = KindOf(w);
    if (kind == kLetterKind) return {NumberOf(w) * 100 + 99, kMaxWide + 1};
    size_t n = Length(w);
    uint64_t number = 0;
    if (kind == 0) {
        for (size_t k = 0; k < n; ++k) number = number * 10 + DigitAt(w, k);
    } else {
        number = NumberOf(w);
    }
    return {number * kPowersOfTen[kMaxWide - n], static_cast<unsigned>(n)};
}

// Compare for words of different kinds.
inline int CompareKinds(uint64_t a, uint64_t b) {
    if (KindOf(a) == kPlusKind) return b == 0 ? 1 : -1;  // after the empty entry alone
    if (KindOf(b) == kPlusKind) return a == 0 ? -1 : 1;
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
    unsigned kind = static_cast<unsigned>(length - kMaxDigits);
    if (number < kWideKinds[kind].base || number - kWideKinds[kind].base > kNumberMask)
        return false;
    word = uint64_t{kind} << kKindShift | (number - kWideKinds[kind].base);
    return true;
}

// The word of 17 digits of `number` and an X, or an x where `lower`.
constexpr uint64_t PackLetter(uint64_t number, bool lower) {
    return uint64_t{kLetterKind} << kKindShift | number << 1 | uint64_t{lower};
}

// Packs `entry`, '+' or X beside digits as `kinds` says; false where it is
// not all digits or no kind holds it.
inline bool Pack(std::string_view entry, uint64_t& word, Kinds kinds) {
    size_t n = entry.size();
    if (n > 0 && entry[0] == '+') {
        if (kinds != Kinds::kAll || n > 1 + kMaxDigits ||
            !Pack(entry.substr(1), word, Kinds::kDigits))
            return false;
        word |= kPlus;
        return true;
    }
    if (n == kLetterDigits + 1 && (entry[n - 1] | 0x20) == 'x') {
        if (kinds != Kinds::kAll || !Pack(entry.substr(0, kLetterDigits), word, Kinds::kDigits))
            return false;
        word = PackLetter(NumberOf(word), entry[n - 1] == 'x');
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
    if (KindOf(w) == kPlusKind) {
        *out++ = '+';
        w &= kNumberMask;
    }
    if (KindOf(w) == 0) {
        for (size_t k = 0, n = Length(w); k < n; ++k)
            *out++ = static_cast<char>('0' + DigitAt(w, k));
        return out;
    }
    size_t n = NumberLength(w);
    unsigned char digits[24];
    SpellWide(w, '0', digits);
    std::memcpy(out, digits + sizeof digits - n, n);
    out += n;
    if (KindOf(w) == kLetterKind) *out++ = w & 1 ? 'x' : 'X';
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
