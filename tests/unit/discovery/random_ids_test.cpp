#include "random_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vd::discovery {
namespace {

TEST(RandomIds, UUIDsAndMessageIds) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string u = newUUID();
        ASSERT_EQ(u.size(), 36u);
        EXPECT_EQ(u[8], '-');
        EXPECT_EQ(u[13], '-');
        EXPECT_EQ(u[18], '-');
        EXPECT_EQ(u[23], '-');
        EXPECT_EQ(u[14], '4');
        EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
        EXPECT_EQ(u.find_first_not_of("0123456789abcdef-"), std::string::npos);
        seen.insert(u);
        EXPECT_NE(randUint16(), 0);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace vd::discovery
