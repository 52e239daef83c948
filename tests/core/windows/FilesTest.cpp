// The file layer on Windows: share modes, the one-step replacement, names
// outside the ANSI code page, long paths and the system's wildcards.
#include <gtest/gtest.h>
#include <windows.h>
// The core's own ReplaceFile, not the system's macro for ReplaceFileW.
#undef ReplaceFile

#include <filesystem>

#include "core/base/Errors.h"
#include "core/list/StringList.h"
#include "core/text/TextFile.h"
#include "core/windows/WidePath.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

// Win32 calls set up what the core has to cope with on a real Windows file system, such as open
// handles, hard links and attributes, and then check what it left there. Paths are kept as UTF-8
// and go through WidePath for the wide system calls. ErrorOf returns a caught Exception's message,
// or an empty text when nothing was thrown, so an expected "" means success. Each test has its own
// temporary folder, which lets the number of entries show whether a temporary file was left.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

std::shared_ptr<const Collation> Rule() {
    return std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""});
}

class Files : public ::testing::Test {
  protected:
    test::TempDir dir_;
};

TEST_F(Files, AFileBeingWrittenElsewhereCannotBeLoaded) {
    std::string path = dir_.Write("held.txt", "1\r\n2\r\n");
    // This handle shares both reading and writing, so it forbids nothing itself. The load is
    // refused because its own share mode does not admit a writer that already has the file open.
    HANDLE writer =
        CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    TStringList list(Rule());
    EXPECT_EQ("Cannot open file " + path, ErrorOf([&] { list.LoadFromFile(path); }));
    CloseHandle(writer);
    // Another reader is no obstacle.
    HANDLE reader = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    // The list whose load failed is used again, so the failure must leave it fit for another load.
    list.LoadFromFile(path);
    CloseHandle(reader);
    EXPECT_EQ(2, list.Count());
}

