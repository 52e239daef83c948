// Inputs larger than the memory budget are compared through temporary files:
// whatever the encodings, the answers, the old files and the spellings, each
// output and the summary are byte for byte what the run in memory gives, and
// no temporary file is left behind.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/run/DiskRun.h"
#include "core/run/Run.h"
#include "tests/cli/DiskRunFixture.h"
#include "tests/cli/JsonReader.h"
#include "tests/support/ScopedSysCalls.h"

namespace velmora {
namespace {

using namespace std::string_literals;

TEST_F(DiskRunTest, AnswersAreThoseOfTheRunInMemory) {
    ExpectSameForEach({
        {"UTF-8, every kind of entry",
         {{"old.txt", Mixed(3000, 1)}, {"new.txt", Mixed(4000, 2)}},
         {"old.txt", "new.txt"}},
        {"equal entries in several spellings",
         {{"old.txt", "abc\r\nXYZ\r\n"}, {"new.txt", "ABC\r\nAbc\r\nabc\r\nxyz\r\nQq\r\nqQ\r\n"}},
         {"old.txt", "new.txt"}},
        {"one entry repeated, nearly all in one partition",
         {{"old.txt", "b\n"},
          {"new.txt",
           [] {
               std::string s;
               for (int i = 0; i < 5000; ++i) s += i % 100 == 0 ? "Same\n" : "same\n";
               return s + "a\nb\nc\n";
           }()}},
         {"old.txt", "new.txt"}},
        {"GBK old, UTF-8 new",
         {{"old.txt", "\xD5\xC5\xC8\xFD\r\n13800138000\r\n\xC0\xEE\xCB\xC4\r\n"s + Mixed(500, 3)},
          {"new.txt", "张三\n王五\n13800138000\n" + Mixed(700, 4)}},
         {"old.txt", "new.txt"}},
        {"UTF-16 new",
         {{"old.txt", Mixed(200, 5)},
          {"new.txt",
           "\xFF\xFE" + test::Utf16(u"13800138000\r\n号码\r\nUSER1@example.com\r\n", false)}},
         {"old.txt", "new.txt"}},
        {"lines kept as bytes",
         {{"old.txt", "ok\n\xFF\xFEzz\n"}, {"new.txt", "ok\nnew\n\xC3\x28\n\xFF\xFEzz\n"}},
         {"old.txt", "new.txt"}},
        {"several old files in their own encodings",
         {{"old.txt", Mixed(300, 6)},
          {"more.txt", "\xD5\xC5\xC8\xFD\r\n\xCD\xF5\xCE\xE5\r\n"s},
          {"new.txt", Mixed(600, 7) + "张三\n王五\n"}},
         {"old.txt", "new.txt", "--old", "more.txt"}},
        {"extra entries the new file's encoding cannot carry",
         {{"old.txt", "\xD5\xC5\xC8\xFD\r\n"s},
          {"new.txt", "\xD5\xC5\xC8\xFD\r\n\xC0\xEE\xCB\xC4\r\n"s},
          {"extra.txt", "😀\r\n张三\r\n"}},
         {"old.txt", "new.txt", "-e", "extra.txt"}},
        {"an extra file in UTF-16 and one in GBK, read in batches",
         {{"old.txt", Mixed(300, 9)},
          {"new.txt", Mixed(400, 10)},
          {"extra.txt",
           "\xFF\xFE" + test::Utf16(u"13800138000\r\n号码\r\nuser3@EXAMPLE.com\r\n", false)},
          {"gbk.txt", "\xD5\xC5\xC8\xFD\r\n"s + Mixed(200, 11)}},
         {"old.txt", "new.txt", "-e", "extra.txt"}},
        {"an extra file in GBK", {}, {"old.txt", "new.txt", "-e", "gbk.txt"}},
        {"empty files", {{"old.txt", ""}, {"new.txt", ""}}, {"old.txt", "new.txt"}},
        {"no new file", {{"old.txt", Mixed(100, 8)}}, {"old.txt", "missing.txt"}},
    });
}

// A temporary folder that fills up, or cannot take files at all, is a clear
// error naming it; the outputs stay as they were and nothing is left there.
TEST_F(DiskRunTest, AFullOrRefusingFolderLeavesTheOutputsAsTheyWere) {
    dir_.Write("old.txt", Mixed(3000, 1));
    dir_.Write("new.txt", Mixed(4000, 2));
    dir_.Write("out.txt", "as it was\n");
    std::filesystem::create_directory(dir_.Path("tmp"));
    // Only the temporary files' writes fail: the disk of the outputs has room.
    static std::string folder;
    folder = dir_.Path("tmp");
    static std::atomic<int> writes;
    static auto temporary = [](int fd) {
        char link[4096];
        ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
        return n > 0 && std::string(link, n).rfind(folder, 0) == 0;
    };
    struct Way {
        const char* what;
        std::ptrdiff_t (*write)(int, const void*, size_t);
    } ways[] = {
        {"full at once",
         [](int fd, const void* bytes, size_t n) -> std::ptrdiff_t {
             if (!temporary(fd)) return ::write(fd, bytes, n);
             errno = ENOSPC;
             return -1;
         }},
        {"full after a few writes, the last of them short",
         [](int fd, const void* bytes, size_t n) -> std::ptrdiff_t {
             if (!temporary(fd)) return ::write(fd, bytes, n);
             if (++writes == 3) return ::write(fd, bytes, n / 2);
             if (writes > 3) {
                 errno = ENOSPC;
                 return -1;
             }
             return ::write(fd, bytes, n);
         }},
    };
    for (const Way& way : ways) {
        writes = 0;
        test::ScopedSysCalls sys;
        sys->write = way.write;
        Result r = Run(
            {"--memory", "1K", "--temp", dir_.Path("tmp"), "-o", "out.txt", "old.txt", "new.txt"});
        EXPECT_EQ(1, r.status) << way.what;
        EXPECT_NE(std::string::npos,
                  r.err.find("Not enough room for temporary files in " + dir_.Path("tmp")))
            << way.what << r.err;
        EXPECT_NE(std::string::npos, r.err.find("MiB more is needed")) << way.what;
        EXPECT_EQ("as it was\n", test::ReadFile(dir_.Path("out.txt"))) << way.what;
        EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp"))) << way.what;
    }
    Result r = Run({"--memory", "1K", "--temp", dir_.Path("no-such-folder"), "-o", "out.txt",
                    "old.txt", "new.txt"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(dir_.Path("no-such-folder"))) << r.err;
    EXPECT_EQ("as it was\n", test::ReadFile(dir_.Path("out.txt")));
}

// A run killed while its temporary files are open leaves none behind, and
// the outputs as they were.
TEST_F(DiskRunTest, AKilledRunLeavesNoTemporaryFile) {
    dir_.Write("old.txt", Mixed(20000, 1));
    dir_.Write("new.txt", Mixed(30000, 2));
    dir_.Write("out.txt", "as it was\n");
    std::filesystem::create_directory(dir_.Path("tmp"));
    std::string tmp = dir_.Path("tmp");
    pid_t pid = Exec(
        {"--memory", "1K", "--temp", tmp.c_str(), "-o", "out.txt", "old.txt", "new.txt"}, -1, -1);
    // The sign: a descriptor of the program's names a file in the folder.
    auto holdsOne = [&] {
        std::error_code error;
        for (const auto& fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (target.rfind(tmp, 0) == 0) return true;
        }
        return false;
    };
    int status = 0;
    bool ended = false;
    while (!holdsOne()) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        sched_yield();
    }
    ASSERT_FALSE(ended) << "the run ended before it held a temporary file";
    kill(pid, SIGKILL);
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_EQ("as it was\n", test::ReadFile(dir_.Path("out.txt")));
}

// A stop while the inputs are spread leaves the outputs as they were; one
// while the partitions are compared keeps what the partitions before it
// found, a proper prefix of the whole answer, and no gone entries, as a stop
// of the run in memory does.
TEST_F(DiskRunTest, AStopKeepsWhatTheRunInMemoryWouldKeep) {
    dir_.Write("old.txt", Mixed(3000, 1));
    dir_.Write("new.txt", Mixed(40000, 2));
    std::filesystem::create_directory(dir_.Path("tmp"));
    const std::vector<std::string> args = {"--memory", "1K",      "--temp", dir_.Path("tmp"),
                                           "-o",       "out.txt", "--gone", "gone.txt",
                                           "old.txt",  "new.txt"};
    ASSERT_EQ(0, Run({"-q", "-o", "whole.txt", "old.txt", "new.txt"}).status);
    const std::string whole = test::ReadFile(dir_.Path("whole.txt"));

    struct Reset {
        ~Reset() {
            FileReading = nullptr;
            EntryCompared = nullptr;
        }
    } reset;
    dir_.Write("out.txt", "as it was\n");
    dir_.Write("gone.txt", "as it was\n");
    FileReading = [](const std::string& path, bool read) {
        if (!read && path.ends_with("new.txt")) RequestStop();
    };
    Run(args);
    EXPECT_EQ("as it was\n", test::ReadFile(dir_.Path("out.txt")));
    EXPECT_EQ("as it was\n", test::ReadFile(dir_.Path("gone.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp")));

    FileReading = nullptr;
    EntryCompared = [](int32_t) { RequestStop(); };
    Run(args);
    std::string out = test::ReadFile(dir_.Path("out.txt"));
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), whole.size());
    EXPECT_EQ(whole.substr(0, out.size()), out) << "not a prefix of the whole answer";
    EXPECT_EQ("", test::ReadFile(dir_.Path("gone.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp")));
}

