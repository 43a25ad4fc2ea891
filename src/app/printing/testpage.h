#pragma once
// The program's own test page document, a one-page PDF (testpage.cpp).

#include <string>
#include <string_view>

namespace vd::app {

std::string pdfEscape(std::string_view text);
// The whole document for this printer name, host name and local time text.
std::string testPagePDFWith(std::string_view printer, std::string_view host, std::string_view when);
// The document with this computer's host name and the current local time.
std::string testPagePDF(std::string_view printer);

}  // namespace vd::app
