#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/base/Errors.h"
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

class FileTest : public testing::Test {
  protected:
    std::shared_ptr<const Collation> rule_ =
        std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""});
    test::TempDir dir_;

    Lines Load(const std::string& path) {
        TStringList list(rule_);
        list.LoadFromFile(path);
        Lines out;
        for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.Strings(i));
        return out;
    }
    void Save(const Lines& lines, const std::string& path) {
        TStringList list(rule_);
        for (const auto& l : lines) list.Add(l);
        list.SaveToFile(path);
    }
    std::string Message(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return "no error";
    }
};

TEST_F(FileTest, SaveAndLoadRoundTrip) {
    std::string path = dir_.Path("out.txt");
    Save({"A", ""}, path);
    EXPECT_EQ("A\r\n\r\n", test::ReadFile(path));
    EXPECT_EQ((Lines{"A", ""}), Load(path));
    Save({}, path);
    EXPECT_EQ("", test::ReadFile(path));
    for (const char* end : {"\n", "\r", "\r\n"}) {
        EXPECT_EQ((Lines{"13800000000", "x y"}),
                  Load(dir_.Write("ends.txt", "13800000000"s + end + "x y" + end)))
            << testing::PrintToString(end);
    }
}

TEST_F(FileTest, FileExists) {
    dir_.Write("a.txt", "1");
    dir_.Write("b.dat", "1");
    mkdir(dir_.Path("folder.txt.d").c_str(), 0755);
    struct Case {
        std::string path;
        bool expected;
    } cases[] = {
        {"", false},
        {dir_.Path("a.txt"), true},
        {dir_.Path("missing.txt"), false},
        {dir_.Path("folder.txt.d"), false},
        {dir_.Path("*.dat"), true},
        {dir_.Path("?.txt"), true},
        {dir_.Path("*.none"), false},
        {dir_.Path("nofolder/*.txt"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, FileExists(c.path)) << c.path;
}

TEST_F(FileTest, LoadFailuresNameThePathAndLeaveTheList) {
    dir_.Write("b.dat", "1");
    mkdir(dir_.Path("sub").c_str(), 0755);
    mkfifo(dir_.Path("fifo").c_str(), 0644);
    for (const std::string& path : {dir_.Path("*.dat"), dir_.Path("sub"), dir_.Path("none"),
                                    dir_.Path("fifo"), std::string("/dev/zero")}) {
        TStringList list(rule_);
        list.Add("kept");
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ("Cannot open file " + path, Message([&] { list.LoadFromFile(path); }));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << path;
        ASSERT_EQ(1, list.Count());
        EXPECT_EQ("kept", list.Strings(0));
    }
}

TEST_F(FileTest, SaveReplacesAsOneStep) {
    std::string target = dir_.Write("out.txt", "old\r\n");
    chmod(target.c_str(), 0640);
    Save({"1", "2"}, target);
    EXPECT_EQ("1\r\n2\r\n", test::ReadFile(target));
    struct stat st;
    ASSERT_EQ(0, stat(target.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);

    // Through a link, to the file it names; the link stays a link.
    std::string link = dir_.Path("link.txt");
    ASSERT_EQ(0, symlink("out.txt", link.c_str()));
    Save({"3"}, link);
    EXPECT_EQ("3\r\n", test::ReadFile(target));
    struct stat lst;
    ASSERT_EQ(0, lstat(link.c_str(), &lst));
    EXPECT_TRUE(S_ISLNK(lst.st_mode));

    // No temporary file remains.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_.Root()))
        files += e.is_regular_file() && !e.is_symlink();
    EXPECT_EQ(1, files);
}

TEST_F(FileTest, SaveFailures) {
    mkdir(dir_.Path("sub").c_str(), 0755);
    for (const std::string& path : {dir_.Path("sub"), dir_.Path("nofolder/x.txt"), std::string()}) {
        EXPECT_EQ("Cannot create file " + path, Message([&] { Save({"1"}, path); })) << path;
    }
}

// Injected failures under the file layer: the target keeps its bytes, no
// temporary file remains, and the next save works.
TEST_F(FileTest, InjectedFaultsLoseNothing) {
    struct Fault {
        const char* name;
        void (*install)(SysCalls&);
        const char* message;
    } faults[] = {
        {"create",
         [](SysCalls& s) {
             s.openUnnamed = [](const char*, mode_t) { return errno = ENOSPC, -1; };
             s.mkstemp = [](char*) { return errno = ENOSPC, -1; };
         },
         "Cannot create file "},
        {"write",
         [](SysCalls& s) {
             s.write = [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; };
         },
         "Stream write error"},
        {"short write",
         [](SysCalls& s) {
             s.write = [](int fd, const void* b, size_t n) -> ssize_t {
                 return n > 1 ? ::write(fd, b, 1) : (errno = ENOSPC, -1);
             };
         },
         "Stream write error"},
        {"flush", [](SysCalls& s) { s.fsync = [](int) { return errno = EIO, -1; }; },
         "Stream write error"},
        {"link",
         [](SysCalls& s) { s.linkUnnamed = [](int, const char*) { return errno = EIO, -1; }; },
         "Cannot create file "},
        {"rename",
         [](SysCalls& s) { s.rename = [](const char*, const char*) { return errno = EXDEV, -1; }; },
         "Cannot create file "},
        // Without unnamed files: the same faults through a named temporary.
        {"write, named",
         [](SysCalls& s) {
             s.openUnnamed = [](const char*, mode_t) { return errno = EOPNOTSUPP, -1; };
             s.write = [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; };
         },
         "Stream write error"},
        {"rename, named",
         [](SysCalls& s) {
             s.openUnnamed = [](const char*, mode_t) { return errno = EOPNOTSUPP, -1; };
             s.rename = [](const char*, const char*) { return errno = EXDEV, -1; };
         },
         "Cannot create file "},
    };
    std::string target = dir_.Write("out.txt", "precious\r\n");
    for (const Fault& f : faults) {
        std::string message;
        {
            test::ScopedSysCalls sys;
            f.install(Sys());
            message = Message([&] { Save({"1", "2"}, target); });
        }
        std::string expected = f.message;
        if (expected.back() == ' ') expected += target;
        EXPECT_EQ(expected, message) << f.name;
        EXPECT_EQ("precious\r\n", test::ReadFile(target)) << f.name;
        EXPECT_EQ(1, dir_.Entries()) << f.name;
    }
    Save({"1"}, target);
    EXPECT_EQ("1\r\n", test::ReadFile(target));
    {
        test::ScopedSysCalls sys;
        sys->openUnnamed = [](const char*, mode_t) { return errno = EOPNOTSUPP, -1; };
        Save({"2"}, target);
        Save({"3"}, dir_.Path("fresh.txt"));
    }
    EXPECT_EQ("2\r\n", test::ReadFile(target));
    EXPECT_EQ("3\r\n", test::ReadFile(dir_.Path("fresh.txt")));
    EXPECT_EQ(2, dir_.Entries());
}

// A FIFO as the output is written in place: refused at once without a
// reader, written through with one.
TEST_F(FileTest, FifoOutput) {
    std::string fifo = dir_.Path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("Cannot create file " + fifo, Message([&] { Save({"1"}, fifo); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A reader opened first, and a writer of its own held open until the
    // save is done, so that the reader sees the end only after the save.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int holder = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string got;
    std::thread drain([&] {
        char chunk[1 << 16];
        for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) got.append(chunk, n);
    });
    std::string message = Message([&] { Save(Lines(20000, "13800000000"), fifo); });
    close(holder);
    drain.join();
    close(reader);
    EXPECT_EQ("no error", message);
    EXPECT_EQ(20000u * 13, got.size());
}

TEST_F(FileTest, ReadOnlyTargetIsRefused) {
    std::string target = dir_.Write("ro.txt", "keep");
    chmod(target.c_str(), 0444);
    chmod(dir_.Root().c_str(), 0777);  // writable folder: only the file says no
    EXPECT_EQ("Cannot create file " + target,
              test::AsUnprivileged([&] { return Message([&] { Save({"1"}, target); }); }));
    EXPECT_EQ("keep", test::ReadFile(target));
}

// Where a fresh file in the target's place would not be the same file (a
// second name, an owner it cannot give back, a folder closed to new files),
// the target itself is rewritten; mode, owner and every name stay.
TEST_F(FileTest, ReplacingKeepsWhatElseTheFileIs) {
    chmod(dir_.Root().c_str(), 0777);
    struct Case {
        const char* name;
        bool needsRoot;  // to give the file to another user
        std::string (*prepare)(const test::TempDir& dir);
    } cases[] = {
        {"hard link", false,
         [](const test::TempDir& dir) {
             std::string t = dir.Write("linked.txt", "old old old\r\n");
             chmod(t.c_str(), 0666);
             link(t.c_str(), dir.Path("second-name.txt").c_str());
             return t;
         }},
        {"other owner", true,
         [](const test::TempDir& dir) {
             std::string t = dir.Write("theirs.txt", "old old old\r\n");
             chmod(t.c_str(), 0666);
             chown(t.c_str(), 1000, 1000);
             return t;
         }},
        {"closed folder", false,
         [](const test::TempDir& dir) {
             mkdir(dir.Path("closed").c_str(), 0777);
             std::string t = dir.Write("closed/file.txt", "old old old\r\n");
             chmod(t.c_str(), 0666);
             chmod(dir.Path("closed").c_str(), 0555);
             return t;
         }},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && geteuid() != 0) continue;
        std::string target = c.prepare(dir_);
        struct stat before, after;
        ASSERT_EQ(0, stat(target.c_str(), &before)) << c.name;
        EXPECT_EQ("no error", test::AsUnprivileged([&] {
                      return Message([&] { Save({"1", "2"}, target); });
                  }))
            << c.name;
        EXPECT_EQ("1\r\n2\r\n", test::ReadFile(target)) << c.name;
        ASSERT_EQ(0, stat(target.c_str(), &after)) << c.name;
        EXPECT_EQ(before.st_ino, after.st_ino) << c.name;
        EXPECT_EQ(before.st_nlink, after.st_nlink) << c.name;
        EXPECT_EQ(before.st_uid, after.st_uid) << c.name;
        EXPECT_EQ(before.st_gid, after.st_gid) << c.name;
        EXPECT_EQ(before.st_mode, after.st_mode) << c.name;
    }
    EXPECT_EQ("1\r\n2\r\n", test::ReadFile(dir_.Path("second-name.txt")));
    chmod(dir_.Path("closed").c_str(), 0755);
}

// A write that fails while the target is rewritten in place is reported, and
// the target holds what was written before it, no old line after it.
TEST_F(FileTest, AFailedWriteInPlaceLeavesNoOldTail) {
    std::string target = dir_.Write("linked.txt", "old old old old\r\n");
    ASSERT_EQ(0, link(target.c_str(), dir_.Path("second-name.txt").c_str()));
    static int calls;
    calls = 0;
    std::string message;
    {
        test::ScopedSysCalls sys;
        sys->write = [](int fd, const void* b, size_t n) -> ssize_t {
            return ++calls == 1 ? ::write(fd, b, std::min<size_t>(n, 4)) : (errno = ENOSPC, -1);
        };
        message = Message([&] { Save({"123456", "2"}, target); });
    }
    EXPECT_EQ("Stream write error", message);
    EXPECT_EQ("1234", test::ReadFile(dir_.Path("second-name.txt")));
}

TEST_F(FileTest, ShortReadKeepsWhatWasDelivered) {
    std::string path = dir_.Write("in.txt", "111\r\n222\r\n333\r\n");
    static int calls;
    calls = 0;
    test::ScopedSysCalls sys;
    sys->read = [](int fd, void* b, size_t n) -> ssize_t {
        return ++calls == 1 ? ::read(fd, b, std::min<size_t>(n, 7)) : 0;
    };
    EXPECT_EQ((Lines{"111", "22"}), Load(path));
}

}  // namespace
}  // namespace velmora