// One entry repeated through a whole file is spread as a few copies, so
// that its partition stays within its share: the temporary files hold a
// small part of the input, and the answers are still those of the run in
// memory.
TEST_F(DiskRunTest, ARepeatedEntryIsSpreadAsFewCopies) {
    std::string repeated;
    for (int i = 0; i < 200000; ++i) repeated += i % 2 ? "13800138000\r\n" : "Same@Example.com\r\n";
    dir_.Write("old.txt", repeated + "x\r\n");
    dir_.Write("new.txt", repeated + "y\r\n");
    ExpectSame("repeated", {"old.txt", "new.txt"}, {"-o", "--kept", "--gone"});
    Result r = Run({"--memory", "1K", "--temp", dir_.Path("tmp"), "-q", "--summary=json", "-o",
                    "out.txt", "old.txt", "new.txt"});
    ASSERT_EQ(0, r.status) << r.err;
    test::Json summary = test::Json::Parse(r.err);
    EXPECT_LT(summary["memory"]["temporaryBytes"].Int(),
              2 * static_cast<int64_t>(repeated.size()) / 20)
        << r.err;
}

// Answers in parts: the same parts, each the same bytes, and the same
// summary naming them.
TEST_F(DiskRunTest, PartsAreThoseOfTheRunInMemory) {
    // Few entries: each part is flushed to the disk on its own.
    dir_.Write("old.txt", Mixed(300, 1));
    dir_.Write("new.txt", Mixed(400, 2) + "😀\n");
    std::filesystem::create_directory(dir_.Path("tmp"));
    auto parts = [&](const std::vector<std::string>& budget, int split) {
        for (const auto& f : std::filesystem::directory_iterator(dir_.Root()))
            if (f.path().filename().string().rfind("part", 0) == 0) std::filesystem::remove(f);
        std::vector<std::string> args = budget;
        for (const std::string& a :
             {std::string("-o"), std::string("parta.txt"), std::string("--gone"),
              std::string("partg.txt"), std::string("--split"), std::to_string(split),
              std::string("--summary=json"), std::string("old.txt"), std::string("new.txt")})
            args.push_back(a);
        Result r = Run(args);
        std::string all = std::regex_replace(
            r.err, std::regex("\"seconds\":[0-9.]+|\"memory\":\\{[^}]*\\},"), "");
        std::vector<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(dir_.Root()))
            if (f.path().filename().string().rfind("part", 0) == 0)
                names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_GE(names.size(), 2u) << r.err;
        for (const std::string& name : names)
            all += "\n" + name + ":" + test::ReadFile(dir_.Path(name));
        return all;
    };
    for (int split : {1, 7, 100000}) {
        std::string inMemory = parts({}, split);
        std::string throughDisk = parts({"--memory", "1K", "--temp", dir_.Path("tmp")}, split);
        EXPECT_EQ(inMemory, throughDisk) << "split " << split;
        EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp")));
    }
}

