// The packed-digit word: an entry of at most 15 ASCII digits held in one
// 64-bit word, so that most entries of a number list need no text at all.
//
// Digit k (from 0) is stored as its value plus one in the nibble that begins
// at bit 56 - 4k: the first digit is highest, the nibbles after the last
// digit are 0, and bits 0 to 3 and bit 63 stay clear. So the words' integer
// order is the entries' text order (a shorter entry first, as "1" < "10"),
// the length is where the lowest non-zero nibble stands, and a list can mark
// its text entries with bit 63.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::packed {

constexpr size_t kMaxDigits = 15;
constexpr int kNibbleBits = 4;
constexpr int kFirstShift = 56;  // where digit 0's nibble begins
constexpr uint64_t kFreeBit = uint64_t{1} << 63;

constexpr int ShiftOf(size_t k) { return kFirstShift - kNibbleBits * static_cast<int>(k); }

// The nibble of digit value `d` (0 to 9) at place `k`.
constexpr uint64_t Nibble(unsigned d, size_t k) { return uint64_t{d + 1} << ShiftOf(k); }

// The digit value at place `k`, for k below Length(w).
constexpr unsigned DigitAt(uint64_t w, size_t k) {
    return static_cast<unsigned>((w >> ShiftOf(k)) & 0xF) - 1;
}

constexpr size_t Length(uint64_t w) {
    return w == 0 ? 0 : (kFirstShift + kNibbleBits - 1 - __builtin_ctzll(w)) / kNibbleBits + 1;
}

// The nibbles of the first `n` digits (n from 1 to 15) as a number, to
// compare the first n digits of two words.
constexpr uint64_t Prefix(uint64_t w, size_t n) {
    return w >> (kFirstShift + kNibbleBits - kNibbleBits * static_cast<int>(n));
}

// -1, 0 or +1 as the entries of two words compare: their integer order.
constexpr int Compare(uint64_t a, uint64_t b) { return (a > b) - (a < b); }

// Packs `entry`; false where it is longer than 15 bytes or not all digits.
inline bool Pack(std::string_view entry, uint64_t& word) {
    if (entry.size() > kMaxDigits) return false;
    uint64_t w = 0;
    for (size_t k = 0; k < entry.size(); ++k) {
        unsigned d = static_cast<unsigned char>(entry[k]) - '0';
        if (d > 9) return false;
        w |= Nibble(d, k);
    }
    word = w;
    return true;
}

// Writes the digits of `w` at `out`, which has room for Length(w) bytes;
// gives the end.
inline char* Write(uint64_t w, char* out) {
    for (size_t k = 0, n = Length(w); k < n; ++k) *out++ = static_cast<char>('0' + DigitAt(w, k));
    return out;
}

inline std::string Unpack(uint64_t w) {
    std::string out(Length(w), '\0');
    Write(w, out.data());
    return out;
}

}  // namespace velmora::packed

namespace velmora {

// The names the lists and tests have always used.
inline bool PackDigits(std::string_view entry, uint64_t& word) { return packed::Pack(entry, word); }
inline std::string UnpackDigits(uint64_t word) { return packed::Unpack(word); }

}  // namespace velmora
