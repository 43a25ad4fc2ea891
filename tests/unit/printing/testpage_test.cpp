// The test page document: exact layout, escaping, and real PDF tools reading it.

#include <gtest/gtest.h>

#include <array>
#include <regex>

#include "fake_cups.h"
#include "look_path.h"
#include "process.h"
#include "product.h"
#include "testpage.h"

using namespace vd::app;
using namespace std::chrono_literals;

TEST(TestPage, Escaping) {
    const std::array<std::pair<const char*, const char*>, 7> cases{{
        {"Office(2)", "Office\\(2\\)"},
        {"사무실", "???"},
        {"a\\b", "a\\\\b"},
        {"tab\there\n", "tab?here?"},
        {"caf\xc3\xa9 \xff\xfe!",
         "caf? ?"
         "?!"},
        {"~ \x7f", "~ ?"},
        // A surrogate or an overlong form is no character: one "?" per byte.
        {"[\xed\xa0\x80][\xe0\x80\xaf]", "[???][???]"},
    }};
    for (const auto& [in, want] : cases) EXPECT_EQ(pdfEscape(in), want) << in;
}

TEST(TestPage, LayoutAndOffsets) {
    std::string pdf = testPagePDFWith("Office(2) 사무실", "pc-1", "2026-03-07 15:05:09");
    ASSERT_TRUE(pdf.starts_with("%PDF-1.4\n"));
    const std::array<std::size_t, 6> offsets{9, 58, 115, 251, 321, 396};
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_EQ(pdf.compare(offsets[i], 7, std::to_string(i + 1) + " 0 obj"), 0) << "object " << i + 1;
    }
    // The xref table lists the same offsets, and startxref points at it.
    auto xref = pdf.find("xref\n0 7\n0000000000 65535 f \n");
    ASSERT_NE(xref, std::string::npos);
    std::string table = pdf.substr(xref + 29, 6 * 20);
    EXPECT_EQ(table,
              "0000000009 00000 n \n0000000058 00000 n \n0000000115 00000 n \n0000000251 00000 n \n"
              "0000000321 00000 n \n0000000396 00000 n \n");
    EXPECT_NE(pdf.find("startxref\n" + std::to_string(xref) + "\n%%EOF"), std::string::npos);
    EXPECT_NE(pdf.find("trailer\n<< /Size 7 /Root 1 0 R >>\n"), std::string::npos);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/Length (\\d+) >>\nstream\n")));
    std::size_t start = static_cast<std::size_t>(m.position(0) + m.length(0));
    std::size_t end = pdf.find("\nendstream", start);
    std::string content = pdf.substr(start, end - start);
    EXPECT_EQ(std::to_string(content.size()), m[1].str());
    EXPECT_TRUE(content.ends_with("\n"));
    for (char c : content) ASSERT_TRUE(static_cast<unsigned char>(c) < 128);

    for (const char* line :
         {"0.00 0.55 0.85 rg 72 640 70 40 re f\n", "0.60 0.60 0.60 rg 452 640 70 40 re f\n",
          "0 0 0 RG 2 w 36 36 523 770 re S\n", "BT /F2 28 Tf 0 0 0 rg 72 740 Td (Vandrel Test Page) Tj ET\n",
          "BT /F1 12 Tf 0 0 0 rg 72 600 Td (Printer:  Office\\(2\\) ?"
          "?"
          "?) Tj ET\n",
          "BT /F1 12 Tf 0 0 0 rg 72 582 Td (Computer: pc-1) Tj ET\n",
          "BT /F1 12 Tf 0 0 0 rg 72 564 Td (Date:     2026-03-07 15:05:09) Tj ET\n",
          "0 0 0 RG 0.2 w 72 460 m 523 460 l S\n", "0 0 0 RG 0.8 w 72 432 m 523 432 l S\n",
          "0 0 0 RG 2.2 w 72 348 m 523 348 l S\n", "0 0 0 RG 2.5 w 72 334 m 523 334 l S\n"}) {
        EXPECT_NE(content.find(line), std::string::npos) << line;
    }
    EXPECT_NE(content.find("(This page was printed by Vandrel " + std::string(vd::app::kVersion) +
                           " to check that the printer works correctly.)"),
              std::string::npos);
}

TEST(TestPage, RealPdfToolsReadIt) {
    for (const char* tool : {"qpdf", "pdfinfo", "pdftoppm"}) {
        if (vd::lookPath({tool}).empty()) GTEST_SKIP() << tool << " missing (scripts/install-deps)";
    }
    char tmpl[] = "/tmp/vdpdf.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string file = dir + "/page.pdf";
    vdtest::writeAll(file, testPagePDF("Laser (Front) 사무실"));

    auto check = vd::runCmd(20s, "qpdf", {"--check", file});
    EXPECT_TRUE(check.ok()) << check.out << check.errOut;
    EXPECT_EQ(check.errOut, "");
    auto info = vd::runCmd(20s, "pdfinfo", {file});
    ASSERT_TRUE(info.ok()) << info.errOut;
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("595 x 842 pts (A4)"), std::string::npos) << info.out;
    auto ppm = vd::runCmd(20s, "pdftoppm", {"-r", "72", "-png", file, dir + "/out"});
    ASSERT_TRUE(ppm.ok()) << ppm.errOut;
    std::string png = vdtest::readAll(dir + "/out-1.png");
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 595u);
    EXPECT_EQ(be32(20), 842u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/out-2.png"));
    // The text layer carries the escaped names as written.
    auto text = vd::runCmd(20s, "pdftotext", {file, "-"});
    if (text.ok()) {
        EXPECT_NE(text.out.find("Laser (Front) ?"
                                "??"),
                  std::string::npos)
            << text.out;
    }
    std::filesystem::remove_all(dir);
}
