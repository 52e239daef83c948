// Where the locale comes from on POSIX systems: the locale variables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/rule/Collation.h"
#include "core/text/CodePage.h"
#include "tests/support/TestUtil.h"

namespace velmora {
namespace {

// Checks that the locale variables decide both the code page and the collation. The first test
// reads the settings directly; the second takes them through a collation rule, which then compares
// texts in the chosen code page.
TEST(CodePage, EnvironmentOrder) {
    test::ScopedLocale locale("C");
    setenv("LC_ALL", "", 1);
    setenv("LC_CTYPE", "zh_CN.GBK", 1);
    setenv("LC_COLLATE", "de_DE.UTF-8", 1);
    setenv("LANG", "en_US.GB18030", 1);
    LocaleSettings s = LocaleFromEnvironment();
    EXPECT_EQ("windows-936", s.codePage);
    EXPECT_EQ("de_DE", s.collation);
    // LC_ALL now outranks LC_CTYPE and LC_COLLATE, which are both still set.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    s = LocaleFromEnvironment();
    EXPECT_EQ("UTF-8", s.codePage);
    EXPECT_EQ("ja_JP", s.collation);
}

TEST(Collation, EnvironmentPicksTheRule) {
    {
        test::ScopedLocale locale("zh_CN.GBK");
        auto rule = Collation::FromEnvironment();
        EXPECT_EQ("windows-936", rule->Settings().codePage);
        EXPECT_EQ(0, rule->Compare("\xc3\xa4", "\xc3\xa4"));
        // The first two bytes are equal, so the last two decide the order.
        EXPECT_EQ(-1, rule->Compare("\xd6\xd0\xb9\xfa", "\xd6\xd0\xce\xc4"));
    }
    test::ScopedLocale locale("C");
    EXPECT_EQ("", Collation::FromEnvironment()->Settings().collation);
}

}  // namespace
}  // namespace velmora