TEST_F(Files, TheOutputIsWrittenUnsharedThenPutInPlaceKeepingAttributes) {
    std::string target = dir_.Write("out.txt", "old\r\n");
    // A newly made file is not hidden, so finding the attribute afterwards shows that it was
    // carried over from the old target.
    ASSERT_TRUE(SetFileAttributesW(WidePath(target).c_str(), FILE_ATTRIBUTE_HIDDEN));
    bool refused = false;
    // The callback runs while the temporary is open and the old out.txt is still in place, which
    // is the one moment when its share mode can be tried from outside.
    ReplaceFile(target, [&](int fd) {
        WriteAll(fd, "new\r\n");
        // The temporary beside the target admits no other reader meanwhile.
        for (auto& e : std::filesystem::directory_iterator(dir_.Root())) {
            if (e.path().filename() == "out.txt") continue;
            // The request shares reading and writing, so it does not conflict with the handle that
            // writes the temporary. A sharing violation can then come only from what that handle
            // denies to others.
            HANDLE h =
                CreateFileW(e.path().wstring().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            // The flag begins as false, so the test also fails if no temporary is found beside the
            // target. The error code is read before another system call can change it.
            refused = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ("new\r\n", test::ReadFile(target));
    EXPECT_NE(0u, GetFileAttributesW(WidePath(target).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(1, dir_.Entries());
}

TEST_F(Files, AFailedWriteLeavesTheTargetAndNoTemporary) {
    std::string target = dir_.Write("out.txt", "old\r\n");
    // The callback fails after part of the text is written. Its exception must reach the caller
    // with its type unchanged, and the half-written temporary must be gone by then.
    EXPECT_THROW(ReplaceFile(target,
                             [](int fd) {
                                 WriteAll(fd, "half");
                                 throw EWriteError();
                             }),
                 EWriteError);
    EXPECT_EQ("old\r\n", test::ReadFile(target));
    EXPECT_EQ(1, dir_.Entries());
    // A new target is made where none was.
    std::string fresh = dir_.Path("fresh.txt");
    ReplaceFile(fresh, std::string_view("1\r\n"));
    EXPECT_EQ("1\r\n", test::ReadFile(fresh));
}

// A target with a second name is written in place, so that both names show
// the new text; its attributes stay, and it is cut to what was written.
TEST_F(Files, ATargetWithASecondNameIsWrittenInPlace) {
    std::string target = dir_.Write("out.txt", "old old old\r\n");
    std::string second = dir_.Path("second.txt");
    // Moving a new file over out.txt would leave second.txt with the old text, so equal contents
    // under both names show that the file itself was written. The old 13 bytes are longer than the
    // new 5, which makes a missing cut visible.
    ASSERT_TRUE(CreateHardLinkW(WidePath(second).c_str(), WidePath(target).c_str(), nullptr));
    // Windows refuses to open a hidden file with CREATE_ALWAYS unless the call names that
    // attribute, so an in-place write has to open the target in a way that allows for it.
    ASSERT_TRUE(SetFileAttributesW(WidePath(target).c_str(), FILE_ATTRIBUTE_HIDDEN));
    ReplaceFile(target, std::string_view("new\r\n"));
    EXPECT_EQ("new\r\n", test::ReadFile(target));
    EXPECT_EQ("new\r\n", test::ReadFile(second));
    EXPECT_NE(0u, GetFileAttributesW(WidePath(target).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(2, dir_.Entries());
}

// Injected failures under the file layer: the target keeps its bytes (a new
// one is not made), no temporary remains, and the next save works.
TEST_F(Files, InjectedFaultsLoseNothing) {
    struct Fault {
        const char* name;
        void (*install)(SysCalls&);
        const char* message;
    } faults[] = {
        {"write",
         [](SysCalls& s) {
             s.write = [](int, const void*, size_t) -> std::ptrdiff_t { return -1; };
         },
         "Stream write error"},
        {"short write",
         [](SysCalls& s) {
             // A write of more than one byte delivers just the first, through the real table's
             // function. Sent as one block, the six bytes below would need six calls, of which the
             // last, for a single byte, fails.
             s.write = [](int fd, const void* b, size_t n) -> std::ptrdiff_t {
                 return n > 1 ? RealSysCalls().write(fd, b, 1) : -1;
             };
         },
         "Stream write error"},
        {"flush", [](SysCalls& s) { s.fsync = [](int) { return -1; }; }, "Stream write error"},
        {"replace", [](SysCalls& s) { s.rename = [](const char*, const char*) { return -1; }; },
         "Cannot create file "},
    };
    std::string target = dir_.Write("out.txt", "precious\r\n");
    std::string fresh = dir_.Path("fresh.txt");
    for (const Fault& f : faults) {
        // Each fault is tried over an existing target and for a new name, since the first must
        // keep its bytes and the second must not appear.
        for (const std::string& path : {target, fresh}) {
            std::string message;
            {
                test::ScopedSysCalls sys;
                f.install(Sys());
                message = ErrorOf([&] { ReplaceFile(path, std::string_view("1\r\n2\r\n")); });
            }
            std::string expected = f.message;
            // A message ending in a space is completed with the path of this round, which may be
            // the new name.
            if (expected.back() == ' ') expected += path;
            EXPECT_EQ(expected, message) << f.name << " " << path;
            EXPECT_EQ("precious\r\n", test::ReadFile(target)) << f.name;
            EXPECT_FALSE(FileExists(fresh)) << f.name;
            // In both rounds out.txt alone may remain: fresh.txt was not made, and a leftover
            // temporary would count as a second entry.
            EXPECT_EQ(1, dir_.Entries()) << f.name << ": a temporary was left";
        }
    }
    ReplaceFile(target, std::string_view("1\r\n"));
    EXPECT_EQ("1\r\n", test::ReadFile(target));
}

TEST_F(Files, RefusesTargetsThatCannotBeReplaced) {
    std::string readOnly = dir_.Write("ro.txt", "old\r\n");
    ASSERT_TRUE(SetFileAttributesW(WidePath(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ("Cannot create file " + readOnly,
              ErrorOf([&] { ReplaceFile(readOnly, std::string_view("x")); }));
    EXPECT_EQ("old\r\n", test::ReadFile(readOnly));
    // Windows does not delete a read-only file by the ordinary call, so the attribute is cleared
    // to let the folder be removed afterwards.
    SetFileAttributesW(WidePath(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::create_directory(dir_.Root() / "folder");
    std::string folder = dir_.Path("folder");
    EXPECT_EQ("Cannot create file " + folder,
              ErrorOf([&] { ReplaceFile(folder, std::string_view("x")); }));
    // A device is written in place.
    ReplaceFile("NUL", std::string_view("x"));
}

TEST_F(Files, NamesOutsideTheCodePageAndLongPathsOpen) {
    // Hangul is in neither code page 936 nor 1252.
    std::string folder = dir_.Path("\xed\x95\x9c\xea\xb5\xad");
    // Each level adds a backslash and 60 ASCII letters, so six add 366 characters. That alone is
    // beyond the classic limit of 260, though no single name comes near 255.
    for (int i = 0; i < 6; ++i) folder += "\\" + std::string(60, static_cast<char>('a' + i));
    ASSERT_GT(folder.size(), 300u);
    std::filesystem::create_directories(std::filesystem::path(WidePath(folder)));
    std::string path = folder + "\\\xe4\xb8\xad\xed\x95\x9c.txt";
    TStringList list(Rule());
    // The entries are added out of order, so that finding "2" first after loading shows that
    // neither saving nor loading sorted them.
    list.Add("2");
    list.Add("1");
    list.SaveToFile(path);
    EXPECT_TRUE(FileExists(path));
    TStringList back(Rule());
    back.LoadFromFile(path);
    ASSERT_EQ(2, back.Count());
    EXPECT_EQ("2", back.Strings(0));
}

// A name at the 255-character limit is replaced again and again: the
// temporary's name stays within the limit too.
TEST_F(Files, ANameAtTheLimitIsReplacedAgain) {
    // 251 letters and ".txt" make exactly 255, so a temporary named by adding anything to the full
    // target name would be too long.
    std::string path = dir_.Path(std::string(251, 'n') + ".txt");
    // The first round creates the file and the next two replace it, so both ways are tried at the
    // limit.
    for (const char* entry : {"1", "2", "3"}) {
        TStringList list(Rule());
        list.Add(entry);
        ASSERT_EQ("", ErrorOf([&] { list.SaveToFile(path); })) << entry;
        EXPECT_EQ(std::string(entry) + "\r\n", test::ReadFile(path)) << entry;
    }
    EXPECT_EQ(1, dir_.Entries());
}

TEST_F(Files, FileExistsUsesTheSystemsWildcards) {
    dir_.Write("numbers.txt", "1\r\n");
    std::filesystem::create_directory(dir_.Root() / "only.dir");
    // Letter case does not matter, "?" stands for the "b" of numbers.txt, and a folder does not
    // count as a file.
    struct Case {
        std::string name;
        bool exists;
    } cases[] = {
        {"numbers.txt", true}, {"NUMBERS.TXT", true}, {"*.txt", true},    {"num?ers.txt", true},
        {"*.csv", false},      {"only.dir", false},   {"missing", false}, {"", false},
    };
    // The empty name is passed as it is, because joining it to the folder would ask about the
    // folder instead.
    for (const Case& c : cases)
        EXPECT_EQ(c.exists, FileExists(c.name.empty() ? "" : dir_.Path(c.name))) << c.name;
}

// Two outputs that name one file by any of its names, or the same new
// name, are one file; a device is told apart from files.
TEST_F(Files, SameFileByAnyName) {
    std::string a = dir_.Write("a.txt", "1\r\n");
    dir_.Write("b.txt", "2\r\n");
    std::filesystem::create_directory(dir_.Root() / "sub");
    ASSERT_TRUE(
        CreateHardLinkW(WidePath(dir_.Path("second.txt")).c_str(), WidePath(a).c_str(), nullptr));
    // Existing files can be compared by identity, which finds a second hard link. For new.txt
    // there is no file to identify, so its names must agree by their full path without regard to
    // case, once "sub\.." is taken out; the same name inside sub is another file.
    struct Case {
        std::string x, y;
        bool same;
    } cases[] = {
        {"a.txt", "A.TXT", true},           {"a.txt", "second.txt", true},
        {"a.txt", "sub\\..\\a.txt", true},  {"a.txt", "b.txt", false},
        {"new.txt", "NEW.TXT", true},       {"new.txt", "sub\\..\\new.txt", true},
        {"new.txt", "other.txt", false},    {"new.txt", "a.txt", false},
        {"new.txt", "sub\\new.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.same, SameFile(dir_.Path(c.x), dir_.Path(c.y))) << c.x << " and " << c.y;
    EXPECT_TRUE(NamesDevice("NUL"));
    EXPECT_FALSE(NamesDevice(a));
    // A name with no file behind it is still an ordinary file to be made, not a device.
    EXPECT_FALSE(NamesDevice(dir_.Path("new.txt")));
}

}  // namespace
}  // namespace velmora
