// The rule on Windows takes the system's code page and the user's locale.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/rule/Collation.h"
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

}  // namespace
}  // namespace velmora
