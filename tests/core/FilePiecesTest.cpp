// A large file is read in pieces cut at line ends, one on each core, and
// joined: wherever the cuts fall (inside a CR LF, inside a character, in a
// long line, in the first line), in one piece, two or eight, the list is the
// one the whole text split at once gives, in the same order and encoding;
// UTF-16 too, its line ends in its 16-bit units.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/base/CorePool.h"
#include "core/list/EntryReader.h"
#include "core/list/EntryStore.h"
#include "core/list/StringList.h"
#include "core/text/TextFile.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::string_literals;

// The settings a test changes, back as they were when it ends.
class FilePiecesTest : public ::testing::Test {
  protected:
    void TearDown() override {
        SetPieceSize(uint64_t{8} << 20);
        SetLoadChunkSize(size_t{1} << 20);
        SetPlaceLimit(uint64_t{1} << 32);
    }
    test::TempDir dir_;
};

const LocaleSettings kUtf8{"UTF-8", ""};
const LocaleSettings kChinese{"UTF-8", "zh_CN", "windows-936"};

// Texts in every line-end style, empty lines and a NUL, IDs with X,
// Chinese in UTF-8, a line longer than a piece, and a last line without an
// end.
std::string MixedUtf8() {
    return "13800138000\r\n号码甲\r\n11010519491231002X\n\nabc@Example.com\r"
           "139\r\n\r\n张三\n李四\r\r"s +
           std::string(300, 'L') + "\r\n" + "+8613912345678\0ÉCOLE\r\n"s + "王五\r\n15012345678\n" +
           "末行没有行尾";
}

// The same in GBK, whose two-byte characters a cut must not split either.
std::string MixedGbk() {
    return "\xD5\xC5\xC8\xFD\r\n13800138000\r\n\xC0\xEE\xCB\xC4\n\r\n\xCD\xF5\xCE\xE5\r"
           "\xD6\xD0\xCE\xC4\xC3\xFB\xD7\xD6\r\n" +
           std::string(200, 'G') + "\n\xBA\xC5\xC2\xEB\r\n139";
}

// Mostly UTF-8 with GBK lines here and there: more in all than a first
// reading as UTF-8 takes, though few in each piece, so the file is weighed
// again as a whole would be.
std::string SprinkledGbk() {
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += (i % 2 ? "号" + std::to_string(i) : "\xD5\xC5" + std::to_string(i)) + "\r\n";
    return s;
}

// The same with Latin-1 lines under a one-byte code page, where the ill-formed
// lines alone, not each line's weight, decide whether a reading as UTF-8
// stands: more than it takes in all, though few in each piece.
std::string SprinkledLatin1() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += (i % 2 ? "\xC3\xA9" : "\xE9") + std::to_string(i) + "\r\n";
    return s;
}
const LocaleSettings kWestern{"UTF-8", "de_DE", "windows-1252"};

// The whole text's lines, as one decode of all of it gives them.
std::vector<std::string> LinesOf(const NumberText& text) {
    std::vector<std::string> lines;
    for (const Span& line : text.lines)
        lines.emplace_back(text.text.View(line.offset, line.length));
    return lines;
}

size_t LongestLine(const NumberText& text) {
    size_t longest = 0;
    for (const Span& line : text.lines) longest = std::max<size_t>(longest, line.length);
    return longest;
}

// What a reading in batches of `bytes` handed over: the entries after the
// last restart, how often it restarted, and the most one batch held.
struct Batched {
    FileReadAs as;
    std::vector<std::string> entries;
    int restarts = 0;
    size_t largest = 0;
};

Batched ReadInBatches(const std::string& path, const LocaleSettings& locale, uint64_t bytes) {
    Batched got;
    EntryBatches batches{bytes,
                         [&] {
                             got.entries.clear();
                             ++got.restarts;
                         },
                         [&](EntriesRead& batch) {
                             size_t held = 0;
                             for (uint64_t w : batch.store.Words()) {
                                 got.entries.push_back(batch.store.EntryOf(w));
                                 held += got.entries.back().size() + 1;
                             }
                             got.largest = std::max(got.largest, held);
                         }};
    got.as = ReadEntriesInBatches(path, locale, packed::Packing::kDigitsOnly, batches);
    return got;
}

