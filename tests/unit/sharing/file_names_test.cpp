#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "sharing.h"

using namespace vd::app;

TEST(Names, Hidden) {
    struct Case {
        std::string_view name;
        bool hidden;
    };
    constexpr std::array cases = {
        Case{".git", true},       Case{"$RECYCLE.BIN", true},     Case{"Desktop.ini", true},
        Case{"Thumbs.db", true},  Case{"RECOVERY", true},         Case{"System Volume Information", true},
        Case{"config.msi", true}, Case{"desktop.ini.bak", false}, Case{"Documents", false},
        Case{"my.config", false}, Case{"recovery2", false},       Case{"사진", false},
    };
    for (const auto& [name, hidden] : cases) EXPECT_EQ(isHiddenName(name), hidden) << name;
}