// Inputs that cannot be read and outputs that cannot be made give the
// errors of the run in memory, in its order, and the outputs as they were.
TEST_F(DiskRunTest, ErrorsAreThoseOfTheRunInMemory) {
    dir_.Write("good.txt", Mixed(500, 1));
    dir_.Write("out.txt", "as it was\n");
    dir_.Write("zip.txt", "PK\x03\x04\x14\x00\x00\x00\x08\x00"s + std::string(64, '\0'));
    ASSERT_EQ(0, mkfifo(dir_.Path("old.fifo").c_str(), 0600));
    ASSERT_EQ(0, mkfifo(dir_.Path("new.fifo").c_str(), 0600));
    std::filesystem::create_directory(dir_.Path("tmp"));
    const std::vector<std::vector<std::string>> cases = {
        {"-o", "out.txt", "old.fifo", "new.fifo"},
        {"-o", "out.txt", "good.txt", "new.fifo"},
        {"-o", "out.txt", "good.txt", "good.txt", "--old", "old.fifo"},
        {"-o", "no-such-folder/out.txt", "good.txt", "good.txt"},
        {"-o", "out.txt", "good.txt", "good.txt", "-e", "missing.txt"},
        {"-o", "out.txt", "good.txt", "good.txt", "-e", "zip.txt"},
    };
    for (const auto& args : cases) {
        Result inMemory = Run(args);
        std::vector<std::string> limited = {"--memory", "1K", "--temp", dir_.Path("tmp")};
        limited.insert(limited.end(), args.begin(), args.end());
        Result throughDisk = Run(limited);
        EXPECT_EQ(1, inMemory.status) << args.back();
        EXPECT_EQ(inMemory.status, throughDisk.status) << args.back();
        EXPECT_EQ(inMemory.err, throughDisk.err) << args.back();
        EXPECT_EQ("as it was\n", test::ReadFile(dir_.Path("out.txt")));
        EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp")));
    }
}

