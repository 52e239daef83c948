// Numbers cleaned through the disk: the new list is made distinct as read,
// cleaned, and spread once more by the clean forms, so the answers and the
// counts of cleaning are those of the run in memory.
#include <string>
#include <vector>

#include "tests/cli/DiskRunFixture.h"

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
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
    } cases[] = {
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
        {"empty new file", {{"old.txt", Dressed(100, 8)}, {"new.txt", ""}}, {"old.txt", "new.txt"}},
    };
    for (const Case& c : cases) {
        for (const auto& [name, bytes] : c.files) dir_.Write(name, bytes);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--clean");
        ExpectSame(c.what, args, {"-o", "--kept", "--gone"});
        ExpectSame(std::string(c.what) + ", added alone", args, {"-o"});
    }
}

}  // namespace
}  // namespace velmora
