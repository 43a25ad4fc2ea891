#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diagnose.h"
#include "i18n.h"
#include "lan.h"
#include "server.h"

using namespace vd::app;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

void writeAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

void writeTool(const fs::path& p, const std::string& body) {
    writeAll(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
}

std::vector<std::string> ids(const json& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i["id"].get<std::string>());
    return out;
}

const json* itemOf(const json& items, std::string_view id) {
    for (const auto& i : items) {
        if (i["id"] == id) return &i;
    }
    return nullptr;
}

// A stand-in root for /proc, /run and /etc, a PATH holding only the fake tools, a fixed
// network and no probe of the machine's own port 445.
class Diag : public ::testing::Test {
protected:
    void SetUp() override {
        vd::i18n::Set("ko");
        char tmpl[] = "/tmp/vddiag-unit.XXXXXX";
        root_ = ::mkdtemp(tmpl);
        fs::create_directories(root_ / "proc");
        fs::create_directories(bin());
        const char* old = ::getenv("PATH");
        oldPath_ = old ? old : "";
        ::setenv("PATH", bin().c_str(), 1);
        src.root = root_.string();
        src.smbServer = [this] { return smbServerAnswer(smbUp); };
        src.localNets = [this] { return nets; };
        writeTool(bin() / "lpstat", "exit 0");
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path bin() const { return root_ / "bin"; }
    // A process in the fake /proc, by command name and command line.
    void process(int pid, const std::string& comm, const std::string& cmdline) {
        writeAll(root_ / "proc" / std::to_string(pid) / "comm", comm + "\n");
        writeAll(root_ / "proc" / std::to_string(pid) / "cmdline", cmdline);
    }
    void bothResponders() {
        process(410, "wsdd", std::string("/usr/bin/python3\0/usr/sbin/wsdd\0-i\0eth0", 39));
        process(411, "avahi-daemon", "avahi-daemon: running [pc.local]");
    }
    json diagnose() {
        Server s;
        Request r;
        r.method = "GET";
        r.path = r.target = "/api/diagnose";
        Response w;
        apiDiagnose(s, src, r, w);
        EXPECT_EQ(w.status, 200);
        body = w.body;
        return json::parse(w.body);
    }

    fs::path root_;
    std::string oldPath_;
    DiagnoseSources src;
    std::string body;
    bool smbUp = false;
    std::vector<vd::discovery::LocalNet> nets{{"eth0", "192.168.0.10", 24, "192.168.0.255", true}};
};

TEST_F(Diag, NetItemListsRealAddressesAndFallsBackToAVirtualOne) {
    using Nets = std::vector<vd::discovery::LocalNet>;
    struct Case {
        Nets nets;
        std::string status, detailStart;
    } cases[] = {
        {{}, "error", "내 컴퓨터가 공유기(로컬 네트워크)에 연결되어 있지 않습니다."},
        {{{"docker0", "172.17.0.1", 16, "172.17.255.255", true}}, "ok", "내 컴퓨터의 IP 주소: 172.17.0.1. "},
        {{{"docker0", "172.17.0.1", 16, "172.17.255.255", true},
          {"wlp2s0", "192.168.0.10", 24, "192.168.0.255", true},
          {"enp3s0", "10.0.0.5", 8, "10.255.255.255", true}},
         "ok",
         "내 컴퓨터의 IP 주소: 192.168.0.10, 10.0.0.5. 다른 컴퓨터가"},
    };
    for (const auto& c : cases) {
        nets = c.nets;
        auto items = commonDiagnose(src);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].id, "net");
        EXPECT_EQ(items[0].title, "네트워크 연결");
        EXPECT_EQ(items[0].status, c.status);
        EXPECT_TRUE(items[0].detail.starts_with(c.detailStart)) << items[0].detail;
    }
}