// The window closing during a run through the disk leaves the outputs as
// they were, as the run in memory does then.
TEST_F(DiskRunTest, AnOwnerGoingLeavesTheOutputsAsTheyWere) {
    dir_.Write("old.txt", Mixed(3000, 1));
    dir_.Write("new.txt", Mixed(4000, 2));
    dir_.Write("out.txt", "as it was\n");
    dir_.Write("gone.txt", "as it was\n");
    std::filesystem::create_directory(dir_.Path("tmp"));
    RunRequest request;
    request.oldPath = dir_.Path("old.txt");
    request.newPath = dir_.Path("new.txt");
    request.added = OutputTarget{dir_.Path("out.txt")};
    request.gone = OutputTarget{dir_.Path("gone.txt")};
    DiskRunSettings settings;
    settings.folder = dir_.Path("tmp");
    settings.partitions = 8;
    static int asked;
    asked = 0;
    // Gone once the first partition is compared.
    settings.abandoned = [] { return ++asked > 1; };
    StopRequested = false;
    RunReport report;
    ReadProgress progress;
    EXPECT_THROW(CompareThroughDisk(request, settings, report, progress), ReadStopped);
    EXPECT_GT(asked, 1);
    EXPECT_EQ("as it was\n", test::ReadFile(dir_.Path("out.txt")));
    EXPECT_EQ("as it was\n", test::ReadFile(dir_.Path("gone.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp")));
}

// A stopped run's empty gone answer is in the encoding wanted, as the run
// in memory writes it, even where the gone entries compared before the stop
// needed another.
TEST_F(DiskRunTest, AStoppedRunsEmptyGoneAnswerIsInTheWantedEncoding) {
    dir_.Write("old.txt", "\xD5\xC5\xC8\xFD\r\n");
    std::string more, fresh;
    for (int i = 0; i < 3000; ++i) more += "😀" + std::to_string(i) + "\n";
    for (int i = 0; i < 3000; ++i) fresh += "n" + std::to_string(i) + "\n";
    dir_.Write("more.txt", more);
    dir_.Write("new.txt", fresh);
    std::filesystem::create_directory(dir_.Path("tmp"));
    struct Reset {
        ~Reset() { EntryCompared = nullptr; }
    } reset;
    EntryCompared = [](int32_t) { RequestStop(); };
    Run({"--memory", "1K", "--temp", dir_.Path("tmp"), "-o", "out.txt", "--gone", "gone.txt",
         "old.txt", "new.txt", "--old", "more.txt"});
    EXPECT_EQ("", test::ReadFile(dir_.Path("gone.txt")));
    // Settled at once, the gone entries went straight to the file: taken
    // back, all but the mark.
    dir_.Write("old.txt", "\xFF\xFE" + test::Utf16(u"1\r\n2\r\n3\r\n", false));
    Run({"--memory", "1K", "--temp", dir_.Path("tmp"), "-o", "out.txt", "--gone", "gone.txt",
         "old.txt", "new.txt"});
    EXPECT_EQ("\xFF\xFE", test::ReadFile(dir_.Path("gone.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp")));
}

// However many partitions the budget asks for, the run stays within the
// files the process may open.
TEST_F(DiskRunTest, PartitionsStayWithinTheFilesThatMayBeOpen) {
    std::string old, fresh;
    for (int i = 1; i < 60000; i += 3) old += "a" + std::to_string(i) + "\n";
    for (int i = 1; i < 60000; i += 2) fresh += "A" + std::to_string(i) + "\n";
    dir_.Write("old.txt", old);
    dir_.Write("new.txt", fresh);
    std::filesystem::create_directory(dir_.Path("tmp"));
    Result inMemory =
        Spawned("--memory 0 -q -o expected.txt --gone expected-gone.txt old.txt new.txt");
    ASSERT_EQ(0, inMemory.status) << inMemory.err;
    Result throughDisk =
        Spawned("--memory 1K --temp tmp -q -o out.txt --gone gone.txt old.txt new.txt", "",
                "ulimit -n 256 && ");
    EXPECT_EQ(0, throughDisk.status) << throughDisk.err;
    EXPECT_EQ(test::ReadFile(dir_.Path("expected.txt")), test::ReadFile(dir_.Path("out.txt")));
    EXPECT_EQ(test::ReadFile(dir_.Path("expected-gone.txt")),
              test::ReadFile(dir_.Path("gone.txt")));
}

}  // namespace
}  // namespace velmora
