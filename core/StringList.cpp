#include "core/StringList.h"

#include <xxhash.h>

#include <algorithm>
#include <climits>
#include <new>

#include "core/Errors.h"

namespace velmora {

// Open-addressing hash of the folded texts: position + 1 per slot, 0 empty.
// Holds the first position of each distinct entry.
class TStringList::Index {
public:
    explicit Index(const TStringList& list) {
        size_t n = list.entries_.size();
        size_t capacity = 16;
        while (capacity < n + n / 2 + n / 8) capacity <<= 1;
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
        for (size_t i = 0; i < n; ++i) {
            std::string_view v = list.View(list.entries_[i]);
            bool digits = list.entries_[i].key == kDigits;
            std::string folded = digits ? std::string() : list.Rule().Folded(v);
            std::string_view f = digits ? v : std::string_view(folded);
            uint64_t h = XXH3_64bits(f.data(), f.size());
            size_t slot = Probe(list, f, digits, h);
            if (slots_[slot] == 0) slots_[slot] = static_cast<uint32_t>(i + 1);
        }
    }

    int Lookup(const TStringList& list, std::string_view entry) const {
        bool digits = IsDigitsOnly(entry);
        std::string folded = digits ? std::string() : list.Rule().Folded(entry);
        std::string_view f = digits ? entry : std::string_view(folded);
        size_t slot = Probe(list, f, digits, XXH3_64bits(f.data(), f.size()));
        return static_cast<int>(slots_[slot]) - 1;
    }

private:
    // The slot holding an entry equal to `folded`, or the empty one where it
    // would go. Digits-only and other entries are never equal: no other text
    // folds to ASCII digits alone.
    size_t Probe(const TStringList& list, std::string_view folded, bool digits,
                 uint64_t hash) const {
        for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            uint32_t s = slots_[slot];
            if (s == 0) return slot;
            const Entry& e = list.entries_[s - 1];
            bool eDigits = e.key == kDigits;
            if (eDigits != digits) continue;
            std::string_view v = list.View(e);
            if (digits ? v == folded : list.Rule().Folded(v) == folded) return slot;
        }
    }

    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
};

TStringList::TStringList(std::shared_ptr<const Collation> collation)
    : collation_(std::move(collation)) {}

TStringList::~TStringList() = default;
TStringList::TStringList(TStringList&&) noexcept = default;
TStringList& TStringList::operator=(TStringList&&) noexcept = default;

void TStringList::Changed() { index_.reset(); }

TStringList::Entry TStringList::MakeEntry(uint64_t offset, uint32_t length) const {
    Entry e{offset, length, kUnkeyed};
    if (IsDigitsOnly(View(e))) e.key = kDigits;
    return e;
}

TStringList::Entry TStringList::AppendText(std::string_view entry) {
    if (entry.size() > UINT32_MAX) throw EOutOfMemory();
    uint64_t offset = tail_.Size() | kTail;
    tail_.Append(entry);
    return MakeEntry(offset, static_cast<uint32_t>(entry.size()));
}

void TStringList::CheckCount(size_t n) const {
    if (n > static_cast<size_t>(INT_MAX)) throw EOutOfMemory();
}

const SortKey& TStringList::KeyOf(Entry& e) const {
    if (e.key == kUnkeyed) {
        keys_.push_back(collation_->MakeKey(View(e)));
        e.key = static_cast<int32_t>(keys_.size() - 1);
    }
    return keys_[e.key];
}

int TStringList::CompareWith(Entry& e, std::string_view s, const SortKey* sKey) const {
    if (e.key == kDigits && sKey == nullptr) return CompareDigits(View(e), s);
    SortKey tmp;
    const SortKey* k;
    if (e.key == kDigits) {
        tmp = collation_->MakeKey(View(e));
        k = &tmp;
    } else {
        k = &KeyOf(e);
    }
    SortKey sTmp;
    if (sKey == nullptr) {
        sTmp = collation_->MakeKey(s);
        sKey = &sTmp;
    }
    return CompareKeys(*k, *sKey);
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
    return collation_->Compare(a, b);
}

bool TStringList::Find(std::string_view entry, int& index) const {
    SortKey key;
    const SortKey* sKey = nullptr;
    if (!IsDigitsOnly(entry)) {
        key = collation_->MakeKey(entry);
        sKey = &key;
    }
    int l = 0, h = Count() - 1;
    bool found = false;
    while (l <= h) {
        int i = static_cast<int>((static_cast<unsigned>(l) + static_cast<unsigned>(h)) >> 1);
        int c = CompareWith(entries_[i], entry, sKey);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                found = true;
                l = i;
            }
        }
    }
    index = l;
    return found;
}

int TStringList::Add(std::string_view entry) {
    CheckCount(entries_.size() + 1);
    if (!sorted_) {
        entries_.push_back(AppendText(entry));
        Changed();
        return Count() - 1;
    }
    int index;
    if (Find(entry, index)) return index;
    Entry e = AppendText(entry);
    entries_.insert(entries_.begin() + index, e);
    Changed();
    return index;
}

void TStringList::AddStrings(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    CheckCount(entries_.size() + lines.size());
    size_t total = tail_.Size();
    for (const auto& l : lines) total += l.size();
    tail_.Reserve(total);
    std::vector<Entry> added;
    added.reserve(lines.size());
    for (const auto& l : lines) added.push_back(AppendText(l));
    if (sorted_) {
        MergeSorted(std::move(added));
    } else {
        entries_.insert(entries_.end(), added.begin(), added.end());
    }
    Changed();
}

