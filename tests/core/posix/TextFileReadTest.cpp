// Reading a number file: its line ends, NULs and marks; lines, line ends and
// characters cut by a chunk's end, and lines that change after the first
// megabyte, come out as the whole text split at once does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "core/list/EntryReader.h"
#include "core/list/StringList.h"
#include "core/text/TextFile.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

Lines Split(const std::string& bytes) {
    Buffer b;
    b.Append(bytes);
    NumberText t = ParseNumberText(std::move(b), LocaleSettings{"UTF-8", ""});
    Lines out;
    for (const Span& s : t.lines) out.emplace_back(t.text.View(s.offset, s.length));
    return out;
}

TEST(NumberFile, Reading) {
    struct Case {
        std::string data;
        Lines expected;
    } cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\r\n", {"A"}},
        {"A\r\nB", {"A", "B"}},
        {"A\nB\n", {"A", "B"}},
        {"A\rB", {"A", "B"}},
        {"A\r\n\r\nB", {"A", "", "B"}},
        {"A\n\rB", {"A", "", "B"}},
        {"A\r\rB", {"A", "", "B"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        // A NUL ends a line; nothing after it is lost.
        {"A\0B\r\nC"s, {"A", "B", "C"}},
        {"A\r\n\0B"s, {"A", "", "B"}},
        {"\0A"s, {"", "A"}},
        {"123 \r\n\t\r\n", {"123 ", "\t"}},
        // A UTF-8 byte-order mark is not part of the first entry.
        {"\xEF\xBB\xBF"
         "138\r\n139",
         {"138", "139"}},
        {"138\xEF\xBB\xBF", {"138\xEF\xBB\xBF"}},
        // UTF-16, by its mark or by its zero bytes.
        {"\xFF\xFE"
         "1\0002\0\r\0\n\0003\0"s,
         {"12", "3"}},
        {"\xFE\xFF\0001\0002\0\n\0003"s, {"12", "3"}},
        {"1\0002\0\r\0\n\0003\0\r\0\n\0"s, {"12", "3"}},
        {"\0001\0002\0\n\0003"s, {"12", "3"}},
        {"\xFF\xFE-N\r\0\n\0"s, {"中"}},
    };
    test::TempDir dir;
    auto rule = std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""});
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Split(c.data)) << testing::PrintToString(c.data);
        TStringList list(rule);
        list.LoadFromFile(dir.Write("case.txt", c.data));
        Lines loaded;
        for (int i = 0; i < list.Count(); ++i) loaded.push_back(list.Strings(i));
        EXPECT_EQ(c.expected, loaded) << "loaded: " << testing::PrintToString(c.data);
    }
}

// Files are read in 1 MiB chunks: lines and CR LF pairs cut by a chunk's end
// must come out as whole lines.
TEST(NumberFile, LinesAcrossChunks) {
    const size_t kChunk = size_t{1} << 20;
    std::mt19937 rng(5);
    for (size_t cut : {kChunk - 1, kChunk - 2, kChunk, kChunk + 1}) {
        std::string data;
        while (data.size() < cut - 7)
            data += std::to_string(13000000000ULL + rng() % 1000) + "\r\n";
        data.resize(cut - 7);
        data += "1234567\r\n8888888888888888888888\rabc\n\n";  // CR at the cut, a long digit run
        while (data.size() < 2 * kChunk + 100) data += (rng() % 7 == 0 ? "x y\n" : "139\r");
        test::TempDir dir;
        TStringList list(std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""}));
        list.LoadFromFile(dir.Write("big.txt", data));
        Lines expected = Split(data);
        ASSERT_EQ(expected.size(), static_cast<size_t>(list.Count())) << cut;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(expected[i], list.Strings(i)) << cut << " line " << i;
    }
}

