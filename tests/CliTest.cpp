#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include "tests/TestUtil.h"

namespace velmora {
namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

class CliTest : public testing::Test {
protected:
    test::TempDir dir_;
    test::ScopedLocale locale_{"zh_CN.UTF-8"};

    // Runs velmora-cli with `args` (already quoted for the shell).
    Result Cli(const std::string& args, const std::string& input = "") {
        std::string outPath = dir_.Path("stdout"), errPath = dir_.Path("stderr");
        std::string inPath = dir_.Write("stdin", input);
        std::string command = std::string("cd '") + dir_.Root().string() + "' && '" VELMORA_CLI "' " +
                              args + " <'" + inPath + "' >'" + outPath + "' 2>'" + errPath + "'";
        int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadFile(outPath),
                test::ReadFile(errPath)};
    }
};

TEST_F(CliTest, ExtractsAndReportsTheCounts) {
    dir_.Write("old.txt", "13800000001\r\n13800000002\r\n13800000001\r\n");
    dir_.Write("new.txt", "13800000003\n13800000002\n13800000004\n13800000003\n");
    Result r = Cli("-o out.txt old.txt new.txt");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("13800000003\r\n13800000004\r\n", test::ReadFile(dir_.Path("out.txt")));
    EXPECT_EQ("旧数据总数：3  新数据总数：3  新增加数量：2\n", r.err);
}

TEST_F(CliTest, ExtraLinesAndStandardStreams) {
    dir_.Write("old.txt", "1\r\n");
    Result r = Cli("-q -e - -o - old.txt", "3\n1\nB\nb\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("3\r\nB\r\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST_F(CliTest, MissingFilesWarnAndCountAsEmpty) {
    dir_.Write("new.txt", "2\r\n1\r\n");
    Result r = Cli("-o out.txt 'no such.txt' new.txt");
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.err.find("no such.txt")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("新增加数量：2")) << r.err;
}

TEST_F(CliTest, ErrorsAndUsage) {
    dir_.Write("old.txt", "1\r\n");
    mkfifo(dir_.Path("fifo").c_str(), 0644);
    struct Case {
        std::string args;
        int status;
        std::string errContains;
    } cases[] = {
        {"-o out.txt old.txt fifo", 1, "Cannot open file fifo"},
        {"-o no/such/out.txt old.txt", 1, "Cannot create file no/such/out.txt"},
        {"-o out.txt ''", 2, "OLD"},
        {"old.txt", 2, "--output"},
        {"", 2, "Usage"},
        {"-o out.txt old.txt a b", 2, "Usage"},
    };
    for (const Case& c : cases) {
        Result r = Cli(c.args);
        EXPECT_EQ(c.status, r.status) << c.args << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.errContains)) << c.args << ": " << r.err;
    }
    Result help = Cli("--help");
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("--output"));
    Result version = Cli("--version");
    EXPECT_EQ(0, version.status);
    EXPECT_NE(std::string::npos, version.out.find("velmora-cli 2.0"));
}

}  // namespace
}  // namespace velmora
