// Saving and loading through the file layer: its failures name the path, a
// save replaces the target as one step or rewrites it in place, and injected
// faults lose nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/base/Errors.h"
#include "core/list/StringList.h"
#include "core/text/TextFile.h"
#include "tests/support/ScopedSysCalls.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// These tests save and load lists through real files in a temporary folder and check the bytes,
// modes and names left on disk. Load and Save each build their own list from the shared rule_, so
// only the file carries entries from one to the other. Message turns a thrown Exception into its
// text, which lets a test compare a failure together with the path it names. The fault tests
// overwrite entries of the Sys() table while a ScopedSysCalls object lives, so that object has to
// exist before a call is replaced.
class FileTest : public testing::Test {
  protected:
    std::shared_ptr<const Collation> rule_ =
        std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""});
    test::TempDir dir_;

    // A failed load leaves as an exception, not as an empty result. The entries are copied into
    // strings of their own because the list ends with this call.
    Lines Load(const std::string& path) {
        TStringList list(rule_);
        list.LoadFromFile(path);
        Lines out;
        for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.Strings(i));
        return out;
    }
    void Save(const Lines& lines, const std::string& path) {
        TStringList list(rule_);
        for (const auto& l : lines) list.Add(l);
        list.SaveToFile(path);
    }
    // Success gives a text of its own, so a test that expects a failure cannot pass when nothing
    // was thrown. Only Exception is caught; another type passes through and fails the test.
    std::string Message(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return "no error";
    }
};

TEST_F(FileTest, SaveAndLoadRoundTrip) {
    std::string path = dir_.Path("out.txt");
    // An empty last entry survives because each entry is written with its own CR LF: "A" and ""
    // make the five bytes A CR LF CR LF. On loading, the final line end closes the second entry
    // and does not open a third.
    Save({"A", ""}, path);
    EXPECT_EQ("A\r\n\r\n", test::ReadFile(path));
    EXPECT_EQ((Lines{"A", ""}), Load(path));
    Save({}, path);
    EXPECT_EQ("", test::ReadFile(path));
    for (const char* end : {"\n", "\r", "\r\n"}) {
        EXPECT_EQ((Lines{"13800000000", "x y"}),
                  Load(dir_.Write("ends.txt", "13800000000"s + end + "x y" + end)))
            << testing::PrintToString(end);
    }
}

