// The rule on Windows takes the system's code page and the user's locale.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/base/Buffer.h"
#include "core/rule/Collation.h"
#include "core/run/DiskRun.h"
#include "core/text/CodePage.h"

namespace velmora {
namespace {

TEST(Platform, TheLocaleIsTheSystems) {
    LocaleSettings s = LocaleFromEnvironment();
    EXPECT_EQ("windows-" + std::to_string(GetACP()), s.codePage);
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
    std::wstring wide(name);
    EXPECT_EQ(std::string(wide.begin(), wide.end()).replace(2, 1, "_"), s.collation);
    auto rule = Collation::FromEnvironment();
    EXPECT_EQ(s.codePage, rule->Settings().codePage);
    if (GetACP() == 936) {
        EXPECT_EQ(-1, rule->Compare("\xd6\xd0\xb9\xfa", "\xd6\xd0\xce\xc4"));  // 中国, 中文 in GBK
        EXPECT_EQ("zh_CN", s.collation);
    }
    EXPECT_EQ(0, rule->Compare("ABC", "abc"));
}

// A job's memory limit bounds the memory the run counts on, as a cgroup's
// does on Linux: the default budget stays within it.
TEST(Platform, AJobsMemoryLimitBoundsTheBudget) {
    const MemoryFigures machine = MachineMemory();
    ASSERT_GT(machine.total, uint64_t{1} << 30);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(nullptr, job);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = size_t{768} << 20;
    ASSERT_TRUE(
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
    ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION kept{};
    QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &kept, sizeof kept, nullptr);
    if (kept.ProcessMemoryLimit != limits.ProcessMemoryLimit) {
        CloseHandle(job);
        GTEST_SKIP() << "this system keeps no job memory limit (Wine takes and drops it)";
    }
    const MemoryFigures inJob = MachineMemory();
    const uint64_t budget = DefaultMemoryBudget();
    // The limit off again for the tests after this one.
    limits.BasicLimitInformation.LimitFlags = 0;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    CloseHandle(job);
    EXPECT_EQ(uint64_t{768} << 20, inJob.total);
    EXPECT_LE(inJob.free, uint64_t{768} << 20);
    EXPECT_GT(budget, 0u);
    EXPECT_LE(budget, uint64_t{384} << 20);
}

}  // namespace
}  // namespace velmora
