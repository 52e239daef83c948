// The run through the disk beside the run in memory: the same command line
// under a budget of a kilobyte, each output and the summary compared.
#pragma once

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/CliFixture.h"

namespace velmora {

// Entries of every kind in mixed case and spelling, with repeats: `salt`
// shifts which ones a file holds.
inline std::string Mixed(int n, int salt) {
    std::string text;
    const char* kinds[] = {"user%d@Example.COM",
                           "USER%d@example.com",
                           "1380013%04d",
                           "ID%dX",
                           "wxid_%d",
                           "张%d三",
                           "+86 138 %d",
                           "%d"};
    for (int i = 0; i < n; ++i) {
        char line[64];
        int k = (i * 7 + salt) % 8, v = (i * 13 + salt * 5) % (n / 2 + 1);
        std::snprintf(line, sizeof line, kinds[k], v);
        text += line;
        text += i % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

class DiskRunTest : public CliTest {
  protected:
    struct Outcome {
        int status;
        std::string summary;
        std::vector<std::string> outputs;
        std::string memory;  // the summary's figures of memory
    };

    // Runs `args` with -o, --kept and --gone as asked, and gives each
    // output's bytes and the summary without its time.
    Outcome RunWith(std::vector<std::string> args, const std::vector<std::string>& answers) {
        std::vector<std::string> outputs;
        for (const std::string& flag : answers) {
            args.push_back(flag);
            args.push_back("out" + flag + ".txt");
            std::filesystem::remove(dir_.Path("out" + flag + ".txt"));
        }
        args.push_back("--summary=json");
        Result r = Run(args);
        // The time and the memory used differ; the disk's figures are
        // looked at apart.
        std::string summary = std::regex_replace(r.err, std::regex("\"seconds\":[0-9.]+"), "");
        std::smatch memory;
        std::regex_search(summary, memory, std::regex("\"memory\":\\{[^}]*\\},"));
        Outcome o{r.status, memory.prefix().str() + memory.suffix().str(), {}, memory.str()};
        for (const std::string& flag : answers)
            o.outputs.push_back(test::ReadFile(dir_.Path("out" + flag + ".txt")));
        return o;
    }

    // In memory, then through the disk with a budget of a kilobyte.
    void ExpectSame(const std::string& label, std::vector<std::string> inputs,
                    const std::vector<std::string>& answers) {
        Outcome inMemory = RunWith(inputs, answers);
        std::filesystem::create_directory(dir_.Path("tmp"));
        inputs.insert(inputs.begin(), {"--memory", "1K", "--temp", dir_.Path("tmp")});
        Outcome throughDisk = RunWith(inputs, answers);
        EXPECT_EQ(inMemory.status, throughDisk.status) << label;
        EXPECT_EQ(inMemory.summary, throughDisk.summary) << label;
        ASSERT_EQ(inMemory.outputs.size(), throughDisk.outputs.size());
        for (size_t k = 0; k < answers.size(); ++k)
            EXPECT_EQ(inMemory.outputs[k], throughDisk.outputs[k]) << label << ", " << answers[k];
        EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("tmp"))) << label;
        EXPECT_NE(std::string::npos, inMemory.memory.find("\"partitions\":null")) << label;
        EXPECT_NE(std::string::npos, throughDisk.memory.find("\"budget\":1024,\"partitions\":"))
            << label << throughDisk.memory;
        EXPECT_EQ(std::string::npos, throughDisk.memory.find("\"partitions\":null")) << label;
    }

    // A case: its files, and its command line's inputs.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
    };
    // Each case's files written, then ExpectSame with all three answers and
    // with the added one alone; `before` goes ahead of each case's inputs.
    void ExpectSameForEach(const std::vector<Case>& cases,
                           const std::vector<std::string>& before = {}) {
        for (const Case& c : cases) {
            for (const auto& [name, bytes] : c.files) dir_.Write(name, bytes);
            std::vector<std::string> args = before;
            args.insert(args.end(), c.args.begin(), c.args.end());
            ExpectSame(c.what, args, {"-o", "--kept", "--gone"});
            ExpectSame(std::string(c.what) + ", added alone", args, {"-o"});
        }
    }
};

}  // namespace velmora
