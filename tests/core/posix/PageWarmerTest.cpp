// The helper that makes reserved room present ahead of the appends: it
// follows the marks, goes when told or when idle, and never changes what the
// appending thread writes. The ThreadSanitizer build runs these.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/base/Buffer.h"
#include "core/list/StringList.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
constexpr size_t kMiB = size_t{1} << 20;

// Fresh anonymous memory, none of it present yet.
class Room {
  public:
    explicit Room(size_t bytes) : bytes_(bytes) {
        p_ = static_cast<char*>(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        madvise(p_, bytes, MADV_NOHUGEPAGE);  // page by page, as counted below
    }
    ~Room() { munmap(p_, bytes_); }
    char* Data() { return p_; }
    // How many bytes from the start on are present, page by page.
    size_t PresentFromStart() const {
        std::vector<unsigned char> v = Resident();
        size_t n = 0;
        while (n < v.size() && (v[n] & 1)) ++n;
        return n * Page();
    }
    size_t PresentAnywhere() const {
        size_t n = 0;
        for (unsigned char b : Resident()) n += b & 1;
        return n * Page();
    }

  private:
    static size_t Page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
    std::vector<unsigned char> Resident() const {
        std::vector<unsigned char> v(bytes_ / Page());
        mincore(p_, bytes_, v.data());
        return v;
    }

    char* p_;
    size_t bytes_;
};

bool CanPopulate() {
#ifdef MADV_POPULATE_WRITE
    Room probe(1 << 16);
    return madvise(probe.Data(), 1 << 16, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

// Waits, event by event of the helper, until `ready`.
template <typename F>
void WaitFor(const PageWarmer& warmer, F ready) {
    for (uint32_t seen = warmer.Events(); !ready(); seen = warmer.Events())
        warmer.WaitForEvent(seen);
}

TEST(PageWarmer, FollowsTheMarksALeadAhead) {
    if (!CanPopulate()) GTEST_SKIP() << "pages cannot be made present on request here";
    Room room(96 * kMiB);
    PageWarmer warmer(room.Data(), 96 * kMiB);
    warmer.Mark(0);
    WaitFor(warmer, [&] { return warmer.Done() >= PageWarmer::kLead || warmer.Left(); });
    // Without a further mark it goes no further than the lead, however long.
    EXPECT_EQ(PageWarmer::kLead, warmer.Done());
    EXPECT_FALSE(warmer.Left());
    EXPECT_GE(room.PresentFromStart(), PageWarmer::kLead);
    EXPECT_LE(room.PresentAnywhere(), PageWarmer::kLead + 2 * kMiB) << "ran ahead of the marks";
    warmer.Mark(64 * kMiB);
    WaitFor(warmer, [&] { return warmer.Left(); });  // all is present
    EXPECT_EQ(96 * kMiB, room.PresentFromStart());
}

// Destroyed while it works, it stops within a step: far from all is present.
TEST(PageWarmer, GoesAtOnceWhenDestroyed) {
    Room room(1024 * kMiB);
    {
        PageWarmer warmer(room.Data(), 1024 * kMiB);
        warmer.Mark(1024 * kMiB);
        WaitFor(warmer, [&] { return warmer.Done() > 0 || warmer.Left(); });
    }
    EXPECT_LT(room.PresentAnywhere(), 1024 * kMiB);
}

TEST(PageWarmer, LeavesWhenTheMarksStandStill) {
    if (!CanPopulate()) GTEST_SKIP() << "pages cannot be made present on request here";
    PageWarmer::SetIdleLimit(50ms);
    Room room(96 * kMiB);
    PageWarmer warmer(room.Data(), 96 * kMiB);
    warmer.Mark(kMiB);
    WaitFor(warmer, [&] { return warmer.Left(); });
    PageWarmer::SetIdleLimit(4000ms);
    EXPECT_LT(room.PresentAnywhere(), 96 * kMiB);
}

// Appends while the helper makes their room present: the list holds exactly
// what was appended, also across the room's growth.
TEST(PageWarmer, AppendsBesideTheHelperKeepEveryEntry) {
    SetWarmThreshold(0);
    auto rule = std::make_shared<const Collation>(LocaleSettings{"UTF-8", ""});
    TStringList source(rule);
    for (int i = 0; i < 300000; ++i)
        source.Add(i % 7 == 0 ? "tel" + std::to_string(i) : std::to_string(13000000000LL + i));
    TStringList added(rule);
    added.Reserve(200000);  // grows past it below
    for (int i = 0; i < source.Count(); ++i) added.AppendFrom(source, i);
    SetWarmThreshold(size_t{64} << 20);
    ASSERT_EQ(source.Count(), added.Count());
    for (int i = 0; i < source.Count(); i += 997) ASSERT_EQ(source.Strings(i), added.Strings(i));
    EXPECT_EQ(source.Strings(source.Count() - 1), added.Strings(added.Count() - 1));
}

}  // namespace
}  // namespace velmora
