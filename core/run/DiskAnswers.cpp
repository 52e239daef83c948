/*
 * Turns the comparison's per-partition lists into answer files, either streamed straight to an
 * open descriptor or held in temporary partition files until an encoding can be chosen.
 * WithOutputs has to surround the other calls, because it sets the descriptor they write to.
 * Inside it, Write takes the partitions one after another, and WriteWaiting then finishes each
 * answer once. The Answer carries the state between these calls: the descriptor, the waiting
 * entries, the mask of encodings still possible and the names of the parts written.
 */
#include "core/run/DiskAnswers.h"

#include <string>

#include "core/run/Answers.h"
#include "core/text/TextFile.h"

namespace velmora::disk {
namespace {

// The encodings WritableEncoding tries, in its order.
std::vector<TextEncoding> Candidates(const TextEncoding& wanted) {
    return {wanted, TextEncoding::Utf8(true), TextEncoding{TextEncoding::Form::Utf16LE, true, {}}};
}

// Bit k is set where WritableEncoding gives candidate k back under its own name, meaning that this
// list needs no other encoding.
int CarriedBy(const TStringList& list, const TextEncoding& wanted) {
    int mask = 0;
    std::vector<TextEncoding> candidates = Candidates(wanted);
    for (size_t k = 0; k < candidates.size(); ++k)
        if (list.WritableEncoding(candidates[k]).Name() == candidates[k].Name()) mask |= 1 << k;
    return mask;
}

}  // namespace

bool CarriesAll(const InputRead& read, const TextEncoding& wanted) {
    using Form = TextEncoding::Form;
    auto wide = [](const TextEncoding& e) {
        return e.form == Form::Utf16LE || e.form == Form::Utf16BE;
    };
    const TextEncoding& e = read.encoding;
    if (read.escapedLines != 0 || e.lineByLine) return false;
    // Two UTF-16 forms may differ in byte order and still carry the same entries.
    if (wide(e) && wide(wanted)) return true;
    return e.form == wanted.form && (e.form == Form::Utf8 || e.codePage == wanted.codePage);
}

namespace {

void Put(Answer& answer, std::string_view bytes) { WriteAll(answer.fd, bytes); }

// The byte-order mark `encoding` begins a file with, where it has one.
void PutMark(Answer& answer, const TextEncoding& encoding) {
    EntryEncoder encoder(encoding);
    if (!encoder.Mark().empty()) Put(answer, encoder.Mark());
}

void Open(const std::vector<Answer*>& answers, size_t k, const std::function<void()>& body);

}  // namespace

void Write(Answer& answer, const TStringList& list, int p) {
    if (!answer.target) return;
    if (!answer.waits) {
        list.WriteEntries([&](std::string_view bytes) { Put(answer, bytes); }, answer.encoding);
        return;
    }
    // A bit survives only if every partition keeps it: 0b111 and then 0b110 leave 0b110, so
    // WriteWaiting passes over the wanted encoding and takes candidate 1.
    if (!answer.settled) answer.carried &= CarriedBy(list, answer.encoding);
    std::string digits;
    for (int i = 0; i < list.Count(); ++i) answer.waiting->Append(p, list.View(i, digits));
}

namespace {

// As WriteAnswer writes a split: consecutive parts of at most `split` lines,
// one empty part for no entry.
void WriteParts(Answer& answer, bool none) {
    const int split = answer.target->split;
    TStringList part(Collation::FromEnvironment());
    auto save = [&] {
        answer.files.push_back(
            PartName(answer.target->path, static_cast<int>(answer.files.size()) + 1));
        part.SaveToFile(answer.files.back(), answer.encoding);
        part.Clear();
    };
    // `part` lives across partitions, so a part may join the end of one with the start of the
    // next; only reaching `split` lines closes it.
    for (int p = 0; !none && p < answer.waiting->Count(); ++p) {
        TStringList entries(Collation::FromEnvironment());
        entries.AssignStore(answer.waiting->Take(p, false), answer.encoding);
        for (int i = 0; i < entries.Count(); ++i) {
            part.AppendFrom(entries, i);
            if (part.Count() == split) save();
        }
    }
    // The remainder makes a shorter last part. With a split of 100, 200 entries give two parts and
    // no empty third, while no entries at all give one empty part.
    if (part.Count() > 0 || answer.files.empty()) save();
}

}  // namespace

void WriteWaiting(Answer& answer, bool none) {
    if (!answer.target) return;
    if (!answer.waits) {
        if (!none) return;
        TakeBackWritten(answer.fd);
        // The mark went out before the entries, so it is written again once they are taken back.
        PutMark(answer, answer.encoding);
        return;
    }
    TextEncoding chosen = answer.encoding;
    // No entry: the encoding wanted, as WritableEncoding gives for none.
    if (!answer.settled && !none) {
        std::vector<TextEncoding> candidates = Candidates(answer.encoding);
        chosen = TextEncoding::Utf8(true);
        // The lowest bit left wins, which keeps the candidates' order of preference.
        for (size_t k = 0; k < candidates.size(); ++k)
            if (answer.carried & (1 << k)) {
                chosen = candidates[k];
                break;
            }
    }
    answer.encoding = chosen;
    if (answer.target->split > 0) return WriteParts(answer, none);
    PutMark(answer, chosen);
    for (int p = 0; !none && p < answer.waiting->Count(); ++p) {
        TStringList part(Collation::FromEnvironment());
        part.AssignStore(answer.waiting->Take(p, false), chosen);
        part.WriteEntries([&](std::string_view bytes) { Put(answer, bytes); }, chosen);
    }
}

void WithOutputs(const std::vector<Answer*>& answers, const std::function<void()>& body) {
    Open(answers, 0, body);
}

namespace {

// Recursion nests the ReplaceFile calls, so `body` runs innermost, with every descriptor open at
// once.
void Open(const std::vector<Answer*>& answers, size_t k, const std::function<void()>& body) {
    if (k == answers.size()) return body();
    Answer& answer = *answers[k];
    if (!answer.target) return Open(answers, k + 1, body);
    auto inside = [&](int fd) {
        answer.fd = fd;
        // A waiting answer gets its mark from WriteWaiting, since its encoding may still change.
        if (!answer.waits) PutMark(answer, answer.encoding);
        Open(answers, k + 1, body);
    };
    // Parts are written whole at the end, each replaced once complete.
    if (answer.target->split > 0) return Open(answers, k + 1, body);
    if (answer.target->fd >= 0) return inside(answer.target->fd);
    ReplaceFile(answer.target->path, inside);
}

}  // namespace

}  // namespace velmora::disk
