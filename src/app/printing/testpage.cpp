// The program's own test page: a one-page A4 PDF 1.4 written by hand, with only the two
// standard Helvetica fonts, so every PDF reader and every CUPS filter chain takes it.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <ctime>

#include "server.h"
#include "testpage.h"
#include "unicode.h"

namespace vd::app {

namespace {

struct Bar {
    double r, g, b;
};
constexpr std::array<Bar, 6> kBars = {{
    {0.00, 0.55, 0.85},
    {0.90, 0.10, 0.45},
    {1.00, 0.80, 0.00},
    {0.10, 0.10, 0.10},
    {0.20, 0.70, 0.30},
    {0.60, 0.60, 0.60},
}};

std::string cut(const char* buf, int n, std::size_t cap) {
    return std::string(buf, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), cap - 1));
}

std::string barLine(const Bar& b, int x) {
    char buf[96];
    return cut(buf, std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f rg %d 640 70 40 re f\n", b.r, b.g, b.b, x),
               sizeof buf);
}

std::string ruleLine(double width, int y) {
    char buf[96];
    return cut(buf, std::snprintf(buf, sizeof buf, "0 0 0 RG %.1f w 72 %d m 523 %d l S\n", width, y, y), sizeof buf);
}

std::string xrefEntry(std::size_t off) {
    char buf[32];
    return cut(buf, std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off), sizeof buf);
}

std::string textLine(const char* font, int size, int x, int y, std::string_view text) {
    return "BT /" + std::string(font) + " " + std::to_string(size) + " Tf 0 0 0 rg " + std::to_string(x) + " " +
           std::to_string(y) + " Td (" + pdfEscape(text) + ") Tj ET\n";
}

std::string hostName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::string localNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return {};
    char buf[32];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

}  // namespace

std::string pdfEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c <= 126) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // One "?" per character: a whole well-formed sequence, else the single stray byte.
        std::size_t len = 1;
        (void)decodeUTF8(text, i, len);
        out += '?';
        i += len;
    }
    return out;
}

std::string testPagePDFWith(std::string_view printer, std::string_view host, std::string_view when) {
    std::string content;
    for (std::size_t i = 0; i < kBars.size(); ++i) {
        const Bar& b = kBars[i];
        content += barLine(b, 72 + 76 * static_cast<int>(i));
    }
    content += "0 0 0 RG 2 w 36 36 523 770 re S\n";
    content += textLine("F2", 28, 72, 740, "Vandrel Test Page");
    content += textLine(
        "F1", 12, 72, 712,
        "This page was printed by Vandrel " + std::string(kVersion) + " to check that the printer works correctly.");
    content += textLine("F1", 12, 72, 600, "Printer:  " + std::string(printer));
    content += textLine("F1", 12, 72, 582, "Computer: " + std::string(host));
    content += textLine("F1", 12, 72, 564, "Date:     " + std::string(when));
    content +=
        textLine("F1", 12, 72, 520, "If you can read this text and see the color bars above, the printer is working.");
    for (int i = 0; i < 10; ++i) {
        int y = 460 - 14 * i;
        content += ruleLine(i * 0.25 + 0.25, y);
    }

    const std::array<std::string, 6> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
        "/Contents 6 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::array<std::size_t, 6> offsets{};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets[i] = pdf.size();
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    pdf += "xref\n0 7\n0000000000 65535 f \n";
    for (std::size_t off : offsets) pdf += xrefEntry(off);
    pdf += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string testPagePDF(std::string_view printer) { return testPagePDFWith(printer, hostName(), localNow()); }

}  // namespace vd::app
