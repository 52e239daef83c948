// Numbers cleaned through the disk: the new list is made distinct as read,
// cleaned, and spread once more by the clean forms, so the answers and the
// counts of cleaning are those of the run in memory.
#include <algorithm>
#include <string>
#include <vector>

#include "core/run/Run.h"
#include "tests/cli/DiskRunFixture.h"
#include "tests/cli/JsonReader.h"

namespace velmora {
namespace {

// One number in many dresses, among entries that are not numbers: `salt`
// shifts which dress and which number a line holds.
std::string Dressed(int n, int salt) {
    const char* dresses[] = {"1380013%04d",
                             "+86 138-0013-%04d",
                             "86 (138) 0013 %04d",
                             "0086 13800 13%04d",
                             "１３８００１３%04d",
                             "\xE2\x80\x8B"
                             "1380013%04d",
                             "note %d",
                             "User%d@Example.com",
                             "+1 (555) %04d",
                             "555%04d",
                             "张%d",
                             "(0) %d"};
    std::string text;
    for (int i = 0; i < n; ++i) {
        char line[64];
        int k = (i * 5 + salt) % 12, v = (i * 11 + salt * 3) % (n / 3 + 1);
        std::snprintf(line, sizeof line, dresses[k], v);
        text += line;
        text += i % 2 == 0 ? "\r\n" : "\n";
    }
    return text;
}

TEST_F(DiskRunTest, CleanedNumbersAreThoseOfTheRunInMemory) {
    ExpectSameForEach(
        {
            {"dresses of one number in both lists",
             {{"old.txt", Dressed(3000, 1)}, {"new.txt", Dressed(5000, 2)}},
             {"old.txt", "new.txt"}},
            {"a number repeated in every dress, old in GBK",
             {{"old.txt", "\xD5\xC5\xC8\xFD\r\n+86 138 0013 8000\r\n13800138000\r\n"},
              {"new.txt",
               [] {
                   std::string s;
                   for (int i = 0; i < 3000; ++i)
                       s += i % 3 == 0 ? "138 0013 8000\n" : i % 3 == 1 ? "8613800138000\n" : "x\n";
                   return s + Dressed(500, 3);
               }()}},
             {"old.txt", "new.txt"}},
            {"typed dresses and several old files",
             {{"old.txt", Dressed(400, 4)},
              {"more.txt", "0086 139 0000 0000\r\n"},
              {"new.txt", Dressed(800, 5)},
              {"extra.txt", "+86 139-0000-0000\r\n(555) 0001\r\n"}},
             {"old.txt", "new.txt", "--old", "more.txt", "-e", "extra.txt"}},
            {"nothing to clean",
             {{"old.txt", Mixed(300, 6)}, {"new.txt", Mixed(500, 7)}},
             {"old.txt", "new.txt"}},
            {"empty new file",
             {{"old.txt", Dressed(100, 8)}, {"new.txt", ""}},
             {"old.txt", "new.txt"}},
        },
        {"--clean"});
}

// Every dress of one number, blanks or dashes in each of its gaps: as read,
// each is an entry of its own.
std::string EveryDress(const std::string& number, bool reversed) {
    std::vector<std::string> dresses = {""};
    for (size_t at = 1; at < number.size(); ++at) {
        std::vector<std::string> longer;
        for (const std::string& d : dresses)
            for (const char* gap : {"", " ", "-"}) longer.push_back(d + number[at - 1] + gap);
        dresses = std::move(longer);
    }
    if (reversed) std::reverse(dresses.begin(), dresses.end());
    std::string text;
    for (const std::string& d : dresses) text += d + number.back() + "\r\n";
    return text;
}

// The clean forms of many dresses of one number are spread as a few copies,
// as one entry repeated is: its partition stays within its share.
TEST_F(DiskRunTest, ManyDressesOfANumberAreSpreadAsFewCopies) {
    const std::string dressed = EveryDress("138001380", true);
    dir_.Write("old.txt", EveryDress("138001380", false) + "x\r\n");
    dir_.Write("new.txt", dressed + "y\r\n");
    ExpectSame("dresses", {"--clean", "old.txt", "new.txt"}, {"-o", "--kept", "--gone"});
    Result r = Run({"--memory", "1K", "--temp", dir_.Path("tmp"), "--clean", "--summary=json", "-o",
                    "out.txt", "old.txt", "new.txt"});
    ASSERT_EQ(0, r.status) << r.err;
    // The new list as read is spread whole (a record of eight bytes and its
    // text for each line), the clean forms of both lists as a few copies:
    // far fewer than a word for each line.
    int64_t lines = std::count(dressed.begin(), dressed.end(), '\n');
    int64_t asRead = static_cast<int64_t>(dressed.size()) + 6 * lines;
    test::Json summary = test::Json::Parse(r.err);
    EXPECT_LT(summary["memory"]["temporaryBytes"].Int(), asRead + 8 * lines / 2) << r.err;
}

// A stop while comparing counts what cleaning merged in the partitions
// compared, never more than a whole run counts.
TEST_F(DiskRunTest, AStopCountsTheMergedOfThePartitionsCompared) {
    dir_.Write("old.txt", Dressed(3000, 1));
    dir_.Write("new.txt", Dressed(6000, 2) + EveryDress("139001390", false));
    std::filesystem::create_directory(dir_.Path("tmp"));
    const std::vector<std::string> args = {"--memory", "1K", "--temp",        dir_.Path("tmp"),
                                           "--clean",  "-o", "out.txt",       "old.txt",
                                           "new.txt",  "-q", "--summary=json"};
    Result whole = Run(args);
    ASSERT_EQ(0, whole.status) << whole.err;
    struct Reset {
        ~Reset() { EntryCompared = nullptr; }
    } reset;
    EntryCompared = [](int32_t) { RequestStop(); };
    Result stopped = Run(args);
    test::Json all = test::Json::Parse(whole.err), some = test::Json::Parse(stopped.err);
    ASSERT_LT(some["new"].Int(), all["new"].Int()) << "not stopped: " << stopped.err;
    EXPECT_GT(all["merged"].Int(), 0);
    EXPECT_LE(some["merged"].Int(), all["merged"].Int());
    EXPECT_EQ(all["cleaned"].Int(), some["cleaned"].Int());
}

}  // namespace
}  // namespace velmora