TEST_F(FileTest, FileExists) {
    dir_.Write("a.txt", "1");
    dir_.Write("b.dat", "1");
    mkdir(dir_.Path("folder.txt.d").c_str(), 0755);
    // A folder does not count as a file, and a pattern is true once a file fits it: "?.txt" finds
    // a.txt by its one-letter stem. A pattern in a folder that does not exist gives plain false,
    // not an error.
    struct Case {
        std::string path;
        bool expected;
    } cases[] = {
        {"", false},
        {dir_.Path("a.txt"), true},
        {dir_.Path("missing.txt"), false},
        {dir_.Path("folder.txt.d"), false},
        {dir_.Path("*.dat"), true},
        {dir_.Path("?.txt"), true},
        {dir_.Path("*.none"), false},
        {dir_.Path("nofolder/*.txt"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, FileExists(c.path)) << c.path;
}

TEST_F(FileTest, LoadFailuresNameThePathAndLeaveTheList) {
    dir_.Write("b.dat", "1");
    mkdir(dir_.Path("sub").c_str(), 0755);
    mkfifo(dir_.Path("fifo").c_str(), 0644);
    // "*.dat" would satisfy FileExists, as b.dat is there, but loading takes the pattern as a
    // literal name and refuses it. A FIFO without a writer would block an ordinary open for
    // reading, and /dev/zero has no end, so both must be turned away before any reading.
    for (const std::string& path : {dir_.Path("*.dat"), dir_.Path("sub"), dir_.Path("none"),
                                    dir_.Path("fifo"), std::string("/dev/zero")}) {
        TStringList list(rule_);
        // The entry put in first shows that a load does not clear the list before it knows that
        // the file can be read.
        list.Add("kept");
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ("Cannot open file " + path, Message([&] { list.LoadFromFile(path); }));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << path;
        ASSERT_EQ(1, list.Count());
        EXPECT_EQ("kept", list.Strings(0));
    }
}

TEST_F(FileTest, SaveReplacesAsOneStep) {
    std::string target = dir_.Write("out.txt", "old\r\n");
    // 0640 is neither the 0600 that mkstemp gives nor the 0644 a usual umask leaves, so finding it
    // after the save shows that the mode was carried over to the new file.
    chmod(target.c_str(), 0640);
    Save({"1", "2"}, target);
    EXPECT_EQ("1\r\n2\r\n", test::ReadFile(target));
    struct stat st;
    ASSERT_EQ(0, stat(target.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);

    // Through a link, to the file it names; the link stays a link.
    std::string link = dir_.Path("link.txt");
    // The link holds a relative name, which counts from the link's own folder and not from the
    // current directory; the save has to resolve it the same way to reach the target.
    ASSERT_EQ(0, symlink("out.txt", link.c_str()));
    Save({"3"}, link);
    EXPECT_EQ("3\r\n", test::ReadFile(target));
    struct stat lst;
    ASSERT_EQ(0, lstat(link.c_str(), &lst));
    EXPECT_TRUE(S_ISLNK(lst.st_mode));

    // No temporary file remains.
    int files = 0;
    // is_regular_file follows links, so link.txt would count as well as out.txt; leaving links out
    // makes the expected number 1.
    for (auto& e : std::filesystem::directory_iterator(dir_.Root()))
        files += e.is_regular_file() && !e.is_symlink();
    EXPECT_EQ(1, files);
}

TEST_F(FileTest, SaveFailures) {
    mkdir(dir_.Path("sub").c_str(), 0755);
    // A folder, a missing parent folder and an empty name fail alike. For the empty name the
    // message simply ends after its last space.
    for (const std::string& path : {dir_.Path("sub"), dir_.Path("nofolder/x.txt"), std::string()}) {
        EXPECT_EQ("Cannot create file " + path, Message([&] { Save({"1"}, path); })) << path;
    }
}

// Injected failures under the file layer: the target keeps its bytes, no
// temporary file remains, and the next save works.
TEST_F(FileTest, InjectedFaultsLoseNothing) {
    // The lambdas capture nothing, so they convert to the plain function pointers the table holds.
    // A message that ends in a space is completed with the target's path below; the others stand
    // as they are.
    struct Fault {
        const char* name;
        void (*install)(SysCalls&);
        const char* message;
    } faults[] = {
        {"create",
         [](SysCalls& s) {
             // Both ways of making a temporary file fail here, so that falling back from the first
             // to the second cannot rescue the save. The comma expression sets errno and then
             // yields -1.
             s.openUnnamed = [](const char*, mode_t) { return errno = ENOSPC, -1; };
             s.mkstemp = [](char*) { return errno = ENOSPC, -1; };
         },
         "Cannot create file "},
        {"write",
         [](SysCalls& s) {
             s.write = [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; };
         },
         "Stream write error"},
        {"short write",
         [](SysCalls& s) {
             // Longer writes deliver one byte and a one-byte write fails. If the six bytes of "1"
             // and "2" come as one block, five calls succeed and the sixth fails, so a writer that
             // took a short count for success would report no error.
             s.write = [](int fd, const void* b, size_t n) -> ssize_t {
                 return n > 1 ? ::write(fd, b, 1) : (errno = ENOSPC, -1);
             };
         },
         "Stream write error"},
        {"flush", [](SysCalls& s) { s.fsync = [](int) { return errno = EIO, -1; }; },
         "Stream write error"},
        {"link",
         [](SysCalls& s) { s.linkUnnamed = [](int, const char*) { return errno = EIO, -1; }; },
         "Cannot create file "},
        {"rename",
         [](SysCalls& s) { s.rename = [](const char*, const char*) { return errno = EXDEV, -1; }; },
         "Cannot create file "},
        // Without unnamed files: the same faults through a named temporary.
        {"write, named",
         [](SysCalls& s) {
             // EOPNOTSUPP is how a file system without unnamed files answers, and it sends the
             // save on to mkstemp, where a leftover would be visible in the folder.
             s.openUnnamed = [](const char*, mode_t) { return errno = EOPNOTSUPP, -1; };
             s.write = [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; };
         },
         "Stream write error"},
        {"rename, named",
         [](SysCalls& s) {
             s.openUnnamed = [](const char*, mode_t) { return errno = EOPNOTSUPP, -1; };
             s.rename = [](const char*, const char*) { return errno = EXDEV, -1; };
         },
         "Cannot create file "},
    };
    std::string target = dir_.Write("out.txt", "precious\r\n");
    for (const Fault& f : faults) {
        std::string message;
        {
            test::ScopedSysCalls sys;
            f.install(Sys());
            message = Message([&] { Save({"1", "2"}, target); });
        }
        std::string expected = f.message;
        if (expected.back() == ' ') expected += target;
        EXPECT_EQ(expected, message) << f.name;
        EXPECT_EQ("precious\r\n", test::ReadFile(target)) << f.name;
        // The target is the one entry allowed; a temporary left behind would make it two.
        EXPECT_EQ(1, dir_.Entries()) << f.name;
    }
    Save({"1"}, target);
    EXPECT_EQ("1\r\n", test::ReadFile(target));
    {
        test::ScopedSysCalls sys;
        // The named temporary must also work without a fault, both over an existing target and for
        // a name that is new.
        sys->openUnnamed = [](const char*, mode_t) { return errno = EOPNOTSUPP, -1; };
        Save({"2"}, target);
        Save({"3"}, dir_.Path("fresh.txt"));
    }
    EXPECT_EQ("2\r\n", test::ReadFile(target));
    EXPECT_EQ("3\r\n", test::ReadFile(dir_.Path("fresh.txt")));
    EXPECT_EQ(2, dir_.Entries());
}

// A FIFO as the output is written in place: refused at once without a
// reader, written through with one.
TEST_F(FileTest, FifoOutput) {
    std::string fifo = dir_.Path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    auto start = std::chrono::steady_clock::now();
    // An ordinary open of a FIFO for writing waits until a reader comes, so the time limit below
    // checks that the save does not wait.
    EXPECT_EQ("Cannot create file " + fifo, Message([&] { Save({"1"}, fifo); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A reader opened first, and a writer of its own held open until the
    // save is done, so that the reader sees the end only after the save.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int holder = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The reader was opened non-blocking so as not to wait for a writer. From here its reads must
    // block: otherwise an empty FIFO would give EAGAIN and end the loop before the save is done.
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string got;
    // The reading needs its own thread because a FIFO holds far less than the 260000 bytes saved,
    // so the writer would otherwise wait for room that nobody makes.
    std::thread drain([&] {
        char chunk[1 << 16];
        for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) got.append(chunk, n);
    });
    std::string message = Message([&] { Save(Lines(20000, "13800000000"), fifo); });
    // The holder must close before the join: the thread ends when read returns 0, which happens
    // only after the last writer is gone.
    close(holder);
    drain.join();
    close(reader);
    EXPECT_EQ("no error", message);
    // Each entry takes 13 bytes, eleven digits and CR LF.
    EXPECT_EQ(20000u * 13, got.size());
}

TEST_F(FileTest, ReadOnlyTargetIsRefused) {
    std::string target = dir_.Write("ro.txt", "keep");
    chmod(target.c_str(), 0444);
    chmod(dir_.Root().c_str(), 0777);  // writable folder: only the file says no
    // Root may write a file whatever its mode says, hence the run without privileges. A rename
    // asks only for rights to the folder, so the refusal has to come from looking at the target
    // itself.
    EXPECT_EQ("Cannot create file " + target,
              test::AsUnprivileged([&] { return Message([&] { Save({"1"}, target); }); }));
    EXPECT_EQ("keep", test::ReadFile(target));
}

// Where a fresh file in the target's place would not be the same file (a
// second name, an owner it cannot give back, a folder closed to new files),
// the target itself is rewritten; mode, owner and every name stay.
TEST_F(FileTest, ReplacingKeepsWhatElseTheFileIs) {
    chmod(dir_.Root().c_str(), 0777);
    struct Case {
        const char* name;
        // Only root can give a file away with chown, so for other users this case is skipped.
        bool needsRoot;  // to give the file to another user
        std::string (*prepare)(const test::TempDir& dir);
    } cases[] = {
        {"hard link", false,
         [](const test::TempDir& dir) {
             std::string t = dir.Write("linked.txt", "old old old\r\n");
             chmod(t.c_str(), 0666);
             link(t.c_str(), dir.Path("second-name.txt").c_str());
             return t;
         }},
        {"other owner", true,
         [](const test::TempDir& dir) {
             std::string t = dir.Write("theirs.txt", "old old old\r\n");
             chmod(t.c_str(), 0666);
             chown(t.c_str(), 1000, 1000);
             return t;
         }},
        {"closed folder", false,
         [](const test::TempDir& dir) {
             mkdir(dir.Path("closed").c_str(), 0777);
             std::string t = dir.Write("closed/file.txt", "old old old\r\n");
             chmod(t.c_str(), 0666);
             // With 0555 no temporary can be made beside the file, while its own 0666 still allows
             // writing to it.
             chmod(dir.Path("closed").c_str(), 0555);
             return t;
         }},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && geteuid() != 0) continue;
        std::string target = c.prepare(dir_);
        struct stat before, after;
        ASSERT_EQ(0, stat(target.c_str(), &before)) << c.name;
        EXPECT_EQ("no error", test::AsUnprivileged([&] {
                      return Message([&] { Save({"1", "2"}, target); });
                  }))
            << c.name;
        EXPECT_EQ("1\r\n2\r\n", test::ReadFile(target)) << c.name;
        ASSERT_EQ(0, stat(target.c_str(), &after)) << c.name;
        // The inode number is what tells a rewrite from a replacement, since a renamed file would
        // bring its own. The old text, 13 bytes against 6, would also show a tail if the file were
        // not cut.
        EXPECT_EQ(before.st_ino, after.st_ino) << c.name;
        EXPECT_EQ(before.st_nlink, after.st_nlink) << c.name;
        EXPECT_EQ(before.st_uid, after.st_uid) << c.name;
        EXPECT_EQ(before.st_gid, after.st_gid) << c.name;
        EXPECT_EQ(before.st_mode, after.st_mode) << c.name;
    }
    EXPECT_EQ("1\r\n2\r\n", test::ReadFile(dir_.Path("second-name.txt")));
    // Write permission is given back so that the file inside can be removed again.
    chmod(dir_.Path("closed").c_str(), 0755);
}

// A write that fails while the target is rewritten in place is reported, and
// the target holds what was written before it, no old line after it.
TEST_F(FileTest, AFailedWriteInPlaceLeavesNoOldTail) {
    std::string target = dir_.Write("linked.txt", "old old old old\r\n");
    // The second name is what makes the save rewrite the target instead of replacing it.
    ASSERT_EQ(0, link(target.c_str(), dir_.Path("second-name.txt").c_str()));
    // The counter is static because a lambda that becomes a function pointer cannot capture a
    // local. It is set to zero anew for a repeated run of the test.
    static int calls;
    calls = 0;
    std::string message;
    {
        test::ScopedSysCalls sys;
        // The first call writes "1234" of "123456" and the next one fails. Over the old bytes
        // alone this would read "1234old old old", so the file must have been cut as well.
        sys->write = [](int fd, const void* b, size_t n) -> ssize_t {
            return ++calls == 1 ? ::write(fd, b, std::min<size_t>(n, 4)) : (errno = ENOSPC, -1);
        };
        message = Message([&] { Save({"123456", "2"}, target); });
    }
    EXPECT_EQ("Stream write error", message);
    EXPECT_EQ("1234", test::ReadFile(dir_.Path("second-name.txt")));
}

TEST_F(FileTest, ShortReadKeepsWhatWasDelivered) {
    std::string path = dir_.Write("in.txt", "111\r\n222\r\n333\r\n");
    static int calls;
    calls = 0;
    test::ScopedSysCalls sys;
    // The first read gives 7 of the 15 bytes, "111", CR LF and "22"; the next returns 0, which
    // means the end. The load has to go by what was delivered, not by the file's size, and keep
    // the cut line as an entry.
    sys->read = [](int fd, void* b, size_t n) -> ssize_t {
        return ++calls == 1 ? ::read(fd, b, std::min<size_t>(n, 7)) : 0;
    };
    EXPECT_EQ((Lines{"111", "22"}), Load(path));
}

}  // namespace
}  // namespace velmora
