// velmora-cli from its arguments to its output: the counts, the encodings,
// its errors and warnings, and the standard streams.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "Version.h"
#include "cli/CliFrontEnd.h"
#include "core/run/Run.h"
#include "tests/cli/CliFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

TEST_F(CliTest, ExtractsAndReportsTheCounts) {
    dir_.Write("old.txt", "13800000001\r\n13800000002\r\n13800000001\r\n");
    dir_.Write("new.txt", "13800000003\n13800000002\n13800000004\n13800000003\n");
    dir_.Write("extra.txt", "13800000005\r\n13800000001\r\n");
    Result r = Run({"-e", "extra.txt", "-o", "out.txt", "old.txt", "new.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("13800000003\r\n13800000004\r\n13800000005\r\n",
              test::ReadFile(dir_.Path("out.txt")));
    EXPECT_EQ("旧数据总数：3  新数据总数：5  新增加数量：3\n", r.err);
}

// The whole run under each locale: a GBK old file and a UTF-8 new one share
// their names; the output follows the new file; extra lines in UTF-16 with
// a character GBK lacks make a GBK output UTF-8 with its mark.
TEST_F(CliTest, EachFileInItsOwnEncoding) {
    const std::string gbkOld =
        "\xD5\xC5\xC8\xFD\r\n\xC0\xEE\xCB\xC4\r\n13800138000\r\n";          // 张三 李四
    const std::string gbkNew = "\xD5\xC5\xC8\xFD\r\n\xCD\xF5\xCE\xE5\r\n";  // 张三 王五
    dir_.Write("old-gbk.txt", gbkOld);
    dir_.Write("new-utf8.txt", "张三\n王五\n13800138000\n");
    dir_.Write("new-bom.txt", "\xEF\xBB\xBF张三\n王五\n13800138000\n");
    dir_.Write("new-gbk.txt", gbkNew);
    dir_.Write("old-utf8.txt", "张三\r\n李四\r\n");
    // 刘䶮 in UTF-16LE with its mark.
    dir_.Write("extra-utf16.txt", std::string("\xFF\xFE\x18\x52\xAE\x4D\r\0\n\0", 10));
    struct Case {
        const char* locale;
        std::vector<std::string> args;
        std::string counts, output;
    } cases[] = {
        {"zh_CN.GBK", {"old-gbk.txt", "new-utf8.txt"}, "3/3/1", "王五\r\n"},
        {"zh_CN.UTF-8", {"old-gbk.txt", "new-utf8.txt"}, "3/3/1", "王五\r\n"},
        {"zh_CN.UTF-8", {"old-gbk.txt", "new-bom.txt"}, "3/3/1", "\xEF\xBB\xBF王五\r\n"},
        {"zh_CN.GBK", {"old-utf8.txt", "new-gbk.txt"}, "2/2/1", "\xCD\xF5\xCE\xE5\r\n"},
        {"zh_CN.UTF-8", {"old-utf8.txt", "new-gbk.txt"}, "2/2/1", "\xCD\xF5\xCE\xE5\r\n"},
        {"zh_CN.GBK",
         {"-e", "extra-utf16.txt", "old-utf8.txt", "new-gbk.txt"},
         "2/3/2",
         "\xEF\xBB\xBF刘\u4DAE\r\n王五\r\n"},
    };
    for (const Case& c : cases) {
        test::ScopedLocale locale(c.locale);
        std::vector<std::string> args = {"-o", "out.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = Run(args);
        std::string label = std::string(c.locale) + " " + test::Join(c.args, " ");
        ASSERT_EQ(0, r.status) << label << ": " << r.err;
        std::string counts = c.counts;
        std::replace(counts.begin(), counts.end(), '/', ' ');
        std::istringstream in(counts);
        std::string o, n, a;
        in >> o >> n >> a;
        EXPECT_NE(std::string::npos,
                  r.err.find("旧数据总数：" + o + "  新数据总数：" + n + "  新增加数量：" + a))
            << label << ": " << r.err;
        EXPECT_EQ(c.output, test::ReadFile(dir_.Path("out.txt"))) << label;
    }
}

TEST_F(CliTest, ErrorsUsageAndWarnings) {
    dir_.Write("old.txt", "1\r\n");
    dir_.Write("new.txt", "2\r\n1\r\n");
    mkfifo(dir_.Path("fifo").c_str(), 0644);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errContains;
        std::string outContains;
    } cases[] = {
        {{"-o", "out.txt", "old.txt", "fifo"}, 1, "velmora-cli: Cannot open file fifo\n", ""},
        {{"-o", "out.txt", "-e", "fifo", "old.txt"}, 1, "Cannot open file fifo", ""},
        {{"-o", "no/such/out.txt", "old.txt"}, 1, "Cannot create file no/such/out.txt", ""},
        {{"-o", "out.txt", "no such.txt", "new.txt"},
         0,
         "warning: OLD names no file: no such.txt; that list is empty",
         ""},
        {{"-o", "out.txt", "old.txt", "none.txt"}, 0, "warning: NEW names no file: none.txt", ""},
        {{"-q", "-o", "out.txt", "none.txt"}, 0, "", ""},
        {{"-o", "out.txt", ""}, 2, "OLD", ""},
        {{"-o", "", "old.txt"}, 2, "--output", ""},
        {{"old.txt"}, 2, "--output", ""},
        {{}, 2, "Usage", ""},
        {{"-o", "out.txt", "old.txt", "a", "b"}, 2, "Usage", ""},
        {{"--bogus", "-o", "out.txt", "old.txt"}, 2, "bogus", ""},
        {{"--help"}, 0, "", "--output"},
        {{"--version"}, 0, "", "velmora-cli " VELMORA_VERSION},
    };
    for (const Case& c : cases) {
        std::string name = testing::PrintToString(c.args);
        Result r = Run(c.args);
        EXPECT_EQ(c.status, r.status) << name << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.errContains)) << name << ": " << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.outContains)) << name << ": " << r.out;
        if (c.args.size() > 0 && c.args[0] == "-q") EXPECT_EQ("", r.err) << name;
    }
}

