#include "core/Collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// Code points as UTF-8, lone surrogates included, so byte order stays
// code-point order.
void AppendUtf8(std::string& out, UChar32 c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

template <typename F>
void ForEachCodePoint(std::u16string_view s, F&& f) {
    const UChar* p = reinterpret_cast<const UChar*>(s.data());
    int32_t n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(p, i, n, c);
        f(c);
    }
}

void AppendSortKey(std::string& out, const UCollator* coll, std::u16string_view text) {
    const UChar* p = reinterpret_cast<const UChar*>(text.data());
    int32_t n = static_cast<int32_t>(text.size());
    size_t start = out.size();
    out.resize(start + 64 + text.size() * 8);
    int32_t need = ucol_getSortKey(coll, p, n, reinterpret_cast<uint8_t*>(&out[start]),
                                   static_cast<int32_t>(out.size() - start));
    if (static_cast<size_t>(need) > out.size() - start) {
        out.resize(start + need);
        need = ucol_getSortKey(coll, p, n, reinterpret_cast<uint8_t*>(&out[start]), need);
    }
    // The key ends with its one zero byte, which keeps the next field apart.
    out.resize(start + need);
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

unsigned char LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

struct Collation::Impl {
    Collator prototype;
    const UNormalizer2* nfc = nullptr;

    // For PlainKey: each folded ASCII character's weight (as WeightOf
    // gives it), each BMP character's once learnt, the characters of
    // contractions, and the key's rest for n characters.
    std::once_flag plainOnce;
    bool plainKeys = false;
    bool utf8 = false;
    uint64_t asciiWeight[128] = {};
    std::unique_ptr<std::atomic<uint64_t>[]> bmpWeight;
    std::vector<bool> inContraction;
    std::string zeroWeight;
    std::string plainTail[kPlainKeyMax + 1];

    // Never reused, unlike an address: a rule made where a freed one stood
    // must not find that one's collators.
    const uint64_t id = NextId();
    static uint64_t NextId() {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    // A collator clone per thread keeps the shared Collation free of locks;
    // a thread keeps clones of the last few rules it used.
    const UCollator* ThreadCollator() const {
        struct Slot {
            uint64_t id = 0;
            Collator collator;
        };
        constexpr size_t kSlots = 4;
        thread_local Slot slots[kSlots];
        thread_local size_t nextVictim = 0;
        for (Slot& slot : slots)
            if (slot.id == id && slot.collator) return slot.collator.get();
        Slot& slot = slots[nextVictim];
        nextVictim = (nextVictim + 1) % kSlots;
        UErrorCode err = U_ZERO_ERROR;
        slot.collator.reset(ucol_clone(prototype.get(), &err));
        slot.id = id;
        return slot.collator.get();
    }

    std::u16string Fold(std::string_view entry, const std::string& codePage, bool ascii) const {
        // Plain ASCII folds to lower case and is already in NFC.
        if (ascii && IsAscii(entry)) {
            std::u16string out(entry.size(), u'\0');
            for (size_t i = 0; i < entry.size(); ++i)
                out[i] = static_cast<char16_t>(LowerAscii(static_cast<unsigned char>(entry[i])));
            return out;
        }
        std::u16string decoded = DecodeLossless(entry, codePage);
        std::u16string folded;
        folded.reserve(decoded.size());
        ForEachCodePoint(decoded, [&](UChar32 c) {
            UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            if (U_IS_BMP(f)) {
                folded += static_cast<char16_t>(f);
            } else {
                folded += static_cast<char16_t>(U16_LEAD(f));
                folded += static_cast<char16_t>(U16_TRAIL(f));
            }
        });
        UErrorCode err = U_ZERO_ERROR;
        const UChar* p = reinterpret_cast<const UChar*>(folded.data());
        int32_t n = static_cast<int32_t>(folded.size());
        if (unorm2_isNormalized(nfc, p, n, &err) || U_FAILURE(err)) return folded;
        std::u16string normal(folded.size() * 3 + 8, u'\0');
        err = U_ZERO_ERROR;
        int32_t len = unorm2_normalize(nfc, p, n, reinterpret_cast<UChar*>(normal.data()),
                                       static_cast<int32_t>(normal.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            normal.resize(len);
            err = U_ZERO_ERROR;
            len = unorm2_normalize(nfc, p, n, reinterpret_cast<UChar*>(normal.data()), len, &err);
        }
        normal.resize(len);
        return normal;
    }
};

Collation::Collation(LocaleSettings settings)
    : settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {
    UErrorCode err = U_ZERO_ERROR;
    impl_->prototype.reset(ucol_open(settings_.collation.c_str(), &err));
    if (U_FAILURE(err)) {
        err = U_ZERO_ERROR;
        impl_->prototype.reset(ucol_open("", &err));
    }
    UCollator* c = impl_->prototype.get();
    ucol_setStrength(c, UCOL_TERTIARY);
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
    // Latin before Han, as users of the original platform expect.
    int32_t none = UCOL_REORDER_CODE_NONE;
    ucol_setReorderCodes(c, &none, 1, &err);
    err = U_ZERO_ERROR;
    impl_->nfc = unorm2_getNFCInstance(&err);
    impl_->utf8 = settings_.codePage == "UTF-8";

    std::string ascii;
    for (int b = 1; b < 0x80; ++b) ascii += static_cast<char>(b);
    std::u16string decoded = DecodeLossless(ascii, settings_.codePage);
    asciiCompatible_ = decoded == std::u16string(ascii.begin(), ascii.end());

    // Where each ASCII character stands against the digits at the first level.
    Collator primary(ucol_clone(c, &err));
    if (U_FAILURE(err)) return;
    ucol_setStrength(primary.get(), UCOL_PRIMARY);
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '\'' || (ch >= 'A' && ch <= 'Z'))
            continue;
        UChar u = static_cast<UChar>(ch);
        uint8_t key[64];
        int32_t n = ucol_getSortKey(primary.get(), &u, 1, key, sizeof key);
        if (n <= 1 || key[0] <= 1) continue;  // ignorable at the first level
        int below = 0, above = 0;
        for (UChar d = u'0'; d <= u'9'; ++d) {
            UCollationResult r = ucol_strcoll(primary.get(), &d, 1, &u, 1);
            below += r == UCOL_LESS;
            above += r == UCOL_GREATER;
        }
        asciiClass_[ch] = below == 10 ? 1 : above == 10 ? -1 : 0;
    }
    for (int ch = 'A'; ch <= 'Z'; ++ch) asciiClass_[ch] = asciiClass_[ch + 32];
    LearnDigitKeys();
}

std::optional<int> Collation::CompareDigitsWithOther(std::string_view digits,
                                                     std::string_view other) const {
    if (!asciiCompatible_) return std::nullopt;
    std::string prefix;  // the digits before the first other character, '-' and '\'' dropped
    size_t i = 0;
    for (; i < other.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(other[i]);
        if (b >= 0x80) return std::nullopt;
        if (b >= '0' && b <= '9') {
            prefix += static_cast<char>(b);
        } else if (b != '-' && b != '\'') {
            break;
        }
    }
    if (i == other.size()) {
        // Digits once the marks are dropped: the marks make its text longer.
        int c = CompareDigits(digits, prefix);
        return c != 0 ? c : -1;
    }
    // A non-ASCII byte next could be a combining mark that changes the
    // character before it.
    if (i + 1 < other.size() && static_cast<unsigned char>(other[i + 1]) >= 0x80)
        return std::nullopt;
    int cls = asciiClass_[static_cast<unsigned char>(other[i])];
    if (cls == 0) return std::nullopt;
    size_t m = std::min(digits.size(), prefix.size());
    int c = CompareDigits(digits.substr(0, m), std::string_view(prefix).substr(0, m));
    if (c != 0) return c;
    if (digits.size() <= prefix.size()) return -1;
    return cls > 0 ? -1 : 1;
}

Collation::~Collation() = default;

std::shared_ptr<const Collation> Collation::FromEnvironment() {
    static std::mutex mutex;
    static std::shared_ptr<const Collation> cached;
    LocaleSettings now = LocaleFromEnvironment();
    std::lock_guard<std::mutex> lock(mutex);
    if (!cached || cached->settings_.codePage != now.codePage ||
        cached->settings_.collation != now.collation)
        cached = std::make_shared<const Collation>(std::move(now));
    return cached;
}

std::string Collation::Folded(std::string_view entry) const {
    if (IsDigitsOnly(entry)) return std::string(entry);
    if ((asciiCompatible_ && IsAscii(entry)) || (impl_->utf8 && FoldsToItself(entry))) {
        std::string out(entry);
        for (char& ch : out) ch = static_cast<char>(LowerAscii(static_cast<unsigned char>(ch)));
        return out;
    }
    std::string out;
    ForEachCodePoint(impl_->Fold(entry, settings_.codePage, false),
                     [&](UChar32 c) { AppendUtf8(out, c); });
    return out;
}

// Valid UTF-8 whose characters beyond ASCII have no case and are left alone
// by normalization in any context: its F is itself with ASCII in lower case.
bool Collation::FoldsToItself(std::string_view entry) const {
    const char* p = entry.data();
    int32_t size = static_cast<int32_t>(entry.size());
    for (int32_t i = 0; i < size;) {
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, size, c);
        if (c < 0 || u_foldCase(c, U_FOLD_CASE_DEFAULT) != c || !unorm2_isInert(impl_->nfc, c))
            return false;
    }
    return true;
}