TEST_F(Diag, SambaStoppedWithCupsAndInactiveUfwGivesExactlyTwoItems) {
    bothResponders();
    writeTool(bin() / "ufw", "echo 'Status: inactive'");
    json a = diagnose();
    EXPECT_EQ(a["os"], "linux");
    ASSERT_EQ(ids(a["items"]), (std::vector<std::string>{"net", "smb"}));
    const json& smb = a["items"][1];
    EXPECT_EQ(smb["status"], "warn");
    EXPECT_EQ(smb["title"], "Samba 파일 공유");
    EXPECT_EQ(smb["detail"],
              "Samba가 실행되고 있지 않아 다른 컴퓨터가 내 컴퓨터의 공유 폴더에 연결할 수 없습니다. samba 패키지를 "
              "설치하고 서비스를 시작하세요.");
    // No fix on this platform: the optional members are left out.
    for (const auto& i : a["items"]) EXPECT_EQ(i.size(), 4u) << i.dump();
    EXPECT_TRUE(body.starts_with(R"({"items":[{"id":"net","title":"네트워크 연결","detail":)")) << body;
    EXPECT_NE(body.find(R"("status":"warn"}],"os":"linux"})"), std::string::npos) << body;

    smbUp = true;
    a = diagnose();
    EXPECT_EQ(a["items"][1]["status"], "ok");
    EXPECT_EQ(a["items"][1]["detail"], "Samba 파일 공유가 실행 중입니다.");
}

TEST_F(Diag, UfwAddsItsItemOnlyWhenItSaysActive) {
    bothResponders();
    struct Case {
        std::string script;
        bool item;
    } cases[] = {
        {"[ \"$1\" = status ] || exit 9; echo 'Status: active'; echo; echo 'To Action From'", true},
        {"echo 'Status: inactive'", false},
        // What an ordinary user gets: reading the state needs root.
        {"echo 'ERROR: You need to be root to run this script' >&2; exit 1", false},
        {"echo 'Status: active'; exit 1", false},
    };
    for (const auto& c : cases) {
        writeTool(bin() / "ufw", c.script);
        json items = diagnose()["items"];
        if (c.item) {
            ASSERT_EQ(ids(items), (std::vector<std::string>{"net", "smb", "fw"})) << c.script;
            EXPECT_EQ(items[2]["title"], "방화벽(ufw)");
            EXPECT_EQ(items[2]["status"], "warn");
            EXPECT_EQ(items[2]["detail"],
                      "방화벽이 켜져 있습니다. 다른 컴퓨터에서 접속되지 않으면 터미널에서 sudo ufw allow samba 를 "
                      "실행하세요.");
        } else {
            EXPECT_EQ(ids(items), (std::vector<std::string>{"net", "smb"})) << c.script;
        }
    }
}

TEST_F(Diag, MissingLpstatGivesTheCupsItemBeforeTheFirewall) {
    bothResponders();
    fs::remove(bin() / "lpstat");
    writeTool(bin() / "ufw", "echo 'Status: active'");
    json items = diagnose()["items"];
    ASSERT_EQ(ids(items), (std::vector<std::string>{"net", "smb", "cups", "fw"}));
    EXPECT_EQ(items[2]["title"], "인쇄 시스템(CUPS)");
    EXPECT_EQ(items[2]["detail"], "CUPS가 설치되어 있지 않아 프린터를 관리할 수 없습니다.");
}

TEST_F(Diag, RespondersAreFoundByNameCommandLinePortOrPidFile) {
    // Nothing runs: both items, with the command that installs and starts each.
    writeAll(root_ / "etc/os-release", "ID=fedora\nNAME=\"Fedora Linux\"\n");
    json items = diagnose()["items"];
    ASSERT_EQ(ids(items), (std::vector<std::string>{"net", "smb", "wsdd", "avahi"}));
    EXPECT_NE(items[2]["detail"].get<std::string>().find(
                  "sudo dnf install wsdd && sudo systemctl enable --now wsdd 를 실행하세요."),
              std::string::npos)
        << items[2]["detail"];
    EXPECT_NE(items[3]["detail"].get<std::string>().find(
                  "sudo dnf install avahi && sudo systemctl enable --now avahi-daemon 를"),
              std::string::npos)
        << items[3]["detail"];
    // Installed in an administrator folder (not on an ordinary user's PATH): only start it.
    writeTool(root_ / "usr/sbin/wsdd", "exit 0");
    items = diagnose()["items"];
    EXPECT_NE(items[2]["detail"].get<std::string>().find("터미널에서 sudo systemctl enable --now wsdd 를"),
              std::string::npos);

    // wsdd as a script run by python, seen in the command line only.
    process(77, "python3", std::string("python3\0/usr/sbin/wsdd\0-4", 25));
    EXPECT_EQ(ids(diagnose()["items"]), (std::vector<std::string>{"net", "smb", "avahi"}));
    fs::remove_all(root_ / "proc/77");
    // Processes hidden by /proc: wsdd's listening HTTP port and avahi's pid file still tell.
    writeAll(root_ / "proc/net/tcp6",
             "  sl  local_address                         remote_address                        st\n"
             "   0: 00000000000000000000000000000000:14ED 00000000000000000000000000000000:0000 0A 00000000\n");
    writeAll(root_ / "run/avahi-daemon/pid", std::to_string(::getpid()) + "\n");
    EXPECT_EQ(ids(diagnose()["items"]), (std::vector<std::string>{"net", "smb"}));
    // A pid file left behind by a daemon that has gone does not count.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    writeAll(root_ / "run/avahi-daemon/pid", std::to_string(child) + "\n");
    EXPECT_EQ(ids(diagnose()["items"]), (std::vector<std::string>{"net", "smb", "avahi"}));
}