// Room is sized by what a file's first megabyte holds; a file whose lines
// change after it (numbers, then long names, as a sorted list has them; or
// the other way round) must still load whole, into a sorted list as into an
// unsorted one, as the same text split at once does.
TEST(NumberFile, LinesThatChangeAfterTheFirstMegabyte) {
    std::mt19937 rng(3);
    auto numbers = [&](size_t bytes) {
        std::string s;
        while (s.size() < bytes) s += std::to_string(13000000000ULL + rng() % 100000000) + "\n";
        return s;
    };
    auto names = [&](size_t bytes) {
        std::string s;
        while (s.size() < bytes) {
            for (int k = 20 + static_cast<int>(rng() % 60); k > 0; --k)
                s += static_cast<char>('a' + rng() % 26);
            s += "\r\n";
        }
        return s;
    };
    auto gbkNames = [&](size_t bytes) {
        std::string s;
        while (s.size() < bytes)
            s += "\xD5\xC5\xC8\xFD" + std::to_string(rng() % 1000000) + "\r\n";  // 张三
        return s;
    };
    // Lines about the length of a run decoded at once, and longer.
    auto longGbkLines = [&] {
        std::string s;
        for (size_t length : {65535, 65536, 65537, 140001, 3, 131072}) {
            // An odd one begins with a digit, so that a cut after a run's
            // even length would fall inside a character.
            if (length % 2) s += "7";
            for (size_t k = 0; k + 1 < length; k += 2) s += "\xD5\xC5";
            s += rng() % 2 ? "\r\n" : "\n";
            s += gbkNames(1000);
        }
        return s;
    };
    const size_t kMiB = size_t{1} << 20;
    const LocaleSettings utf8{"UTF-8", ""}, gbk{"UTF-8", "zh_CN", "windows-936"};
    struct File {
        const char* what;
        std::string data;
        LocaleSettings locale;
    };
    const std::vector<File> files = {
        {"numbers, then names", numbers(kMiB + 100) + names(5 * kMiB), utf8},
        {"names, then numbers", names(kMiB + 100) + numbers(5 * kMiB), utf8},
        // Decoded as it is read: the room counts the file's own bytes.
        {"GBK names, then numbers", gbkNames(kMiB + 100) + numbers(3 * kMiB), gbk},
        {"numbers, then GBK names", numbers(kMiB + 100) + gbkNames(3 * kMiB), gbk},
        {"long GBK lines", longGbkLines() + longGbkLines(), gbk},
    };
    test::TempDir dir;
    for (const File& f : files) {
        auto rule = std::make_shared<const Collation>(f.locale);
        for (bool sorted : {false, true}) {
            std::string label = std::string(f.what) + (sorted ? ", sorted" : "");
            TStringList loaded(rule), model(rule);
            loaded.SetSorted(sorted);
            model.SetSorted(sorted);
            loaded.LoadFromFile(dir.Write("changing.txt", f.data));
            Buffer b;
            b.Append(f.data);
            model.Assign(ParseNumberText(std::move(b), f.locale));
            ASSERT_EQ(model.Encoding().Name(), loaded.Encoding().Name()) << label;
            ASSERT_EQ(model.Count(), loaded.Count()) << label;
            for (int i = 0; i < model.Count(); ++i)
                ASSERT_EQ(model.Strings(i), loaded.Strings(i)) << label << " entry " << i;
        }
    }
}

// Text lines of every length about the 16 bytes looked at in one step,
// in every line-end style, many of them cut by a chunk's end: the same lines
// as the plain split of the whole file.
TEST(NumberFile, TextLinesAcrossChunks) {
    static const Lines pieces = {"a", "Z", "7", "@", ".", "_", " ", "号", "é", "\xff"};
    static const Lines ends = {"\r\n", "\n", "\r"};
    std::mt19937 rng(12);
    std::string data;
    while (data.size() < 3 * (size_t{1} << 20)) {
        if (rng() % 4 == 0) {
            data += std::to_string(rng() % 100000000);
        } else {
            for (int k = 1 + static_cast<int>(rng() % 40); k > 0; --k)
                data += pieces[rng() % pieces.size()];
        }
        data += ends[rng() % ends.size()];
    }
    data += "last line without an end";
    test::TempDir dir;
    TStringList list(std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""}));
    list.LoadFromFile(dir.Write("text.txt", data));
    Lines expected = Split(data);
    ASSERT_EQ(expected.size(), static_cast<size_t>(list.Count()));
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(expected[i], list.Strings(i)) << i;
}