SortKey Collation::MakeKey(std::string_view entry) const {
    SortKey key;
    MakeKeyInto(entry, key);
    return key;
}

bool Collation::MakeKeyInto(std::string_view entry, SortKey& key) const {
    if (digitKeys_ && entry.size() <= kDigitKeyMax && IsDigitsOnly(entry)) {
        key = DigitKey(entry);
        return true;
    }
    if (PlainKey(entry, key)) return true;
    key = MakeKeyWithIcu(entry);
    return false;
}

bool Collation::SurelyEqual(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    if (!asciiCompatible_) return false;
    // In UTF-8 no byte of another character is ASCII; in other code pages
    // only texts of ASCII alone are safe.
    bool anyCode = impl_->utf8;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (!anyCode && (x | y) >= 0x80) return false;
        if (LowerAscii(x) != LowerAscii(y)) return false;
    }
    return true;
}

bool Collation::DigitHeadBytes(uint8_t (&weights)[10]) const {
    if (!digitKeys_) return false;
    for (const std::string& tail : digitTail_)
        if (tail.empty() || tail[0] != '\x01') return false;
    for (int d = 0; d < 10; ++d) {
        if (digitPrimary_[d].size() != 1) return false;
        weights[d] = static_cast<uint8_t>(digitPrimary_[d][0]);
        if (weights[d] < 2 || (d > 0 && weights[d] <= weights[d - 1])) return false;
    }
    return true;
}

