// Bad, odd and hostile inputs: each gives the right result or a clear error,
// in bounded time, and never loses the previous output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/base/Errors.h"
#include "core/list/StringList.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Each test gets its own folder and a rule of UTF-8 and zh_CN. Most run Load or a save inside
// Error, which turns the thrown exception into its message, so that the exact text can be
// compared.
class HostileInputTest : public testing::Test {
  protected:
    std::shared_ptr<const Collation> rule_ =
        std::make_shared<const Collation>(LocaleSettings{"UTF-8", "zh_CN"});
    test::TempDir dir_;

    // Sorting is set before the load, so the lines go into a list already sorted, which keeps one
    // of each set of equal entries.
    TStringList Load(const std::string& path, bool sorted = false) {
        TStringList list(rule_);
        list.SetSorted(sorted);
        list.LoadFromFile(path);
        return list;
    }
    // Only the program's own Exception is turned into text; another kind passes through and fails
    // the test. A call that throws nothing gives "no error", which matches no expected message.
    std::string Error(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return "no error";
    }
};

// Random bytes hold control bytes no text has and are refused; with those
// left out (every high byte, NUL, CR and LF kept), they give their lines.
TEST_F(HostileInputTest, RandomBytesAreRefusedAndOtherBytesGiveTheirLines) {
    // The fixed seed gives the same bytes on each run.
    std::mt19937 rng(9);
    std::string data(1 << 20, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    EXPECT_EQ(Error([&] { Load(dir_.Write("random.bin", data)); }),
              dir_.Path("random.bin") +
                  " is binary data, not a text file: choose the text file that holds the list");
    // Besides NUL, the ranges leave out 09 to 0D and 1B, so tabs, line ends, form feeds and
    // escapes stay in the data.
    auto binaryOnly = [](unsigned char c) {
        return (c >= 0x01 && c <= 0x08) || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
    };
    // A refused byte is drawn again until an allowed one comes; 25 of the 256 values are refused,
    // so this ends soon.
    for (char& c : data)
        while (binaryOnly(static_cast<unsigned char>(c))) c = static_cast<char>(rng());
    std::string path = dir_.Write("random.txt", data);
    Buffer raw;
    raw.Append(data);
    // The parser is run directly on the same bytes, and its line count is what the unsorted list
    // must show.
    NumberText expected = ParseNumberText(std::move(raw), LocaleSettings{"UTF-8", ""});
    TStringList plain = Load(path);
    ASSERT_EQ(expected.lines.size(), static_cast<size_t>(plain.Count()));
    TStringList sorted = Load(path, true);
    // Strictly less, not just in order: two equal neighbours would fail too.
    for (int i = 1; i < sorted.Count(); ++i)
        ASSERT_LT(rule_->Compare(sorted.Strings(i - 1), sorted.Strings(i)), 0) << i;
}

TEST_F(HostileInputTest, OneLineOf100MiB) {
    std::string line(100 << 20, '7');
    // One odd character makes a shifted or wrongly joined piece show in the comparison.
    line[12345] = 'x';
    TStringList list = Load(dir_.Write("long.txt", line + "\r\n"));
    ASSERT_EQ(1, list.Count());
    EXPECT_EQ(line, list.Strings(0));
}

TEST_F(HostileInputTest, TenMillionEmptyLines) {
    std::string path = dir_.Write("empty.txt", std::string(10000000, '\n'));
    // Each LF ends one entry and nothing follows the last, so the count is that of the bytes;
    // sorted, they fall together into one.
    EXPECT_EQ(10000000, Load(path).Count());
    TStringList sorted = Load(path, true);
    ASSERT_EQ(1, sorted.Count());
    EXPECT_EQ("", sorted.Strings(0));
}

TEST_F(HostileInputTest, InvalidSequencesStayApartInEveryCodePage) {
    const std::string bad[] = {"\x80",     "\x81",         "\xfe",
                               "\xff",     "\x81\x30",     "\xc3",
                               "\xe4\xb8", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                               "a\xff",    "A\xff"};
    for (const char* cp : {"UTF-8", "windows-936", "GB18030"}) {
        Collation rule(LocaleSettings{cp, "zh_CN"});
        for (const auto& a : bad)
            for (const auto& b : bad) {
                // Only identical bytes are equal, or "a" and "A" before the same bad byte, since
                // case still folds there. Replacing bad bytes by one common character would
                // wrongly make "\x80" equal "\xff".
                bool same =
                    a == b || (a == "a\xff" && b == "A\xff") || (a == "A\xff" && b == "a\xff");
                EXPECT_EQ(same, rule.Equal(a, b))
                    << cp << ": " << testing::PrintToString(a) << " " << testing::PrintToString(b);
            }
    }
}

// The file grows while it is read: what a read delivers is what counts.
TEST_F(HostileInputTest, FileGrowingWhileRead) {
    // The path and the counter are static so that the lambda below can use them without a capture.
    // The counter is set to zero separately, as a static is initialized only once even if the test
    // is repeated.
    static std::string path;
    path = dir_.Write("growing.txt", "1\r\n2\r\n");
    static int calls;
    calls = 0;
    test::ScopedSysCalls sys;
    sys->read = [](int fd, void* b, size_t n) -> ssize_t {
        // The file has 6 bytes until the first read call and 12 from then on, so a size taken
        // earlier would cut off the last two lines.
        if (++calls == 1) test::TempDir::AppendTo(path, "3\r\n4\r\n");
        return ::read(fd, b, n);
    };
    TStringList list = Load(path);
    ASSERT_EQ(4, list.Count());
    EXPECT_EQ("4", list.Strings(3));
}

TEST_F(HostileInputTest, OnlyRegularFilesAreRead) {
    std::string fifo = dir_.Path("fifo"), sock = dir_.Path("sock");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    // Binding creates the socket's file at that path.
    ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    // A plain open of a FIFO waits for a writer, and /dev/zero never ends, so both must be turned
    // away by kind and not by reading them.
    for (const std::string& path :
         {fifo, sock, std::string("/dev/zero"), std::string("/dev/null")}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ("Cannot open file " + path, Error([&] { Load(path); }));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << path;
    }
    close(s);
}

TEST_F(HostileInputTest, OddPaths) {
    std::string deep = dir_.Root().string();
    // mkdir makes one level at a time. Each name of 200 bytes is within the limit for a name; only
    // the whole path is long.
    while (deep.size() < 3000) {
        deep += "/" + std::string(200, 'd');
        mkdir(deep.c_str(), 0755);
    }
    const std::string names[] = {"with blank.txt", " leading.txt", "trailing.txt ", "号码 数据.txt",
                                 "star*.txt", "q?.txt",
                                 deep.substr(dir_.Root().string().size() + 1) + "/x.txt",
                                 // Names at the 255-byte limit are replaced too:
                                 // 82 Chinese characters and ".txt", 255 ASCII bytes.
                                 [] {
                                     std::string n;
                                     // 号 is three bytes in UTF-8, so the name has 82 * 3 + 4 = 250
                                     // bytes, which leaves room for only five more.
                                     for (int i = 0; i < 82; ++i) n += "号";
                                     return n + ".txt";
                                 }(),
                                 std::string(255, 'n')};
    for (const std::string& name : names) {
        std::string path = dir_.Write(name, "2\r\n1\r\n");
        TStringList list = Load(path, true);
        ASSERT_EQ(2, list.Count()) << name;
        // The list is saved over the file it was read from, and the swapped lines show that the
        // content was replaced.
        list.SaveToFile(path);
        EXPECT_EQ("1\r\n2\r\n", test::ReadFile(path)) << name;
    }
    std::string tooLong = dir_.Path(std::string(5000, 'x'));
    EXPECT_EQ("Cannot open file " + tooLong, Error([&] { Load(tooLong); }));
    TStringList list(rule_);
    EXPECT_EQ("Cannot create file " + tooLong, Error([&] { list.SaveToFile(tooLong); }));
}

TEST_F(HostileInputTest, OutputInAFolderWithoutWritePermission) {
    std::string folder = dir_.Path("locked");
    mkdir(folder.c_str(), 0555);
    // The unprivileged user must be able to pass through the root folder, so that the refusal
    // comes from the locked one.
    chmod(dir_.Root().c_str(), 0755);
    TStringList list(rule_);
    list.Add("1");
    // Root is not bound by permission bits, so the save runs as another user.
    EXPECT_EQ("Cannot create file " + folder + "/out.txt", test::AsUnprivileged([&] {
                  return Error([&] { list.SaveToFile(folder + "/out.txt"); });
              }));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A real full disk: a small tmpfs, where mounting one is allowed.
TEST_F(HostileInputTest, FullDiskKeepsThePreviousOutput) {
    std::string mnt = dir_.Path("small");
    mkdir(mnt.c_str(), 0755);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::string target = mnt + "/out.txt";
    std::string previous(100000, '5');
    test::TempDir::AppendTo(target, previous);
    TStringList list(rule_);
    // Each entry takes 11 digits and a CRLF: 30000 * 13 = 390000 bytes, more than the 262144 of
    // the whole disk, while the 100000 bytes of the previous output fit.
    for (int i = 0; i < 30000; ++i) list.Add(std::to_string(13000000000LL + i));
    EXPECT_EQ("Stream write error", Error([&] { list.SaveToFile(target); }));
    EXPECT_EQ(previous, test::ReadFile(target));
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(mnt)) files += e.is_regular_file();
    // Just the old output remains; a partly written file left behind would make two.
    EXPECT_EQ(1, files);
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this unmount; the test's
    // folder cannot be removed while the disk is mounted in it.
    umount(mnt.c_str());
}

}  // namespace
}  // namespace velmora