// A GBK line after megabytes of UTF-8 ones, cut by chunks in the middle of
// characters, has the file read again line by line, each line in the
// encoding it fits, as reading it whole does.
TEST(NumberFile, EncodingOfTheWholeFile) {
    std::string utf8;
    for (int i = 0; utf8.size() < 3 * (size_t{1} << 20); ++i)
        utf8 += "号码" + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    const std::string gbk = "\xD5\xC5\xC8\xFD";  // 张三
    test::TempDir dir;
    std::string valid = dir.Write("valid.txt", utf8), late = dir.Write("late.txt", utf8 + gbk);
    struct Case {
        LocaleSettings locale;
        const std::string* path;
        TextEncoding read;
        std::string last;
    } cases[] = {
        {{"UTF-8", "zh_CN", "windows-936"}, &valid, TextEncoding::Utf8(false), "号码"},
        {{"UTF-8", "zh_CN", "windows-936"},
         &late,
         {TextEncoding::Form::Utf8, false, "windows-936", true},
         "张三"},
        // No code page but UTF-8 for files: the bad bytes stay as they are.
        {{"UTF-8", ""}, &late, TextEncoding::OfCodePage("UTF-8"), gbk},
    };
    for (size_t chunk : {size_t{7}, size_t{1} << 20}) {
        SetLoadChunkSize(chunk);
        for (const Case& c : cases) {
            std::string label =
                *c.path + " " + c.locale.FileCodePage() + " " + std::to_string(chunk);
            auto rule = std::make_shared<const Collation>(c.locale);
            TStringList list(rule);
            list.LoadFromFile(*c.path);
            EXPECT_EQ(c.read.Name(), list.Encoding().Name()) << label;
            Buffer raw;
            raw.Append(test::ReadFile(*c.path));
            NumberText whole = ParseNumberText(std::move(raw), c.locale);
            ASSERT_EQ(whole.lines.size(), static_cast<size_t>(list.Count())) << label;
            for (int i = 0; i < list.Count(); ++i)
                ASSERT_EQ(
                    std::string(whole.text.View(whole.lines[i].offset, whole.lines[i].length)),
                    list.Strings(i))
                    << label << " line " << i;
            std::string last;
            EntryEncoder(TextEncoding::Utf8(false)).Append(last, list.Strings(list.Count() - 1));
            EXPECT_EQ(c.last, last.substr(0, c.last.size())) << label;
        }
    }
    SetLoadChunkSize(size_t{1} << 20);
}

std::atomic<bool> stopAsked{false};

// A stop asked for once the cuts are being found ends every piece before
// its first read: what was read is the head alone.
TEST(NumberFile, AStopEndsTheReadingOfEveryPiece) {
    std::string data;
    for (int i = 0; data.size() < (size_t{4} << 20); ++i)
        data += std::to_string(13800000000 + i) + "\r\n";
    test::TempDir dir;
    std::string path = dir.Write("stop.txt", data);
    SetPieceSize(data.size() / 8, 8);
    test::ScopedSysCalls sys;
    stopAsked = false;
    sys->pread = [](int fd, void* b, size_t n, long long at) -> std::ptrdiff_t {
        stopAsked = true;
        return ::pread(fd, b, n, static_cast<off_t>(at));
    };
    std::atomic<uint64_t> bytes{0};
    TStringList list(std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""}));
    EXPECT_THROW(list.LoadFromFile(path, ReadWatch{&bytes, &stopAsked}), ReadStopped);
    SetPieceSize(uint64_t{8} << 20);
    EXPECT_TRUE(stopAsked.load());
    EXPECT_EQ(uint64_t{1} << 20, bytes.load());
    EXPECT_EQ(0, list.Count());
}

// Where reading at an offset moves the file's position, as on Windows, a
// file whose cuts all fall in one long line is read as one piece from where
// its head ended, whole.
TEST(NumberFile, ALongLineNoCutFallsInIsReadWhole) {
    const std::string line(300000, 'a');
    test::TempDir dir;
    SetLoadChunkSize(4096);  // a head of 64 KiB
    SetPieceSize(100000, 2);
    test::ScopedSysCalls sys;
    sys->pread = [](int fd, void* b, size_t n, long long at) -> std::ptrdiff_t {
        ssize_t got = ::pread(fd, b, n, static_cast<off_t>(at));
        ::lseek(fd, static_cast<off_t>(at + std::max<ssize_t>(got, 0)), SEEK_SET);
        return got;
    };
    for (const std::string& end : {std::string(), std::string("\r\n")}) {
        std::string path = dir.Write("long.txt", "1\r\n" + line + end);
        TStringList list(std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""}));
        list.LoadFromFile(path);
        ASSERT_EQ(2, list.Count()) << end.size();
        EXPECT_EQ(line.size(), list.Strings(1).size()) << end.size();
    }
    SetPieceSize(uint64_t{8} << 20);
    SetLoadChunkSize(size_t{1} << 20);
}

}  // namespace
}  // namespace velmora
