#include "core/list/StringList.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/base/Errors.h"
#include "core/list/EntryOrder.h"
#include "core/list/ListIndex.h"
#include "core/list/SortedBuild.h"

namespace velmora {

TStringList::TStringList(std::shared_ptr<const Collation> collation)
    : collation_(std::move(collation)), store_(collation_->PackedKinds()) {}
TStringList::~TStringList() = default;
TStringList::TStringList(TStringList&&) noexcept = default;
TStringList& TStringList::operator=(TStringList&&) noexcept = default;

uint64_t TStringList::Generation::Next() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void TStringList::Changed() {
    index_.reset();
    generation_.value = Generation::Next();
}

void TStringList::LeaveListRoom() {
    if (index_ && index_->InListRoom()) {
        index_->GiveBackWords(store_);
        Changed();
    }
}

void TStringList::CheckReadable() const {
    if (index_ && index_->InListRoom())
        throw std::logic_error("the entries of a list indexed in its own room read");
}

void TStringList::MergeSorted(std::vector<uint64_t> added) {
    store_.Words() =
        SortedBuild(store_, *collation_).Merge(std::move(store_.Words()), std::move(added));
}

void TStringList::MergeSorted(std::vector<uint64_t> packed, TextsToRank texts,
                              std::vector<uint64_t> letters) {
    store_.Words() = SortedBuild(store_, *collation_)
                         .Merge(std::move(store_.Words()), std::move(packed), std::move(texts),
                                std::move(letters));
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    LeaveListRoom();
    sorted_ = sorted;
    // Texts kept from now on are named by their places as they are ranked.
    if (sorted_ && store_.TextBytes() == 0) store_.MarkLengths();
    if (sorted_ && store_.Count() > 0) {
        MergeSorted(std::exchange(store_.Words(), {}));
        Changed();
    }
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
    return collation_->Compare(a, b);
}

bool TStringList::Find(std::string_view entry, int& index) const {
    CheckReadable();
    return FindSorted(store_, *collation_, entry, index);
}

int TStringList::Add(std::string_view entry) {
    LeaveListRoom();
    std::vector<uint64_t>& words = store_.Words();
    CheckEntryCount(words.size() + 1);
    if (!sorted_) {
        store_.Append(entry);
        Changed();
        return Count() - 1;
    }
    int index;
    if (Find(entry, index)) return index;
    uint64_t w = store_.Keep(entry);
    words.insert(words.begin() + index, w);
    Changed();
    return index;
}

void TStringList::AddStrings(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    LeaveListRoom();
    std::vector<uint64_t>& words = store_.Words();
    CheckEntryCount(words.size() + lines.size());
    std::vector<uint64_t> added;
    added.reserve(lines.size());
    for (const auto& l : lines) added.push_back(store_.Keep(l));
    if (sorted_) {
        MergeSorted(std::move(added));
    } else {
        words.insert(words.end(), added.begin(), added.end());
    }
    Changed();
}

void TStringList::AddStrings(const TStringList& source) {
    std::vector<std::string> lines;
    lines.reserve(source.store_.Count());
    for (int i = 0; i < source.Count(); ++i) lines.push_back(source.Strings(i));
    AddStrings(lines);
}

void TStringList::Reserve(int count) {
    // An index in the list's own room points into the words it may move.
    LeaveListRoom();
    index_.reset();
    store_.ReserveWords(static_cast<size_t>(std::max(count, 0)));
}

void TStringList::AppendFrom(const TStringList& source, int index) {
    source.CheckReadable();
    LeaveListRoom();
    store_.AppendFrom(source.store_, source.store_.Words()[index]);
    Changed();
}

void TStringList::Clear() {
    store_.Clear();
    encoding_.reset();
    escapedLines_ = 0;
    Changed();
}

std::string TStringList::Strings(int index) const {
    CheckReadable();
    if (index < 0 || index >= Count()) throw EStringListError(index);
    return store_.EntryOf(store_.Words()[index]);
}

std::string_view TStringList::View(int index, std::string& digits) const {
    CheckReadable();
    if (index < 0 || index >= Count()) throw EStringListError(index);
    return store_.ViewOf(store_.Words()[index], digits);
}

void TStringList::FetchAhead(int index) const {
    if (index < 0 || index >= Count() || (index_ && index_->InListRoom())) return;
    uint64_t w = store_.Words()[index];
    if (!EntryStore::IsPacked(w)) store_.FetchText(w);
}

int TStringList::PackedLength(int index) const {
    CheckReadable();
    if (index < 0 || index >= Count()) throw EStringListError(index);
    uint64_t w = store_.Words()[index];
    bool digits = EntryStore::IsPacked(w) && packed::IsDigits(w);
    return digits ? static_cast<int>(packed::Length(w)) : -1;
}

int TStringList::IndexOf(std::string_view entry) const {
    if (sorted_) {
        int index;
        return Find(entry, index) ? index : -1;
    }
    const std::vector<uint64_t>& words = store_.Words();
    if (words.empty()) return -1;
    PrepareLookup();
    uint64_t w;
    if (!store_.Pack(entry, w)) return index_->FirstTextEntry(store_, entry);
    // Absent ones, most of those asked, without a walk through the list.
    if (!index_->HasPacked(w)) return -1;
    auto same = [w = packed::Canonical(w)](uint64_t v) {
        return EntryStore::IsPacked(v) && packed::Canonical(v) == w;
    };
    return static_cast<int>(std::find_if(words.begin(), words.end(), same) - words.begin());
}

void TStringList::PrepareLookup() const {
    if (!index_) index_ = std::make_unique<ListIndex>(store_, *collation_);
}

void TStringList::PrepareLookupInPlace() {
    if (index_) return;
    if (sorted_) return PrepareLookup();  // a sorted list keeps its order
    Changed();                            // its order changes
    try {
        index_ = std::make_unique<ListIndex>(store_, *collation_, ListIndex::ListRoom{});
    } catch (...) {
        // Its words may be the index's own by now, which read as nothing.
        store_.Clear();
        throw;
    }
}

void TStringList::NoteFinds() const {
    PrepareLookup();
    index_->RecordFinds();
}

TStringList TStringList::NotFoundIn(std::vector<uint64_t>* room) const {
    PrepareLookup();
    TStringList gone(collation_);
    gone.AssignWords(*this, index_->NotFound(room));
    return gone;
}

TStringList TStringList::NotFound() const { return NotFoundIn(nullptr); }

TStringList TStringList::TakeNotFound() {
    TStringList gone = NotFoundIn(&store_.Words());
    store_.Clear();
    Changed();
    return gone;
}

size_t PositionSet::Count() const {
    size_t count = 0;
    for (uint64_t bits : bits_) count += std::popcount(bits);
    return count;
}

void TStringList::AssignWords(const TStringList& source, std::vector<uint64_t> words) {
    std::optional<TextEncoding> encoding = source.encoding_;  // `source` may be this list
    store_.SelectFrom(source.store_, std::move(words));
    encoding_ = std::move(encoding);
    Changed();
}

void TStringList::TakeSelected(TStringList& source, const PositionSet& positions) {
    source.CheckReadable();
    std::vector<uint64_t> words = std::move(source.store_.Words());
    // Each kept word moves down to where one already read stood.
    size_t count = 0;
    positions.ForEach([&](size_t at) { words[count++] = words[at]; });
    words.resize(count);
    AssignWords(source, std::move(words));
    if (&source != this) {
        source.store_.Clear();
        source.Changed();
    }
}

void TStringList::AssignSelected(const TStringList& source, const PositionSet& positions,
                                 std::vector<uint64_t> room) {
    source.CheckReadable();
    std::vector<uint64_t> words = std::move(room);
    words.clear();
    ReserveHuge(words,
                positions.Count());  // filled, not zeroed first: fresh memory costs most here
    const std::vector<uint64_t>& from = source.store_.Words();
    positions.ForEach([&](size_t at) { words.push_back(from[at]); });
    AssignWords(source, std::move(words));
}

bool TStringList::Contains(const TStringList& source, int index) const {
    source.CheckReadable();
    PrepareLookup();
    uint64_t w = source.store_.Words().at(index);
    // A packed entry equals only the same word: no other text folds to
    // ASCII digits alone, or to '+' and digits, and a store packs every such
    // entry that it can. Lists of one rule pack alike.
    if (source.store_.PackedKinds() != store_.PackedKinds())
        throw std::logic_error("lists of different rules compared");
    if (EntryStore::IsPacked(w)) return index_->HasPacked(w, true);
    return index_->HasText(store_, source.store_, source.generation_.value, index);
}

void TStringList::Assign(const NumberText& text) {
    TStringList fresh(collation_);
    fresh.sorted_ = sorted_;
    fresh.store_ = StoreLines(text, collation_->PackedKinds(), sorted_);
    CheckEntryCount(fresh.store_.Count());
    if (sorted_) fresh.MergeSorted(std::exchange(fresh.store_.Words(), {}));
    fresh.encoding_ = text.encoding;
    fresh.escapedLines_ = text.escapedLines;
    *this = std::move(fresh);
}

void TStringList::LoadFromFile(const std::string& path) {
    EntriesRead read =
        ReadEntries(path, collation_->Settings(), sorted_, collation_->PackedKinds());
    TStringList fresh(collation_);
    fresh.sorted_ = sorted_;
    fresh.store_ = std::move(read.store);
    CheckEntryCount(fresh.store_.Count() + read.texts.Count() + read.letters.size());
    // What the reading took and left goes back before a sort's peak.
    ReleaseFreedMemory();
    try {
        if (sorted_)
            fresh.MergeSorted(std::exchange(fresh.store_.Words(), {}), std::move(read.texts),
                              std::move(read.letters));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    fresh.encoding_ = std::move(read.encoding);
    fresh.escapedLines_ = read.escapedLines;
    *this = std::move(fresh);
}

}  // namespace velmora
