// The fixture of velmora-cli's answers and summary: runs in this process,
// their outputs as lines, their summary as an object, a run stopped partway.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/run/Run.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/JsonReader.h"
#include "tests/support/TestUtil.h"

// Not in an anonymous namespace: the answers' test files share one fixture
// class, as GoogleTest wants of one test suite.
namespace velmora {

using test::Json;

using Result = test::CliResult;

// The lines of an output in UTF-8, each ended by CR LF.
inline std::vector<std::string> Lines(const std::string& bytes) {
    bool ended;
    std::vector<std::string> lines = test::CrLfLines(bytes, ended);
    if (!ended) ADD_FAILURE() << "a line without its CR LF";
    return lines;
}

inline std::string Text(const std::vector<std::string>& lines) { return test::Join(lines, "\r\n"); }

// Stops the run after the entry given, as Ctrl-C does.
inline int32_t stopAfter = 0;
inline void InterruptAfter(int32_t compared) {
    if (compared == stopAfter) raise(SIGINT);
}

class CliAnswersTest : public testing::Test {
  protected:
    test::TempDir dir_;
    test::ScopedLocale locale_{"zh_CN.UTF-8"};

    // velmora-cli in this process, in the scratch folder.
    Result Run(std::vector<std::string> args) {
        return test::RunCliIn(dir_.Root(), std::move(args));
    }

    // The same with --summary=json; gives the object, which must be all of
    // standard error.
    Json RunForSummary(std::vector<std::string> args, int status = 0) {
        args.insert(args.begin(), "--summary=json");
        Result r = Run(args);
        EXPECT_EQ(status, r.status) << r.err;
        try {
            return Json::Parse(r.err);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << ": " << r.err;
            return {};
        }
    }

    std::vector<std::string> Output(const std::string& name) {
        return Lines(test::ReadFile(dir_.Path(name)));
    }

    // The old file of 4000 even numbers from 13000000000 on, the new one of
    // the first 1000 numbers, and a run of `args` on them that Ctrl-C stops
    // after the `compared`-th new entry.
    Json RunStoppedAfter(int32_t compared, std::vector<std::string> args) {
        std::string old, fresh;
        for (int i = 0; i < 4000; ++i) old += std::to_string(13000000000LL + 2 * i) + "\r\n";
        for (int i = 0; i < 1000; ++i) fresh += std::to_string(13000000000LL + i) + "\r\n";
        dir_.Write("old.txt", old);
        dir_.Write("new.txt", fresh);
        stopAfter = compared;
        EntryCompared = InterruptAfter;
        args.insert(args.end(), {"old.txt", "new.txt"});
        Json s = RunForSummary(std::move(args), 130);
        EntryCompared = nullptr;
        return s;
    }
};

}  // namespace velmora