void TStringList::AddStrings(const TStringList& source) {
    std::vector<std::string> lines;
    lines.reserve(source.entries_.size());
    for (const Entry& e : source.entries_) lines.emplace_back(source.View(e));
    AddStrings(lines);
}

void TStringList::MergeSorted(std::vector<Entry> added) {
    std::vector<Entry> digits, others;
    for (const Entry& e : added) (e.key == kDigits ? digits : others).push_back(e);
    added.clear();
    added.shrink_to_fit();

    auto byBytes = [&](const Entry& a, const Entry& b) { return View(a) < View(b); };
    std::sort(digits.begin(), digits.end(), byBytes);
    digits.erase(std::unique(digits.begin(), digits.end(),
                             [&](const Entry& a, const Entry& b) { return View(a) == View(b); }),
                 digits.end());

    for (Entry& e : others) KeyOf(e);
    std::stable_sort(others.begin(), others.end(), [&](const Entry& a, const Entry& b) {
        return keys_[a.key].bytes < keys_[b.key].bytes;
    });
    others.erase(std::unique(others.begin(), others.end(),
                             [&](const Entry& a, const Entry& b) {
                                 return keys_[a.key].bytes == keys_[b.key].bytes;
                             }),
                 others.end());

    // Merges two ascending runs; on equal entries the one from `first` stays.
    auto merge = [&](std::vector<Entry>& first, std::vector<Entry>& second) {
        std::vector<Entry> out;
        out.reserve(first.size() + second.size());
        SortKey keyA, keyB;
        // Keyed by the entry's place and length: an empty entry shares its
        // offset with the next one.
        std::pair<uint64_t, uint32_t> cachedA{UINT64_MAX, 0}, cachedB{UINT64_MAX, 0};
        size_t i = 0, j = 0;
        while (i < first.size() && j < second.size()) {
            Entry& a = first[i];
            Entry& b = second[j];
            int c;
            if (a.key == kDigits && b.key == kDigits) {
                c = CompareDigits(View(a), View(b));
            } else {
                if (a.key == kDigits && cachedA != std::pair{a.offset, a.length}) {
                    keyA = collation_->MakeKey(View(a));
                    cachedA = {a.offset, a.length};
                }
                if (b.key == kDigits && cachedB != std::pair{b.offset, b.length}) {
                    keyB = collation_->MakeKey(View(b));
                    cachedB = {b.offset, b.length};
                }
                const SortKey& ka = a.key == kDigits ? keyA : KeyOf(a);
                const SortKey& kb = b.key == kDigits ? keyB : KeyOf(b);
                c = CompareKeys(ka, kb);
            }
            if (c <= 0) {
                out.push_back(a);
                ++i;
                if (c == 0) ++j;
            } else {
                out.push_back(b);
                ++j;
            }
        }
        out.insert(out.end(), first.begin() + i, first.end());
        out.insert(out.end(), second.begin() + j, second.end());
        return out;
    };

    std::vector<Entry> fresh = others.empty() ? std::move(digits)
                               : digits.empty() ? std::move(others)
                                                : merge(digits, others);
    entries_ = entries_.empty() ? std::move(fresh) : merge(entries_, fresh);
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    sorted_ = sorted;
    if (sorted_ && !entries_.empty()) {
        std::vector<Entry> present = std::move(entries_);
        entries_.clear();
        MergeSorted(std::move(present));
        Changed();
    }
}

void TStringList::Clear() {
    entries_ = {};
    keys_ = {};
    text_.Clear();
    tail_.Clear();
    Changed();
}

std::string_view TStringList::Strings(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError(index);
    return View(entries_[index]);
}

int TStringList::IndexOf(std::string_view entry) const {
    if (sorted_) {
        int index;
        return Find(entry, index) ? index : -1;
    }
    if (entries_.empty()) return -1;
    if (!index_) index_ = std::make_unique<Index>(*this);
    return index_->Lookup(*this, entry);
}

void TStringList::Assign(NumberText text) {
    CheckCount(text.lines.size());
    Clear();
    text_ = std::move(text.text);
    std::vector<Entry> entries;
    entries.reserve(text.lines.size());
    for (const Span& s : text.lines) entries.push_back(MakeEntry(s.offset, s.length));
    text.lines = {};
    if (sorted_) {
        MergeSorted(std::move(entries));
    } else {
        entries_ = std::move(entries);
    }
    Changed();
}

void TStringList::LoadFromFile(const std::string& path) {
    Buffer raw = ReadWholeFile(path);
    try {
        Assign(ParseNumberText(std::move(raw), collation_->Settings().codePage));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

Buffer TStringList::Text() const {
    uint64_t total = 0;
    for (const Entry& e : entries_) total += e.length + 2;
    Buffer out(total);
    char* p = out.Data();
    for (const Entry& e : entries_) {
        std::string_view v = View(e);
        if (!v.empty()) std::memcpy(p, v.data(), v.size());
        p += v.size();
        *p++ = '\r';
        *p++ = '\n';
    }
    out.SetSize(total);
    return out;
}

void TStringList::SaveToFile(const std::string& path) const {
    Buffer text = Text();
    ReplaceFile(path, text.View(0, text.Size()));
}

void TStringList::SaveToDescriptor(int fd) const {
    Buffer text = Text();
    WriteAll(fd, text.View(0, text.Size()));
}

}  // namespace velmora
