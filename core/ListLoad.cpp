// Filling a TStringList from a file: one streaming pass over 1 MiB chunks
// that splits lines and packs digit entries as it goes, so the file's text is
// never held whole; and the radix sort of packed words.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "core/Errors.h"
#include "core/StringList.h"
#include "core/SysCalls.h"

namespace velmora {
namespace {

size_t chunkSize = size_t{1} << 20;

bool IsLineEnd(unsigned char c) { return c <= '\r' && (c == '\r' || c == '\n' || c == '\0'); }

}  // namespace

void SetLoadChunkSize(size_t bytes) { chunkSize = std::max<size_t>(bytes, 1); }

bool PackDigits(std::string_view entry, uint64_t& word) {
    if (entry.size() > 15) return false;
    uint64_t w = 0;
    for (size_t k = 0; k < entry.size(); ++k) {
        unsigned d = static_cast<unsigned char>(entry[k]) - '0';
        if (d > 9) return false;
        w |= uint64_t{d + 1} << (56 - 4 * k);
    }
    word = w;
    return true;
}

std::string UnpackDigits(uint64_t w) {
    std::string out;
    if (w == 0) return out;
    int count = (59 - __builtin_ctzll(w)) / 4 + 1;
    out.resize(count);
    for (int k = 0; k < count; ++k) out[k] = static_cast<char>('0' + ((w >> (56 - 4 * k)) & 0xF) - 1);
    return out;
}

namespace {

// In-place most-significant-byte radix sort (American flag sort): no scratch
// copy, since fresh memory costs more here than the passes themselves.
void FlagSort(uint64_t* a, size_t n, int byte) {
    while (n >= 128 && byte >= 0) {
        size_t count[256] = {};
        for (size_t i = 0; i < n; ++i) ++count[(a[i] >> (8 * byte)) & 0xFF];
        size_t begin[256], end[256], sum = 0;
        int used = 0;
        for (int v = 0; v < 256; ++v) {
            begin[v] = sum;
            sum += count[v];
            end[v] = sum;
            used += count[v] != 0;
        }
        if (used > 1) {
            for (int v = 0; v < 256; ++v) {
                while (begin[v] < end[v]) {
                    uint64_t x = a[begin[v]];
                    int d = static_cast<int>((x >> (8 * byte)) & 0xFF);
                    while (d != v) {
                        std::swap(x, a[begin[d]++]);
                        d = static_cast<int>((x >> (8 * byte)) & 0xFF);
                    }
                    a[begin[v]++] = x;
                }
            }
            size_t start = 0;
            for (int v = 0; v < 256; ++v) {
                if (count[v] > 1) FlagSort(a + start, count[v], byte - 1);
                start += count[v];
            }
            return;
        }
        --byte;  // every word shares this byte
    }
    std::sort(a, a + n);
}

}  // namespace

void RadixSort(std::vector<uint64_t>& a) {
    size_t n = a.size();
    if (n < (1 << 16)) {
        FlagSort(a.data(), n, 7);
        return;
    }
    // Least-significant first in 16-bit digits; passes where every word
    // shares the digit (the zero padding of short entries) are skipped.
    std::vector<uint32_t> count(4 << 16, 0);
    for (uint64_t x : a)
        for (int d = 0; d < 4; ++d) ++count[(d << 16) | ((x >> (16 * d)) & 0xFFFF)];
    std::unique_ptr<uint64_t[]> scratch(new uint64_t[n]);
    AdviseHugePages(scratch.get(), n * sizeof(uint64_t));
    uint64_t* src = a.data();
    uint64_t* dst = scratch.get();
    for (int d = 0; d < 4; ++d) {
        uint32_t* c = &count[d << 16];
        if (std::find(c, c + (1 << 16), n) != c + (1 << 16)) continue;
        uint32_t sum = 0;
        for (int v = 0; v < (1 << 16); ++v) std::swap(c[v], sum), sum += c[v];
        for (size_t i = 0; i < n; ++i) {
            uint64_t x = src[i];
            dst[c[(x >> (16 * d)) & 0xFFFF]++] = x;
        }
        std::swap(src, dst);
    }
    if (src != a.data()) std::memcpy(a.data(), src, n * sizeof(uint64_t));
}

// Splits chunks of text into lines and hands each to a list as one word.
class LineLoader {
public:
    LineLoader(TStringList& list, size_t expectedLines) : list_(list) {
        list_.words_.reserve(expectedLines);
        AdviseHugePages(list_.words_.data(), expectedLines * sizeof(uint64_t));
    }

