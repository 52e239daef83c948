#include "core/rule/KeyShortcuts.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/rule/CollationImpl.h"
#include "core/rule/PackedDigits.h"

namespace velmora {

KeyShortcuts::KeyShortcuts(const CollationCore& core)
    : core_(core),
      weights_(std::make_unique<WeightTables>()),
      // Value-initialised: every character kUnasked.
      selfFolding_(std::make_unique<std::atomic<uint8_t>[]>(0x10000)) {
    LearnAsciiClasses();
    LearnDigitKeys();
    LearnSigns();
}

void KeyShortcuts::LearnSigns() {
    if (asciiClass_[static_cast<unsigned char>('+')] != -1 ||
        asciiClass_[static_cast<unsigned char>('x')] != 1)
        return;
    // In the words' order, each of these before the next; x as the rule
    // folds X.
    static constexpr const char* kInOrder[] = {
        "",   "+",  "+0", "+00", "+09", "+1", "+19", "+2", "+86",  "+9", "+99", "0",
        "0+", "00", "09", "0x",  "1",   "1+", "19",  "1x", "8613", "9",  "99",  "9x"};
    std::string before;
    for (const char* entry : kInOrder) {
        std::string key = core_.KeyOf(std::u16string(entry, entry + std::strlen(entry)));
        if (entry[0] != '\0' && key <= before) return;
        before = std::move(key);
    }
    signsBeside_ = true;
}

KeyShortcuts::~KeyShortcuts() = default;

bool SurelyEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    // In UTF-8 no byte of another character is ASCII.
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (LowerAscii(x) != LowerAscii(y)) return false;
    }
    return true;
}

bool KeyShortcuts::MakeKeyInto(std::string_view entry, SortKey& key) const {
    if (digitKeys_ && entry.size() <= digitLongest_ && IsDigitsOnly(entry)) {
        DigitKey(entry, key);
        return true;
    }
    if (KeyFromWeights(entry, key)) return true;
    core_.FullKeyInto(entry, key, FoldsByLowering(entry));
    return false;
}

SortKey KeyShortcuts::MakeFullKey(std::string_view entry) const { return core_.FullKey(entry); }

bool KeyShortcuts::FoldsByLowering(std::string_view entry) const {
    return IsDigitsOnly(entry) || IsAscii(entry) || FoldsToItself(entry);
}

bool KeyShortcuts::FoldsToItself(std::string_view entry) const {
    const char* p = entry.data();
    int32_t size = static_cast<int32_t>(entry.size());
    for (int32_t i = 0; i < size;) {
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            ++i;
            continue;
        }
        int32_t c = NextUtf8(p, i, size);
        if (c < 0) return false;
        if (c > 0xFFFF) {
            if (!CollationCore::FoldsToItself(static_cast<char32_t>(c))) return false;
            continue;
        }
        // Asked of the system once per character; threads that race store
        // the same answer.
        std::atomic<uint8_t>& known = selfFolding_[c];
        uint8_t state = known.load(std::memory_order_relaxed);
        if (state == kUnasked) {
            state = CollationCore::FoldsToItself(static_cast<char32_t>(c)) ? kSelf : kNotSelf;
            known.store(state, std::memory_order_relaxed);
        }
        if (state != kSelf) return false;
    }
    return true;
}
void KeyShortcuts::LearnAsciiClasses() {
    // Where each ASCII character stands against the digits at the first level.
    std::string digitWeights[10];
    for (int d = 0; d < 10; ++d)
        digitWeights[d] = FirstLevel(core_.KeyOf(std::u16string(1, char16_t('0' + d))));
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '\'' || (ch >= 'A' && ch <= 'Z'))
            continue;
        std::string weight(FirstLevel(core_.KeyOf(std::u16string(1, char16_t(ch)))));
        if (weight.empty()) continue;  // ignorable at the first level
        int below = 0, above = 0;
        for (const std::string& d : digitWeights) {
            below += d < weight;
            above += d > weight;
        }
        asciiClass_[ch] = below == 10 ? 1 : above == 10 ? -1 : 0;
    }
    for (int ch = 'A'; ch <= 'Z'; ++ch) asciiClass_[ch] = asciiClass_[ch + 32];
}

std::optional<int> KeyShortcuts::CompareDigitsWithOther(std::string_view digits,
                                                        std::string_view other) const {
    DigitsThenOther read;
    if (!ReadDigitsThenOther(other, read)) return std::nullopt;
    return CompareDigitsWith(digits, read);
}

bool KeyShortcuts::ReadDigitsThenOther(std::string_view other, DigitsThenOther& out) const {
    // The digits before the first other character, '-' and '\'' dropped;
    // most often they stand alone, and are read in place.
    size_t i = 0;
    bool punctuation = false;
    for (; i < other.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(other[i]);
        if (b >= 0x80) return false;
        if (b == '-' || b == '\'') {
            punctuation = true;
        } else if (b < '0' || b > '9') {
            break;
        }
    }
    out.text = other;
    out.digits = i;
    out.punctuation = punctuation;
    out.kept.clear();
    if (punctuation)
        for (char c : other.substr(0, i))
            if (c != '-' && c != '\'') out.kept += c;
    out.after = 0;
    if (i == other.size()) return true;
    // A non-ASCII byte next could be a combining mark that changes the
    // character before it.
    if (i + 1 < other.size() && static_cast<unsigned char>(other[i + 1]) >= 0x80) return false;
    out.after = asciiClass_[static_cast<unsigned char>(other[i])];
    return out.after != 0;
}