// A batch holds a piece for each core, each about its share of the bytes
// and at most a line more.
uint64_t MostInABatch(uint64_t bytes, size_t longest) {
    return 2 * (bytes + static_cast<uint64_t>(CoreCount()) * (longest + 2));
}

TEST_F(FilePiecesTest, EveryCutGivesTheWholeFilesList) {
    struct File {
        const char* what;
        std::string body;
        LocaleSettings locale;
    } files[] = {
        {"mixed UTF-8", MixedUtf8(), kUtf8},
        {"marked UTF-8", "\xEF\xBB\xBF" + MixedUtf8(), kUtf8},
        // A copy cut short inside its last character.
        {"UTF-8 cut short", MixedUtf8() + "\xE5\x8F", kChinese},
        {"GBK", MixedGbk(), kChinese},
        {"UTF-8 with GBK lines", SprinkledGbk(), kChinese},
        {"UTF-8 with Latin-1 lines", SprinkledLatin1(), kWestern},
        {"numbers", "1\r\n22\r\n333\r\n4444\r\n55555\r\n666666\r\n7777777\r\n88888888\r\n", kUtf8},
    };
    for (const File& f : files) {
        auto rule = std::make_shared<const Collation>(f.locale);
        // Each shift moves every cut one byte further into the text.
        for (size_t shift = 0; shift <= 40; ++shift) {
            std::string data = shift == 0 ? f.body : std::string(shift - 1, '9') + "\n" + f.body;
            std::string path = dir_.Write("pieces.txt", data);
            for (bool sorted : {false, true}) {
                TStringList model(rule);
                model.SetSorted(sorted);
                Buffer whole;
                whole.Append(data);
                model.Assign(ParseNumberText(std::move(whole), f.locale));
                // Beyond the place limit, texts are named by their positions.
                for (int pieces : {1, 2, 8, -8}) {
                    std::string label = std::string(f.what) + ", shift " + std::to_string(shift) +
                                        ", " + std::to_string(pieces) + " pieces" +
                                        (sorted ? ", sorted" : "");
                    SetPlaceLimit(pieces < 0 ? 8 : uint64_t{1} << 32);
                    SetPieceSize(1, std::abs(pieces));
                    // Chunks shorter than a piece, so that a piece is fed more than once.
                    SetLoadChunkSize(5);
                    TStringList read(rule);
                    read.SetSorted(sorted);
                    read.LoadFromFile(path);
                    ASSERT_EQ(model.Encoding().Name(), read.Encoding().Name()) << label;
                    EXPECT_EQ(model.EscapedLines(), read.EscapedLines()) << label;
                    ASSERT_EQ(model.Count(), read.Count()) << label;
                    for (int i = 0; i < model.Count(); ++i)
                        ASSERT_EQ(model.Strings(i), read.Strings(i)) << label << ", entry " << i;
                }
            }
        }
    }
}

// A file larger than memory is read a batch at a time: wherever the batches
// cut it, and whichever pass the reading settles on (a reading as UTF-8 given
// up for the code page drops what it handed over), the batches' entries one
// after another are the whole text's lines, and the file reads as the same
// encoding.
TEST_F(FilePiecesTest, BatchesGiveTheWholeFilesEntries) {
    struct File {
        const char* what;
        std::string body;
        LocaleSettings locale;
        bool restarts;  // a first reading as UTF-8 is given up
    } files[] = {
        {"mixed UTF-8", MixedUtf8(), kUtf8, false},
        {"marked UTF-8", "\xEF\xBB\xBF" + MixedUtf8(), kUtf8, false},
        {"UTF-8 cut short", MixedUtf8() + "\xE5\x8F", kChinese, false},
        {"GBK", MixedGbk(), kChinese, true},
        {"UTF-8 with GBK lines", SprinkledGbk(), kChinese, true},
        {"UTF-8 with Latin-1 lines", SprinkledLatin1(), kWestern, true},
        {"UTF-16", "\xFF\xFE" + test::Utf16(u"13800138000\r\n号码\r\n\r\nabc\n", false), kUtf8,
         false},
        {"a mark alone", "\xEF\xBB\xBF", kUtf8, false},
        {"empty", "", kUtf8, false},
        {"one long line", std::string(5000, '7'), kUtf8, false},
    };
    for (const File& f : files) {
        std::string path = dir_.Write("batches.txt", f.body);
        Buffer whole;
        whole.Append(f.body);
        NumberText model = ParseNumberText(std::move(whole), f.locale);
        for (uint64_t bytes : {uint64_t{1}, uint64_t{7}, uint64_t{64}, uint64_t{1} << 20}) {
            std::string label = std::string(f.what) + ", batches of " + std::to_string(bytes);
            SetLoadChunkSize(5);
            Batched read = ReadInBatches(path, f.locale, bytes);
            EXPECT_EQ(model.encoding.Name(), read.as.encoding.Name()) << label;
            EXPECT_EQ(model.escapedLines, read.as.escapedLines) << label;
            if (f.restarts) EXPECT_GE(read.restarts, 2) << label;
            EXPECT_EQ(LinesOf(model), read.entries) << label;
            if (f.body.size() > bytes)
                EXPECT_LE(read.largest, MostInABatch(bytes, LongestLine(model))) << label;
        }
    }
}