    void Feed(const char* p, size_t n) {
        size_t i = 0;
        if (pendingCR_) {
            pendingCR_ = false;
            if (n > 0 && p[0] == '\n') i = 1;
        }
        if (carrying_) {
            size_t j = i;
            while (j < n && !IsLineEnd(p[j])) ++j;
            carry_.append(p + i, j - i);
            if (j == n) return;
            Add(carry_);
            carry_.clear();
            carrying_ = false;
            i = SkipEnd(p, n, j);
        }
        auto& words = list_.words_;
        while (i < n) {
            size_t start = i;
            uint64_t w = 0;
            unsigned k = 0;
            bool digits = true;
            for (; i < n; ++i) {
                unsigned char c = static_cast<unsigned char>(p[i]);
                unsigned d = c - '0';
                if (d <= 9) {
                    if (k < 15) w |= uint64_t{d + 1} << (56 - 4 * k);
                    ++k;
                    continue;
                }
                if (IsLineEnd(c)) break;
                digits = false;
            }
            if (i == n) {
                carry_.assign(p + start, n - start);
                carrying_ = true;
                return;
            }
            if (digits && k <= 15) {
                words.push_back(w);
            } else {
                Add(std::string_view(p + start, i - start));
            }
            i = SkipEnd(p, n, i);
        }
    }

    // The last line, if it has no line end.
    void Finish() {
        if (carrying_) Add(carry_);
        carrying_ = false;
    }

private:
    void Add(std::string_view line) { list_.words_.push_back(list_.Store(line)); }

    size_t SkipEnd(const char* p, size_t n, size_t i) {
        if (p[i] != '\r') return i + 1;
        if (i + 1 < n) return p[i + 1] == '\n' ? i + 2 : i + 1;
        pendingCR_ = true;
        return i + 1;
    }

    TStringList& list_;
    std::string carry_;
    bool carrying_ = false;
    bool pendingCR_ = false;
};

void TStringList::Assign(const NumberText& text) {
    TStringList fresh(collation_);
    fresh.sorted_ = sorted_;
    fresh.words_.reserve(text.lines.size());
    for (const Span& s : text.lines) fresh.words_.push_back(fresh.Store(text.text.View(s.offset, s.length)));
    CheckCount(fresh.words_.size());
    if (sorted_) fresh.MergeSorted(std::exchange(fresh.words_, {}));
    *this = std::move(fresh);
}

void TStringList::LoadFromFile(const std::string& path) {
    // Non-blocking so that a FIFO cannot hang the open; only regular files
    // are read, so /dev/zero cannot fill memory either.
    int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) throw EFOpenError(path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(path);

    // The head holds at least what the UTF-16 test looks at.
    const size_t bufferSize = std::max<size_t>(chunkSize, size_t{1} << 16);
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    auto readSome = [&](char* into, size_t want) {
        for (;;) {
            ssize_t n = Sys().read(fd, into, want);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) throw EFOpenError(path);
        }
    };
    try {
        size_t got = 0;
        for (size_t n = 1; got < bufferSize && n > 0; got += n) n = readSome(buffer.get() + got, bufferSize - got);
        std::string_view head(buffer.get(), got);
        if (LooksLikeUtf16(head)) {
            // Rare: decode the whole file, then split it.
            Buffer raw(static_cast<size_t>(st.st_size) + bufferSize);
            raw.Append(head);
            for (size_t n; (n = readSome(buffer.get(), bufferSize)) > 0;) raw.Append({buffer.get(), n});
            Assign(ParseNumberText(std::move(raw), collation_->Settings().codePage));
            return;
        }
        TStringList fresh(collation_);
        fresh.sorted_ = sorted_;
        LineLoader loader(fresh, static_cast<size_t>(st.st_size) / 8 + 16);
        auto feed = [&](const char* p, size_t n) {
            for (size_t at = 0; at < n; at += chunkSize) loader.Feed(p + at, std::min(chunkSize, n - at));
        };
        size_t skip = head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        feed(buffer.get() + skip, got - skip);
        while ((got = readSome(buffer.get(), bufferSize)) > 0) feed(buffer.get(), got);
        loader.Finish();
        CheckCount(fresh.words_.size());
        if (sorted_) fresh.MergeSorted(std::exchange(fresh.words_, {}));
        *this = std::move(fresh);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
}

}  // namespace velmora
