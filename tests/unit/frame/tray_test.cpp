/*
 * Checks that decodePixmap turns the embedded tray picture into 32 by 32 ARGB pixels and gives an
 * empty pixel buffer for data it can't decode.
 */
#include <gtest/gtest.h>

#include <string>

#include "embedded.h"
#include "tray.h"

using namespace vd::app;

TEST(TrayPixmap, TheTrayPictureDecodesToArgbRowsAndBrokenDataToNothing) {
    auto png = vd::embeddedFile("web/img/tray.png");
    ASSERT_TRUE(png);
    Pixmap p = decodePixmap(*png);
    EXPECT_EQ(p.width, 32);
    EXPECT_EQ(p.height, 32);
    ASSERT_EQ(p.argb.size(), 32u * 32u * 4u);
    // A transparent corner, an opaque middle: alpha comes first in every pixel.
    EXPECT_EQ(p.argb[0], 0);
    // Row 16, column 16 is pixel 528, so its alpha byte is at 2112.
    EXPECT_EQ(p.argb[(16 * 32 + 16) * 4], 255);

    for (std::string bad : {std::string(), std::string("not a picture"), std::string(png->substr(0, 60))}) {
        EXPECT_TRUE(decodePixmap(bad).argb.empty()) << bad.size();
    }
}