// A workbook given for either list or for the extra lines ends the run
// before anything is written: exit 1, what it is and what to do on standard
// error, every output as it was.
TEST_F(CliTest, AWorkbookIsRefusedAndNothingIsWritten) {
    dir_.Write("old.txt", "13800000001\r\n");
    dir_.Write("new.txt", "13800000001\r\n13800000002\r\n");
    const std::string workbook = test::WorkbookOf({"13800000001", "13800000002"});
    dir_.Write("book.xlsx", workbook);
    const std::string refused =
        R"( is an Excel workbook, not a text file: in Excel, save it as "Unicode Text" or )"
        R"("CSV UTF-8" first)";
    const std::vector<std::string> cases[] = {
        {"book.xlsx", "new.txt"},
        {"old.txt", "book.xlsx"},
        {"-e", "book.xlsx", "old.txt", "new.txt"},
    };
    for (const std::vector<std::string>& inputs : cases) {
        std::string out = dir_.Write("out.txt", "previous\r\n");
        std::string gone = dir_.Write("gone.txt", "gone before\r\n");
        std::vector<std::string> args = {"-o", "out.txt", "--gone", "gone.txt"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        Result r = Run(args);
        std::string name = test::Join(inputs, " ");
        EXPECT_EQ(1, r.status) << name;
        EXPECT_EQ("velmora-cli: book.xlsx" + refused + "\n", r.err) << name;
        EXPECT_EQ("previous\r\n", test::ReadFile(out)) << name;
        EXPECT_EQ("gone before\r\n", test::ReadFile(gone)) << name;
    }
    Result r = Spawned("-q -e - -o - old.txt new.txt", workbook);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("velmora-cli: standard input" + refused + "\n", r.err);
}

// Standard input and output as the program's own streams.
TEST_F(CliTest, ExtraLinesAndStandardStreams) {
    dir_.Write("old.txt", "1\r\n");
    Result r = Spawned("-q -e - -o - old.txt", "3\n1\nB\nb\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("3\r\nB\r\n", r.out);
    EXPECT_EQ("", r.err);
}

// Reads of standard input so far, for a read table that fails the second.
int standardInputReads = 0;

// A failing read of standard input is an error, not its end: the extra
// entries would be cut short unseen.
TEST_F(CliTest, AFailingReadOfStandardInputIsAnError) {
    dir_.Write("old.txt", "1\r\n");
    dir_.Write("out.txt", "previous\r\n");
    test::ScopedSysCalls sys;
    standardInputReads = 0;
    sys->read = [](int fd, void* bytes, size_t count) -> std::ptrdiff_t {
        if (fd != 0) return ::read(fd, bytes, count);
        // Some lines first, then the failure.
        static const char kLines[] = "2\n3\n";
        if (++standardInputReads == 1) {
            std::memcpy(bytes, kLines, sizeof kLines - 1);
            return static_cast<std::ptrdiff_t>(sizeof kLines - 1);
        }
        errno = EIO;
        return -1;
    };
    Result r = Run({"-e", "-", "-o", "out.txt", "old.txt"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("velmora-cli: Stream read error\n", r.err);
    EXPECT_EQ("previous\r\n", test::ReadFile(dir_.Path("out.txt")));
}

// More than it may use: a clear error, nothing written, no crash.
TEST_F(CliTest, OutOfMemoryIsAClearError) {
#ifdef VELMORA_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
    dir_.Write("old.txt", Numbers(5000000, 1));
    dir_.Write("out.txt", "previous");
    Result r = Spawned("-o out.txt old.txt old.txt", "", "ulimit -v 120000; ");
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Out of memory")) << r.err;
    EXPECT_EQ("previous", test::ReadFile(dir_.Path("out.txt")));
}

}  // namespace
}  // namespace velmora
