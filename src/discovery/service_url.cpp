// The address that opens a found service.

#include "service_url.h"

#include "text.h"

namespace vd::discovery {

// Callers pass the scheme's own default, so "nas" with port 80 and default 80 stays "nas", while
// port 8080 gives "nas:8080".
std::string hostPort(std::string_view host, int port, int defPort) {
    if (port <= 0 || port == defPort) return std::string(host);
    return std::string(host) + ":" + std::to_string(port);
}

std::string escapePath(std::string_view text) {
    // Every leading slash goes because buildURL appends the result to a base that already ends in
    // "/": "//ipp/print" becomes "ipp/print".
    text = trimSpace(text);
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    if (text.empty()) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // "?", "#" and "%" are not in this set, so a path given by a device cannot start a query
        // or a fragment.
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~' || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' ||
                    c == '@' || c == '/';  // "/" separates segments and is kept as the joiner
        if (keep) {
            out += ch;
        } else {
            // High nibble first, then low: a space (0x20) becomes "%20". A multi-byte UTF-8
            // character yields one such triplet per byte.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string buildURL(std::string_view hostView, const Service& svc) {
    std::string host(hostView);
    const std::string& t = svc.type;
    int port = svc.port;
    auto txt = [&svc](const char* key) -> const std::string* {
        auto it = svc.txt.find(key);
        return it == svc.txt.end() ? nullptr : &it->second;
    };
    // Unlike hostPort this writes the port even when it is the default; def only stands in for a
    // missing one, so ipp with port 0 gives ":631".
    auto explicitPort = [port](int def) { return std::to_string(port > 0 ? port : def); };
    if (t == "smb") {
        // 139 and 445 both mean plain SMB here, so neither appears in the address.
        if (port == 0 || port == 139 || port == 445) return "smb://" + host + "/";
        return "smb://" + host + ":" + std::to_string(port) + "/";
    }
    if (t == "afp") return "afp://" + hostPort(host, port, 548) + "/";
    if (t == "vandrel") return "http://" + hostPort(host, port, 80) + "/";
    if (t == "http") {
        std::string u = "http://" + hostPort(host, port, 80) + "/";
        if (auto* p = txt("path")) u += escapePath(*p);
        return u;
    }
    if (t == "ipp" || t == "ipps") {
        // A missing "rp" falls back to "ipp/print"; one that is present but blank gives an address
        // ending in "/".
        auto* rp = txt("rp");
        return t + "://" + host + ":" + explicitPort(631) + "/" + escapePath(rp ? *rp : "ipp/print");
    }
    if (t == "lpd") {
        std::string u = "lpd://" + hostPort(host, port, 515) + "/";
        if (auto* rp = txt("rp")) u += escapePath(*rp);
        return u;
    }
    if (t == "raw") return "socket://" + host + ":" + explicitPort(9100);
    if (t == "escl" || t == "escls") {
        auto* rs = txt("rs");
        std::string scheme = t == "escl" ? "http" : "https";
        return scheme + "://" + host + ":" + explicitPort(t == "escl" ? 80 : 443) + "/" + escapePath(rs ? *rs : "eSCL");
    }
    return {};
}

}  // namespace vd::discovery