uint64_t Collation::KeyHead(std::string_view entry) const {
    if (digitKeys_ && entry.size() <= kDigitKeyMax && IsDigitsOnly(entry)) {
        // Without building the key where the digits' weights fill the head.
        uint64_t head = 0;
        size_t have = 0;
        for (char d : entry) {
            for (char b : digitPrimary_[d - '0']) {
                if (have == 8) return head;
                head = head << 8 | static_cast<unsigned char>(b);
                ++have;
            }
        }
        if (have == 8) return head;
    }
    return HeadOf(MakeKey(entry).bytes);
}

namespace {

// An ICU key of a string of `n` characters that each give one collation
// element of common second and third level weights: the first-level bytes in
// turn, then a rest that depends only on n.
std::string IcuKeyOf(const UCollator* c, std::u16string_view text) {
    std::string out;
    AppendSortKey(out, c, text);
    return out;
}

}  // namespace

void Collation::LearnPlainKeys() const {
    Impl& impl = *impl_;
    const UCollator* coll = impl.ThreadCollator();
    UErrorCode err = U_ZERO_ERROR;
    // Characters of a contraction (or with a context) are left out.
    USet* contractions = uset_openEmpty();
    ucol_getContractionsAndExpansions(coll, contractions, nullptr, true, &err);
    if (U_FAILURE(err)) {
        uset_close(contractions);
        return;
    }
    impl.inContraction.assign(0x10000, false);
    impl.bmpWeight = std::make_unique<std::atomic<uint64_t>[]>(0x10000);
    for (size_t c = 0; c < 0x10000; ++c)
        impl.bmpWeight[c].store(kUnlearnt, std::memory_order_relaxed);

    bool asciiInContraction[128] = {};
    for (int32_t i = 0, n = uset_getItemCount(contractions); i < n; ++i) {
        UChar32 start, end;
        UChar str[64];
        UErrorCode e = U_ZERO_ERROR;
        int32_t len = uset_getItem(contractions, i, &start, &end, str, 64, &e);
        if (len == 0) {
            for (UChar32 c = start; c <= end && c < 0x10000; ++c) impl.inContraction[c] = true;
            for (UChar32 c = start; c <= end && c < 128; ++c) asciiInContraction[c] = true;
        } else if (len > 64 || U_FAILURE(e)) {
            uset_close(contractions);
            return;
        } else {
            for (int32_t k = 0; k < len; ++k) impl.inContraction[str[k]] = true;
            // Only a contraction of ASCII characters alone can match in an
            // ASCII entry.
            if (std::all_of(str, str + len, [](UChar u) { return u < 128; }))
                for (int32_t k = 0; k < len; ++k) asciiInContraction[str[k]] = true;
        }
    }
    uset_close(contractions);
    std::string zero = IcuKeyOf(coll, std::u16string(1, u'0'));
    impl.zeroWeight = zero.substr(0, zero.find('\x01'));
    for (size_t n = 0; n <= kPlainKeyMax; ++n) {
        std::string full = IcuKeyOf(coll, std::u16string(n, u'0'));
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
    impl.plainKeys = true;
    // Checked against ICU itself on varied strings of those characters.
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
        if (!BuildPlainKey(s, mine) || mine.bytes != MakeKeyWithIcu(s).bytes) {
            impl.plainKeys = false;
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
uint64_t Collation::WeightOf(char16_t c, bool checkText) const {
    const Impl& impl = *impl_;
    if (checkText && (U16_IS_SURROGATE(c) || impl.inContraction[c] ||
                      u_foldCase(c, U_FOLD_CASE_DEFAULT) != c || !unorm2_isInert(impl.nfc, c)))
        return 0;
    const UCollator* coll = impl.ThreadCollator();
    std::u16string one(1, c);
    std::string full = IcuKeyOf(coll, one);
    std::string weight = full.substr(0, full.find('\x01'));
    if (weight.empty() || weight.size() > 6 || weight.find('\0') != std::string::npos) return 0;
    size_t elements = 1;
    while (elements <= 3 && full != weight + impl.plainTail[elements]) ++elements;
    if (elements > 3) return 0;
    if (IcuKeyOf(coll, u"0" + one) != impl.zeroWeight + weight + impl.plainTail[elements + 1] ||
        IcuKeyOf(coll, one + u"0") != weight + impl.zeroWeight + impl.plainTail[elements + 1] ||
        IcuKeyOf(coll, one + one) != weight + weight + impl.plainTail[2 * elements])
        return 0;
    uint64_t packed = 0;
    for (char b : weight) packed = packed << 8 | static_cast<unsigned char>(b);
    return packed << (64 - 8 * weight.size()) | elements << 4 | weight.size();
}

bool Collation::PlainKey(std::string_view entry, SortKey& key) const {
    if (!asciiCompatible_ || entry.size() > 4 * kPlainKeyMax) return false;
    std::call_once(impl_->plainOnce, [this] { LearnPlainKeys(); });
    return impl_->plainKeys && BuildPlainKey(entry, key);
}

bool Collation::BuildPlainKey(std::string_view entry, SortKey& key) const {
    Impl& impl = *impl_;
    uint64_t weights[kPlainKeyMax];
    bool marks[kPlainKeyMax];
    size_t n = 0;
    const char* p = entry.data();
    int32_t size = static_cast<int32_t>(entry.size());
    for (int32_t i = 0; i < size;) {
        if (n == kPlainKeyMax) return false;
        unsigned char b = static_cast<unsigned char>(p[i]);
        uint64_t w;
        if (b < 0x80) {
            unsigned char c = LowerAscii(b);
            w = impl.asciiWeight[c];
            marks[n] = c == '-' || c == '\'';
            ++i;
        } else {
            if (!impl.utf8) return false;
            UChar32 c;
            U8_NEXT(p, i, size, c);
            if (c < 0 || c > 0xFFFF) return false;
            // Learnt once per character; threads that race store the same.
            w = impl.bmpWeight[c].load(std::memory_order_relaxed);
            if (w == kUnlearnt) {
                w = WeightOf(static_cast<char16_t>(c), true);
                impl.bmpWeight[c].store(w, std::memory_order_relaxed);
            }
            marks[n] = false;
        }
        if (w == 0) return false;
        weights[n++] = w;
    }
    size_t elements = 0, plainElements = 0;
    for (size_t k = 0; k < n; ++k) {
        elements += weights[k] >> 4 & 0xF;
        if (!marks[k]) plainElements += weights[k] >> 4 & 0xF;
    }
    if (elements > kPlainKeyMax) return false;
    // Written through a pointer: each weight as eight bytes, of which the
    // next one keeps only its own, so the room has eight bytes to spare.
    const std::string& tail = impl.plainTail[plainElements];
    const std::string& fullTail = impl.plainTail[elements];
    std::string& out = key.bytes;
    out.resize(2 * 6 * n + tail.size() + 4 + fullTail.size() + entry.size() + 8);
    char* q = out.data();
    auto put = [&](uint64_t w) {
        uint64_t big = __builtin_bswap64(w);
        std::memcpy(q, &big, 8);
        q += w & 0xF;
    };
    for (size_t k = 0; k < n; ++k)
        if (!marks[k]) put(weights[k]);
    std::memcpy(q, tail.data(), tail.size());
    q += tail.size();
    uint32_t count = __builtin_bswap32(static_cast<uint32_t>(n));
    std::memcpy(q, &count, 4);
    q += 4;
    for (size_t k = 0; k < n; ++k) put(weights[k]);
    std::memcpy(q, fullTail.data(), fullTail.size());
    q += fullTail.size();
    key.foldedStart = static_cast<size_t>(q - out.data());
    for (char ch : entry) *q++ = static_cast<char>(LowerAscii(static_cast<unsigned char>(ch)));
    out.resize(static_cast<size_t>(q - out.data()));
    return true;
}

// A digits-only entry's ICU sort key is each digit's first-level weight in
// turn, then a tail that depends only on the length, when the collator
// compresses nothing across digits; the constructor checks that it does so.
std::string Collation::DigitSortKey(std::string_view digits) const {
    std::string key;
    for (char d : digits) key += digitPrimary_[d - '0'];
    key += digitTail_[digits.size()];
    return key;
}

SortKey Collation::DigitKey(std::string_view digits) const {
    SortKey key;
    std::string icu = DigitSortKey(digits);
    key.bytes.reserve(2 * icu.size() + 4 + digits.size());
    key.bytes += icu;
    uint32_t n = static_cast<uint32_t>(digits.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        key.bytes += static_cast<char>((n >> shift) & 0xFF);
    key.bytes += icu;
    key.foldedStart = key.bytes.size();
    key.bytes += digits;
    return key;
}

void Collation::LearnDigitKeys() {
    const UCollator* coll = impl_->ThreadCollator();
    UErrorCode err = U_ZERO_ERROR;
    Collator primary(ucol_clone(coll, &err));
    if (U_FAILURE(err)) return;
    ucol_setStrength(primary.get(), UCOL_PRIMARY);
    auto icuKey = [](const UCollator* c, std::string_view digits) {
        std::u16string text(digits.begin(), digits.end());
        std::string out;
        AppendSortKey(out, c, text);
        return out;
    };
    for (int d = 0; d < 10; ++d) {
        std::string k = icuKey(primary.get(), std::string(1, static_cast<char>('0' + d)));
        if (k.size() < 2) return;
        digitPrimary_[d] = k.substr(0, k.size() - 1);  // without its terminator
    }
    for (size_t n = 0; n <= kDigitKeyMax; ++n) {
        std::string zeros(n, '0'), full = icuKey(coll, zeros);
        size_t lead = n * digitPrimary_[0].size();
        if (full.size() < lead) return;
        for (size_t i = 0; i < n; ++i)
            if (full.compare(i * digitPrimary_[0].size(), digitPrimary_[0].size(),
                             digitPrimary_[0]) != 0)
                return;
        digitTail_[n] = full.substr(lead);
    }
    // Check the synthesis against ICU itself on varied digit strings.
    uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 400; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::string digits(static_cast<size_t>(x % (kDigitKeyMax + 1)), '0');
        uint64_t y = x;
        for (char& c : digits) c = static_cast<char>('0' + (y /= 7, y % 10));
        if (i < 10) digits = std::string(kDigitKeyMax, static_cast<char>('0' + i));
        if (DigitSortKey(digits) != icuKey(coll, digits)) return;
    }
    digitKeys_ = true;
}

SortKey Collation::MakeKeyWithIcu(std::string_view entry) const {
    std::u16string folded = IsDigitsOnly(entry)
                                ? std::u16string(entry.begin(), entry.end())
                                : impl_->Fold(entry, settings_.codePage, asciiCompatible_);
    const UCollator* coll = impl_->ThreadCollator();
    SortKey key;
    std::u16string plain;
    plain.reserve(folded.size());
    uint32_t codePoints = 0;
    ForEachCodePoint(folded, [&](UChar32) { ++codePoints; });
    for (char16_t u : folded)
        if (u != u'-' && u != u'\'') plain += u;
    AppendSortKey(key.bytes, coll, plain);
    for (int shift = 24; shift >= 0; shift -= 8)
        key.bytes += static_cast<char>((codePoints >> shift) & 0xFF);
    AppendSortKey(key.bytes, coll, folded);
    key.foldedStart = key.bytes.size();
    ForEachCodePoint(folded, [&](UChar32 c) { AppendUtf8(key.bytes, c); });
    return key;
}

int Collation::Compare(std::string_view a, std::string_view b) const {
    bool da = IsDigitsOnly(a), db = IsDigitsOnly(b);
    if (da && db) return CompareDigits(a, b);
    if (da)
        if (auto r = CompareDigitsWithOther(a, b)) return *r;
    if (db)
        if (auto r = CompareDigitsWithOther(b, a)) return -*r;
    return CompareKeys(MakeKey(a), MakeKey(b));
}

bool Collation::Equal(std::string_view a, std::string_view b) const {
    if (a == b) return true;
    if (IsDigitsOnly(a) && IsDigitsOnly(b)) return false;
    return Folded(a) == Folded(b);
}

}  // namespace velmora