int KeyShortcuts::CompareDigitsWith(std::string_view digits, const DigitsThenOther& other) {
    std::string_view leading = other.Digits();
    if (other.after == 0) {
        // Digits once '-' and '\'' are dropped, which make its text longer.
        int c = CompareDigits(digits, leading);
        return c != 0 ? c : -1;
    }
    size_t m = std::min(digits.size(), leading.size());
    int c = CompareDigits(digits.substr(0, m), leading.substr(0, m));
    if (c != 0) return c;
    if (digits.size() <= leading.size()) return -1;
    return other.after > 0 ? -1 : 1;
}

bool KeyShortcuts::DigitPrefixBytes(uint8_t (&weights)[10]) const {
    if (!digitKeys_) return false;
    for (size_t n = 0; n <= digitLongest_; ++n)
        if (digitTail_[n].empty() || digitTail_[n][0] != '\x01') return false;
    for (int d = 0; d < 10; ++d) {
        if (digitPrimary_[d].size() != 1) return false;
        weights[d] = static_cast<uint8_t>(digitPrimary_[d][0]);
        if (weights[d] < 2 || (d > 0 && weights[d] <= weights[d - 1])) return false;
    }
    return true;
}

uint64_t KeyShortcuts::KeyPrefix(std::string_view entry) const {
    if (digitKeys_ && entry.size() <= digitLongest_ && IsDigitsOnly(entry)) {
        // Without building the key where the digits' weights fill the prefix.
        uint64_t prefix = 0;
        size_t have = 0;
        for (char d : entry) {
            for (char b : digitPrimary_[d - '0']) {
                if (have == 8) return prefix;
                prefix = prefix << 8 | static_cast<unsigned char>(b);
                ++have;
            }
        }
        if (have == 8) return prefix;
    }
    SortKey key;
    MakeKeyInto(entry, key);
    return PrefixOf(key.bytes);
}

// A digits-only entry's sort key is each digit's first-level weight in
// turn, then a tail that depends only on the length, when the collator
// compresses nothing across digits; the constructor checks that it does so.
void KeyShortcuts::AppendDigitSortKey(std::string_view digits, std::string& out) const {
    for (char d : digits) out += digitPrimary_[d - '0'];
    out += digitTail_[digits.size()];
}

void KeyShortcuts::DigitKey(std::string_view digits, SortKey& key) const {
    // Into the key's own buffer, with no string of its own: ranking makes
    // keys by the million on every core, and a heap the threads share
    // costs more than the key.
    auto weights = [this, digits](std::string& out) { AppendDigitSortKey(digits, out); };
    // Digits fold to themselves and hold no '-' or '\'': both collation
    // keys are the one the collator would give.
    WriteKey(key, weights, static_cast<uint32_t>(digits.size()), weights,
             [digits](std::string& out) { out += digits; });
}

void KeyShortcuts::LearnDigitKeys() {
    auto keyOf = [this](std::string_view digits) {
        return core_.KeyOf(std::u16string(digits.begin(), digits.end()));
    };
    for (int d = 0; d < 10; ++d) {
        digitPrimary_[d] = FirstLevel(keyOf(std::string(1, static_cast<char>('0' + d))));
        if (digitPrimary_[d].empty()) return;
    }
    // Every length a word packs must take these keys; longer ones as far as
    // they do.
    size_t longest = 0;
    for (size_t n = 0; n <= kDigitKeyMax; ++n) {
        std::string zeros(n, '0'), full = keyOf(zeros);
        size_t lead = n * digitPrimary_[0].size();
        bool fits = full.size() >= lead;
        for (size_t i = 0; fits && i < n; ++i)
            fits = full.compare(i * digitPrimary_[0].size(), digitPrimary_[0].size(),
                                digitPrimary_[0]) == 0;
        if (!fits) break;
        digitTail_[n] = full.substr(lead);
        longest = n;
    }
    // Checked against the collator itself on varied digit strings.
    auto agrees = [&](size_t upTo) {
        uint64_t x = 88172645463325252ULL;
        for (int i = 0; i < 400; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::string digits(static_cast<size_t>(x % (upTo + 1)), '0');
            uint64_t y = x;
            for (char& c : digits) c = static_cast<char>('0' + (y /= 7, y % 10));
            if (i < 10) digits = std::string(upTo, static_cast<char>('0' + i));
            std::string mine;
            AppendDigitSortKey(digits, mine);
            if (mine != keyOf(digits)) return false;
        }
        return true;
    };
    if (longest < packed::kMaxDigits) return;
    if (!agrees(longest)) {
        if (longest == packed::kMaxDigits || !agrees(packed::kMaxDigits)) return;
        longest = packed::kMaxDigits;
    }
    digitLongest_ = longest;
    digitKeys_ = true;
}

}  // namespace velmora
