// A comparison key and its one layout. Keys compare by memcmp exactly as the
// rule orders entries (core/rule/Collation.h); every maker writes them through
// WriteKey.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora {

// A cached comparison key: bytes that compare by memcmp exactly as the rule
// orders entries; the folded text, in UTF-8, is its tail from foldedStart on.
struct SortKey {
    std::string bytes;
    size_t foldedStart = 0;
    std::string_view Folded() const { return std::string_view(bytes).substr(foldedStart); }
    // Buffers for the folded text on its way to the collator, reused from key
    // to key: ranking makes keys by the million on every core, and a heap
    // they share can cost more than the keys (Windows under Wine most of
    // all). Not thread_local: MinGW may free such an object before its
    // destructor runs at the thread's end.
    std::u16string folded16, trimmed16;
};

// The layout: the collation key of the folded text F without '-' and '\''
// (ending in its zero byte), F's length in code points as four bytes
// big-endian, the collation key of F itself (ending in its zero byte), then F
// in UTF-8 from foldedStart on. '-' and '\'' count only where all else ties,
// then the shorter F, then F's own order. Each part appends to the string it
// is handed; the key's buffer is reused.
template <typename Trimmed, typename Whole, typename FoldedText>
void WriteKey(SortKey& key, Trimmed&& trimmed, uint32_t codePoints, Whole&& whole,
              FoldedText&& folded) {
    std::string& out = key.bytes;
    out.clear();
    trimmed(out);
    const char count[4] = {static_cast<char>(codePoints >> 24), static_cast<char>(codePoints >> 16),
                           static_cast<char>(codePoints >> 8), static_cast<char>(codePoints)};
    out.append(count, 4);
    whole(out);
    key.foldedStart = out.size();
    folded(out);
}

// Eight bytes of a key from `from` on, big-endian, zero padded.
inline uint64_t PrefixOf(std::string_view key, size_t from = 0) {
    uint64_t prefix = 0;
    if (key.size() >= from + 8) {
        std::memcpy(&prefix, key.data() + from, 8);
        return __builtin_bswap64(prefix);
    }
    for (size_t i = from; i < from + 8; ++i)
        prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0);
    return prefix;
}

inline int CompareKeyBytes(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return (c > 0) - (c < 0);
}

inline int CompareKeys(const SortKey& a, const SortKey& b) {
    return CompareKeyBytes(a.bytes, b.bytes);
}

}  // namespace velmora