constexpr std::string_view kZones =
    "block\n"
    "  target: %%REJECT%%\n"
    "  interfaces: docker0\n"
    "  services: \n"
    "\n"
    "home (active)\n"
    "  target: default\n"
    "  icmp-block-inversion: no\n"
    "  interfaces: wlan0\n"
    "  sources: \n"
    "  services: dhcpv6-client mdns samba-client ssh\n"
    "  ports: 1025-65535/udp\n"
    "  protocols: \n"
    "  forward: yes\n"
    "  rich rules: \n"
    "\n"
    "public (default, active)\n"
    "  target: default\n"
    "  interfaces: eth0\n"
    "  services: dhcpv6-client ssh\n"
    "  ports: 8080/tcp 440-450/tcp\n"
    "\n"
    "trusted\n"
    "  target: ACCEPT\n"
    "  interfaces: \n";

TEST_F(Diag, FirewallZoneListingAndWhatLetsSambaIn) {
    auto zones = parseFirewallZones(kZones);
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_EQ(zones[1].name, "home");
    EXPECT_TRUE(zones[1].active);
    EXPECT_FALSE(zones[1].isDefault);
    EXPECT_EQ(zones[1].interfaces, (std::vector<std::string>{"wlan0"}));
    EXPECT_EQ(zones[1].services, (std::vector<std::string>{"dhcpv6-client", "mdns", "samba-client", "ssh"}));
    EXPECT_TRUE(zones[2].isDefault && zones[2].active);
    EXPECT_EQ(zones[0].interfaces, (std::vector<std::string>{"docker0"}));

    EXPECT_FALSE(zoneAllowsSamba(zones[1]));  // samba-client is not samba
    EXPECT_TRUE(zoneAllowsSamba(zones[2]));   // 440-450/tcp holds 445
    EXPECT_TRUE(zoneAllowsSamba(zones[3]));   // accepts everything
    FirewallZone z{.name = "x", .ports = {"445/udp", "4450/tcp", "44-5/tcp", "x-445/tcp"}};
    EXPECT_FALSE(zoneAllowsSamba(z));
    z.ports = {"445/tcp"};
    EXPECT_TRUE(zoneAllowsSamba(z));
    z = {.name = "x", .services = {"samba"}};
    EXPECT_TRUE(zoneAllowsSamba(z));

    // Each interface's zone decides; an interface in no zone falls to the default zone.
    auto pick = [&](std::vector<std::string> ifs) {
        std::vector<std::string> names;
        for (const auto* p : zonesFor(zones, ifs)) names.push_back(p->name);
        return names;
    };
    EXPECT_EQ(pick({"wlan0"}), (std::vector<std::string>{"home"}));
    EXPECT_EQ(pick({"eth0", "wlan0"}), (std::vector<std::string>{"public", "home"}));
    EXPECT_EQ(pick({"enp3s0"}), (std::vector<std::string>{"public"}));
    EXPECT_EQ(pick({"enp3s0", "eth0", "wlan0"}), (std::vector<std::string>{"public", "home"}));
    EXPECT_TRUE(zonesFor(parseFirewallZones("work\n  interfaces: eth1\n"), {"eth0"}).empty());
}

