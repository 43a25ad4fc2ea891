#include "service_url.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vd::discovery {
namespace {

TEST(Urls, HostPortAndEscapePath) {
    EXPECT_EQ(hostPort("10.0.0.2", 445, 445), "10.0.0.2");
    EXPECT_EQ(hostPort("10.0.0.2", 8445, 445), "10.0.0.2:8445");
    EXPECT_EQ(hostPort("10.0.0.2", 0, 445), "10.0.0.2");
    EXPECT_EQ(hostPort("10.0.0.2", -1, 445), "10.0.0.2");
    const std::array<std::pair<std::string_view, std::string_view>, 7> paths{{
        {"  /printers/Office Jet ", "printers/Office%20Jet"},
        {"///", ""},
        {"a//b", "a//b"},
        {"x;y,z?w", "x%3By%2Cz%3Fw"},
        {"$&+:=@-_.~", "$&+:=@-_.~"},
        {"프린터", "%ED%94%84%EB%A6%B0%ED%84%B0"},
        {"100%", "100%25"},
    }};
    for (const auto& [in, want] : paths) EXPECT_EQ(escapePath(in), want) << in;
}

TEST(Urls, BuildURL) {
    struct Case {
        const char* type;
        int port;
        std::map<std::string, std::string> txt;
        const char* want;
    };
    const std::array cases{
        Case{"ipp", 631, {{"rp", "printers/Office Jet"}}, "ipp://10.0.0.7:631/printers/Office%20Jet"},
        Case{"ipp", 631, {}, "ipp://10.0.0.7:631/ipp/print"},
        Case{"ipps", 0, {}, "ipps://10.0.0.7:631/ipp/print"},
        Case{"smb", 139, {}, "smb://10.0.0.7/"},
        Case{"smb", 445, {}, "smb://10.0.0.7/"},
        Case{"smb", 0, {}, "smb://10.0.0.7/"},
        Case{"smb", 1445, {}, "smb://10.0.0.7:1445/"},
        Case{"escl", 0, {}, "http://10.0.0.7:80/eSCL"},
        Case{"escls", 0, {{"rs", "/scan"}}, "https://10.0.0.7:443/scan"},
        Case{"http", 80, {{"path", "/admin/"}}, "http://10.0.0.7/admin/"},
        Case{"http", 8080, {}, "http://10.0.0.7:8080/"},
        Case{"afp", 548, {}, "afp://10.0.0.7/"},
        Case{"vandrel", 8270, {}, "http://10.0.0.7:8270/"},
        Case{"lpd", 515, {{"rp", "queue"}}, "lpd://10.0.0.7/queue"},
        Case{"lpd", 0, {}, "lpd://10.0.0.7/"},
        Case{"raw", 9100, {}, "socket://10.0.0.7:9100"},
        Case{"raw", -5, {}, "socket://10.0.0.7:9100"},
        Case{"scanner", 80, {}, ""},
        Case{"wsd-printer", 80, {}, ""},
        Case{"wsd-computer", 5357, {}, ""},
    };
    for (const auto& [type, port, txt, want] : cases) {
        Service s;
        s.type = type;
        s.port = port;
        s.txt = txt;
        s.name = "ignored";
        EXPECT_EQ(buildURL("10.0.0.7", s), want) << type << " " << port;
    }
}

}  // namespace
}  // namespace vd::discovery