// Lines of UTF-16 over several of the reader's reads (of 64 KiB at least,
// what its head takes): with reads of an odd length, their ends fall inside
// units, surrogate pairs and CR LF pairs.
std::u16string ManyUtf16Lines() {
    std::u16string s;
    for (int i = 0; s.size() < 150'000; ++i) {
        for (char c : std::to_string(13800000000 + i)) s += static_cast<char16_t>(c);
        s += u"\r\n\U00020000\x0A0D\r\n上官\n\r" + std::u16string(i % 3, u'\x0D00') + u"\r\n";
    }
    return s;
}

struct Utf16File {
    const char* what;
    const char* mark;
    bool bigEndian;
    std::u16string body;
    std::string tail = "";  // bytes after the units
};

std::vector<Utf16File> Utf16Files() {
    const char* le = "\xFF\xFE";
    const char* be = "\xFE\xFF";
    const std::u16string names = u"13800138000\r\n上官婉儿\r\n王一博\r\n\r\nabc@example.com\r\n";
    // Units holding a line end's byte: 上 (U+4E0A) an LF, 一 (U+4E00) a NUL;
    // U+0A0D is CR LF's bytes in UTF-16LE. 1 and U+0A00 hold a NUL unit's
    // bytes across them, U+0D00 and U+0A00 a CR's or an LF's. U+1000A's low
    // surrogate holds an LF byte.
    const std::u16string lookAlike =
        u"\x0A0D\r\n\x0D0A\n\x0A00\x0D00\r\n1\x0A00"
        u"2\r\n\x0D00\x0A00";
    const std::u16string ends = u"1\r2\n3\0"s + u"4\r\n\r\n5\n\r6\r\r\n7\0"s;
    const std::u16string pairs = u"\U00020000\U0001F600\r\n\U0001000A\U0001000D\r\n\U0001F600";
    // High and low alone, one cut off by a line end, one by a letter, one
    // ending the file.
    const std::u16string lone =
        u"\xD800\r\nab\xD83D\r\n\xDC0A\n\xDE00x\xD83D"
        u"y\xD83D\xD83D\r\n9\xD840";
    return {
        {"names", le, false, names},
        {"names, big endian", be, true, names},
        {"names without a mark", "", false, names},
        {"names without a mark, big endian", "", true, names},
        {"every line end", le, false, ends},
        {"every line end, big endian", be, true, ends},
        {"units with line ends' bytes", le, false, lookAlike},
        {"units with line ends' bytes, big endian", be, true, lookAlike},
        {"surrogate pairs", le, false, pairs},
        {"surrogate pairs, big endian", be, true, pairs},
        {"lone surrogates", le, false, lone},
        {"lone surrogates, big endian", be, true, lone},
        {"an odd last byte", le, false, u"13800138000\r\n张三", "\x88"},
        {"an odd LF byte after a CR", be, true, u"13800138000\r\n张三\r", "\n"},
        {"no last line end", le, false, u"1\r\n22\r\n" + std::u16string(300, u'7')},
        // Where a cut is looked for from a shift on, the CR ends the window
        // read, its LF in the next.
        {"a line longer than a cut's window", le, false,
         std::u16string(4094, u'7') + u"\r\n1234567890"},
        {"a last line longer than a run, an odd last byte", le, false,
         u"1\r\n" + std::u16string(40'000, u'7'), "\x01"},
        {"a mark alone", le, false, u""},
        {"a mark alone, big endian", be, true, u""},
        {"many reads", le, false, ManyUtf16Lines()},
        {"many reads without a mark, big endian, an odd last byte", "", true, ManyUtf16Lines(),
         "\r"},
    };
}

// The file at `path` read whole into a store, and into a sorted list, whose
// texts are set apart as they are read, against the whole decode `model`.
void ExpectReadAsDecoded(const std::string& path, const NumberText& model,
                         const std::shared_ptr<const Collation>& rule, const std::string& label) {
    EntriesRead read = ReadEntries(path, kChinese, false, packed::Packing::kDigitsOnly);
    EXPECT_EQ(model.encoding.Name(), read.encoding.Name()) << label;
    EXPECT_EQ(model.escapedLines, read.escapedLines) << label;
    std::vector<std::string> entries;
    for (uint64_t w : read.store.Words()) entries.push_back(read.store.EntryOf(w));
    ASSERT_EQ(LinesOf(model), entries) << label;
    TStringList sortedModel(rule), sorted(rule);
    sortedModel.SetSorted(true);
    sortedModel.Assign(model);
    sorted.SetSorted(true);
    sorted.LoadFromFile(path);
    EXPECT_EQ(sortedModel.EscapedLines(), sorted.EscapedLines()) << label;
    ASSERT_EQ(sortedModel.Count(), sorted.Count()) << label;
    for (int i = 0; i < sortedModel.Count(); ++i)
        ASSERT_EQ(sortedModel.Strings(i), sorted.Strings(i)) << label << ", entry " << i;
}

// UTF-16 is read in pieces and batches as 8-bit text is, its line ends
// found in its units: wherever the pieces, the batches and the reads cut it,
// the entries, the encoding and the escaped lines are those of the whole
// file decoded at once.
TEST_F(FilePiecesTest, Utf16ReadInPartsIsTheWholeDecode) {
    auto rule = std::make_shared<const Collation>(kChinese);
    for (const Utf16File& f : Utf16Files()) {
        bool many = f.body.size() > 10'000;
        // Each shift moves every cut one unit further into the text.
        for (size_t shift = 0; shift <= (many ? 6 : 12); ++shift) {
            std::u16string units =
                shift == 0 ? f.body : std::u16string(shift - 1, u'9') + u"\n" + f.body;
            std::string data = f.mark + test::Utf16(units, f.bigEndian) + f.tail;
            std::string path = dir_.Write("utf16.txt", data);
            Buffer whole;
            whole.Append(data);
            NumberText model = ParseNumberText(std::move(whole), kChinese);
            std::string what = std::string(f.what) + ", shift " + std::to_string(shift);
            ASSERT_EQ(f.bigEndian ? TextEncoding::Form::Utf16BE : TextEncoding::Form::Utf16LE,
                      model.encoding.form)
                << what;
            // Chunks that cut the kept form's characters, and reads of an
            // odd length, longer than the runs of lines decoded at once.
            for (size_t chunk : {size_t{5}, size_t{100'001}}) {
                SetLoadChunkSize(chunk);
                std::string read = what + ", chunks of " + std::to_string(chunk);
                for (int pieces : {1, 2, 8}) {
                    SetPieceSize(1, pieces);
                    ExpectReadAsDecoded(path, model, rule,
                                        read + ", " + std::to_string(pieces) + " pieces");
                }
                // Batches so small that each line is a piece of its own, but
                // in a long file, where that would take long.
                for (uint64_t bytes : {uint64_t{1}, uint64_t{7}, uint64_t{64}, uint64_t{4096}}) {
                    if (many && bytes < 4096) continue;
                    std::string label = read + ", batches of " + std::to_string(bytes);
                    Batched batched = ReadInBatches(path, kChinese, bytes);
                    EXPECT_EQ(model.encoding.Name(), batched.as.encoding.Name()) << label;
                    EXPECT_EQ(model.escapedLines, batched.as.escapedLines) << label;
                    ASSERT_EQ(LinesOf(model), batched.entries) << label;
                    if (data.size() > bytes)
                        EXPECT_LE(batched.largest, MostInABatch(bytes, LongestLine(model)))
                            << label;
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmora
