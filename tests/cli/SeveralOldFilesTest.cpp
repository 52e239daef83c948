// velmora-cli with several old files (OLD, then --old FILE as many times as
// given): each read in its own encoding, together one old list, checked
// against the reference model of the rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/cli/JsonReader.h"
#include "tests/reference/ReferenceRule.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using reference::ReferenceRule;
using Lines = std::vector<std::string>;

enum class Coding { kUtf8, kUtf16Le, kGbk };

// The bytes of `lines` in `coding`, each line ended by CR LF; GBK through
// ICU's converter, apart from the program's.
std::string Encode(const Lines& lines, Coding coding) {
    std::string text = test::Join(lines, "\r\n");
    if (coding == Coding::kUtf8) return text;
    if (coding == Coding::kUtf16Le) return "\xFF\xFE" + reference::ToCharset(text, "UTF-16LE");
    return reference::ToCharset(text, "GBK");
}

// An output's lines in UTF-8, from the bytes in the encoding the summary
// names: UTF-8 or UTF-16LE (with or without the mark), else a code page
// that ICU's converter of that name decodes.
Lines Decode(const std::string& bytes, const std::string& encoding) {
    std::string text = bytes;
    if (encoding.rfind("UTF-8", 0) == 0) {
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    } else if (encoding.rfind("UTF-16LE", 0) == 0) {
        if (text.rfind("\xFF\xFE", 0) == 0) text.erase(0, 2);
        text = reference::FromCharset(text, "UTF-16LE");
    } else {
        text = reference::FromCharset(text, encoding.c_str());
    }
    bool ended;
    Lines lines = test::CrLfLines(text, ended);
    if (!lines.empty() && !ended) ADD_FAILURE() << "a line without its CR LF";
    return lines;
}

struct OldFile {
    std::string name;
    Lines entries;
    Coding coding;
    bool missing = false;
};

struct Case {
    const char* what;
    std::vector<OldFile> olds;  // the first is OLD, the others --old
    Lines fresh;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class SeveralOldFilesTest : public testing::TestWithParam<Case> {
  protected:
    test::TempDir dir_;
    test::ScopedLocale locale_{"zh_CN.UTF-8"};
};

TEST_P(SeveralOldFilesTest, AreOneOldListInTheirOrder) {
    const Case& c = GetParam();
    std::vector<std::string> args = {"--summary=json", "-o", "added.txt", "--gone", "gone.txt"};
    Lines oldData;
    int missing = 0;
    for (size_t i = 0; i < c.olds.size(); ++i) {
        const OldFile& f = c.olds[i];
        if (i > 0) args.push_back("--old");
        args.push_back(f.name);
        if (f.missing) {
            ++missing;
            continue;
        }
        dir_.Write(f.name, Encode(f.entries, f.coding));
        oldData.insert(oldData.end(), f.entries.begin(), f.entries.end());
    }
    dir_.Write("new.txt", Encode(c.fresh, Coding::kUtf8));
    args.insert(args.begin() + 5 + 2 * static_cast<int>(c.olds.size()) - 1, "new.txt");
    test::CliResult r = test::RunCliIn(dir_.Root(), args);
    ASSERT_EQ(0, r.status) << r.err;
    test::Json s = test::Json::Parse(r.err);

    ReferenceRule rule("zh_CN");
    auto output = [&](const char* answer, const char* file) {
        return Decode(test::ReadFile(dir_.Path(file)), s["outputs"][answer]["encoding"].text);
    };
    EXPECT_EQ(rule.Added(oldData, c.fresh), output("added", "added.txt"));
    // Of equal old entries, the first spelling met: OLD's, then the --old
    // files' in the order given.
    EXPECT_EQ(rule.Added(c.fresh, oldData), output("gone", "gone.txt"));
    EXPECT_EQ(static_cast<int>(oldData.size()), s["old"].Int());
    EXPECT_EQ(missing, static_cast<int>(s["warnings"].items.size()));

    // Each --old file read is named with its own encoding.
    std::vector<std::string> named;
    for (const test::Json& f : s["inputs"]["moreOld"].items) named.push_back(f["file"].text);
    std::vector<std::string> read;
    for (size_t i = 1; i < c.olds.size(); ++i)
        if (!c.olds[i].missing) read.push_back(c.olds[i].name);
    EXPECT_EQ(read, named);
}

const Case kCases[] = {
    {"encodings mixed",
     {{"old.txt", {"张三", "13800000001"}, Coding::kGbk},
      {"more.txt", {"李四", "Alice"}, Coding::kUtf16Le},
      {"last.txt", {"王五"}, Coding::kUtf8}},
     {"张三", "李四", "王五", "赵六", "alice", "13800000001", "13800000002"}},
    {"one entry in two files in two spellings",
     {{"old.txt", {"Bob", "x"}, Coding::kUtf8},
      {"a.txt", {"BOB", "ALICE", "y"}, Coding::kUtf8},
      {"b.txt", {"alice", "Y", "张三"}, Coding::kGbk}},
     {"z"}},
    {"a missing old file among several",
     {{"old.txt", {"1", "2"}, Coding::kUtf8},
      {"none.txt", {}, Coding::kUtf8, true},
      {"c.txt", {"3", "李四"}, Coding::kUtf16Le}},
     {"1", "3", "4", "李四", "王五"}},
    {"OLD missing, the others read",
     {{"none.txt", {}, Coding::kUtf8, true}, {"c.txt", {"3", "7"}, Coding::kGbk}},
     {"3", "4"}},
    {"gone across all of them",
     {{"old.txt", {"13900000000", "Ärger"}, Coding::kUtf8},
      {"a.txt", {"13900000001", "A\u0308RGER", "éCOLE"}, Coding::kUtf16Le},
      {"b.txt", {"École", "13900000002"}, Coding::kUtf8},
      {"c.txt", {"王五", "13900000003"}, Coding::kGbk}},
     {"13900000001", "ärger"}},
};

TEST(SeveralOldFilesUsage, AnEmptyNameIsAUsageError) {
    test::TempDir dir;
    test::CliResult r = test::RunCliIn(dir.Root(), {"-o", "out.txt", "--old", "", "old.txt"});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("--old")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.txt")));
}

INSTANTIATE_TEST_SUITE_P(Cli, SeveralOldFilesTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
}  // namespace velmora