TEST_F(Diag, FirewalldWithoutSambaInTheLanZoneAddsItsItem) {
    bothResponders();
    writeAll(root_ / "zones", std::string(kZones));
    auto fake = [&](const std::string& state, int stateStatus) {
        writeTool(bin() / "firewall-cmd", "case \"$1\" in\n--state) echo '" + state + "'; exit " +
                                              std::to_string(stateStatus) +
                                              ";;\n--list-all-zones) while IFS= read -r l; do "
                                              "printf '%s\\n' \"$l\"; done < '" +
                                              (root_ / "zones").string() + "';;\n*) exit 2;;\nesac");
    };
    fake("running", 0);
    nets = {{"wlan0", "192.168.0.10", 24, "192.168.0.255", true}};
    json items = diagnose()["items"];
    ASSERT_EQ(ids(items), (std::vector<std::string>{"net", "smb", "firewalld"}));
    EXPECT_EQ(items[2]["title"], "방화벽(firewalld)");
    EXPECT_EQ(items[2]["status"], "warn");
    EXPECT_EQ(items[2]["detail"],
              "방화벽(firewalld)이 켜져 있고 'home' 영역에서 samba 서비스를 허용하지 않아 다른 컴퓨터가 내 공유 폴더에 "
              "접속할 수 없습니다. 터미널에서 sudo firewall-cmd --permanent --zone=home --add-service=samba && sudo "
              "firewall-cmd --reload 를 실행하세요.");

    // The LAN interface sits in a zone that lets SMB in; a container bridge does not count.
    nets = {{"eth0", "192.168.0.10", 24, "192.168.0.255", true}, {"docker0", "172.17.0.1", 16, "", true}};
    EXPECT_EQ(itemOf(diagnose()["items"], "firewalld"), nullptr);
    // One LAN interface lets SMB in, the other does not: the other is named.
    nets = {{"eth0", "192.168.0.10", 24, "192.168.0.255", true}, {"wlan0", "192.168.1.7", 24, "", true}};
    items = diagnose()["items"];
    ASSERT_NE(itemOf(items, "firewalld"), nullptr);
    EXPECT_NE((*itemOf(items, "firewalld"))["detail"].get<std::string>().find("'home'"), std::string::npos);
    // Not running, or not answering: nothing to say.
    nets = {{"wlan0", "192.168.0.10", 24, "192.168.0.255", true}};
    fake("not running", 252);
    EXPECT_EQ(itemOf(diagnose()["items"], "firewalld"), nullptr);
    writeTool(bin() / "firewall-cmd", "echo 'Authorization failed.' >&2; exit 1");
    EXPECT_EQ(itemOf(diagnose()["items"], "firewalld"), nullptr);
}

TEST(DiagParsers, TcpListeningReadsOnlyListeningSocketsOfThatPort) {
    constexpr std::string_view table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:14ED 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 1\n"
        "   1: 00000000:01BD 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2\n";
    EXPECT_FALSE(tcpListening(table, 5357));  // established, not listening
    EXPECT_TRUE(tcpListening(table, 445));
    EXPECT_FALSE(tcpListening("", 445));
    EXPECT_FALSE(tcpListening("   0: 00000000:ZZZZ 00000000:0000 0A\n", 445));
}

TEST(DiagParsers, DistroFamilyFromOsRelease) {
    struct Case {
        std::string_view text, family;
    } cases[] = {
        {"ID=debian\n", "debian"},
        {"ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n", "debian"},
        {"ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n", "fedora"},
        {"ID=opensuse-tumbleweed\nID_LIKE=\"opensuse suse\"\n", "suse"},
        {"ID=manjaro\nID_LIKE=arch\n", "arch"},
        {"", "debian"},
    };
    for (const auto& c : cases) EXPECT_EQ(distroFamily(c.text), c.family) << c.text;
}

TEST(DiagFix, EveryIdIsAnsweredAsUnsupported) {
    vd::i18n::Set("en");
    Server s;
    for (std::string id :
         {"net", "smb", "wsdd", "avahi", "cups", "fw", "firewalld", "open-firewall", "", "없는 항목"}) {
        Request r;
        r.method = "POST";
        r.path = r.target = "/api/diagnose/fix";
        r.body = json{{"id", id}}.dump();
        Response w;
        apiDiagnoseFix(s, r, w);
        EXPECT_EQ(w.status, 400) << id;
        EXPECT_EQ(json::parse(w.body), (json{{"error", "This feature isn't supported on this operating system."}}))
            << id;
    }
    for (std::string body : {"{", "", "{\"id\": 5}"}) {
        Request r;
        r.method = "POST";
        r.path = r.target = "/api/diagnose/fix";
        r.body = body;
        Response w;
        apiDiagnoseFix(s, r, w);
        EXPECT_EQ(w.status, 400) << body;
        EXPECT_EQ(json::parse(w.body), (json{{"error", "The request format isn't valid."}})) << body;
    }
    vd::i18n::Set("ko");
}

}  // namespace
