/*
 * Runs the machine diagnosis and its fixes against an invented machine and checks the JSON they
 * answer with. A fixture builds a temporary root with its own proc, run and etc, points PATH at a
 * folder of shell scripts standing in for system tools, and passes the root, network list and
 * Samba answer in through a DiagnoseSources. A test arranges that state, calls the handler through
 * diagnose(), and compares item ids, order and texts. A derived fixture also posts fixes in a
 * child process without root. Its scripts log their calls and alter files under the root, so the
 * next diagnosis in the parent sees the result. Language and PATH are set for the whole process,
 * so each test depends on SetUp having run first.
 */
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

#include "../common/fake_bin.h"
#include "child.h"
#include "diagnose.h"
#include "i18n.h"
#include "local_nets.h"
#include "samba_server.h"
#include "server.h"

using namespace vd::app;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so callers can write a path such as proc/410/comm without
// preparing it. An existing file is truncated rather than recreated, so permissions widened
// earlier stay in force.
void writeAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

void writeTool(const fs::path& p, const std::string& body) {
    writeAll(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
}

// Keeps the order of the items, so comparing the result with a list checks the order of the
// findings as well as which ones are present.
std::vector<std::string> ids(const json& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i["id"].get<std::string>());
    return out;
}

// Returns a pointer into items, or null when no item has the id. The pointer lasts no longer than
// the array, so a caller that reads through it must hold the array in a variable; on a temporary
// it can just be compared with null.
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
        // The expected texts in the Diag tests are Korean, so the language is fixed here and
        // doesn't depend on the environment or on an earlier test.
        vd::i18n::Set("ko");
        char tmpl[] = "/tmp/vddiag-unit.XXXXXX";
        root_ = ::mkdtemp(tmpl);
        fs::create_directories(root_ / "proc");
        fs::create_directories(bin());
        // Saved before PATH is replaced, because TearDown puts this value back for the tests that
        // follow.
        const char* old = ::getenv("PATH");
        oldPath_ = old ? old : "";
        ::setenv("PATH", bin().c_str(), 1);
        src.root = root_.string();
        // Both callbacks capture this and read the members when they are called. A test can
        // therefore change smbUp or nets between two checks without setting the callback again.
        src.smbServer = [this] { return smbServerAnswer(smbUp); };
        src.localNets = [this] { return nets; };
        // A working lpstat keeps the cups item out of the results. The test for that item deletes
        // this script.
        writeTool(bin() / "lpstat", "exit 0");
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        // The error_code overload reports a failed removal in ec instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path bin() const { return root_ / "bin"; }
    // A process in the fake /proc, by command name and command line.
    void process(int pid, const std::string& comm, const std::string& cmdline) {
        writeAll(root_ / "proc" / std::to_string(pid) / "comm", comm + "\n");
        // Written without a newline, since the arguments in a cmdline file are separated by NUL
        // bytes and the test strings carry those bytes themselves.
        writeAll(root_ / "proc" / std::to_string(pid) / "cmdline", cmdline);
    }
    // Makes wsdd and avahi look alive, which keeps their two items out of the lists in tests about
    // something else.
    void bothResponders() {
        // The explicit length is needed because the text holds NUL bytes, at which a plain C
        // string would end. The count is 16 + 1 + 14 + 1 + 2 + 1 + 4 = 39, the final terminator
        // excluded. It has to be recounted when an argument changes.
        process(410, "wsdd", std::string("/usr/bin/python3\0/usr/sbin/wsdd\0-i\0eth0", 39));
        process(411, "avahi-daemon", "avahi-daemon: running [pc.local]");
    }
    // Calls the GET handler directly, with a fresh Server and Response each time, and no socket
    // involved. A status other than 200 is recorded as a failure, but the body is still parsed.
    json diagnose() {
        Server s;
        Request r;
        r.method = "GET";
        r.path = r.target = "/api/diagnose";
        Response w;
        apiDiagnose(s, src, r, w);
        EXPECT_EQ(w.status, 200);
        // The raw text is kept because json::parse stores object members sorted by key, so the
        // order in which the handler wrote them can be checked on this string alone.
        body = w.body;
        return json::parse(w.body);
    }

    fs::path root_;
    std::string oldPath_;
    DiagnoseSources src;
    std::string body;
    bool smbUp = false;
    // One LAN interface, which is enough for the net item to be ok. The name matters to the
    // firewalld tests, where eth0 belongs to the "public" zone of kZones.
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
        // commonDiagnose yields the net item alone; the samba, printing, responder and firewall
        // items show up in the tests that go through the handler.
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
    // These two checks on the raw text pin the member order: id, title and detail first, status
    // last in an item, and items before os.
    EXPECT_TRUE(body.starts_with(R"({"items":[{"id":"net","title":"네트워크 연결","detail":)")) << body;
    EXPECT_NE(body.find(R"("status":"warn"}],"os":"linux"})"), std::string::npos) << body;

    smbUp = true;
    // Assigning to a replaces the array that smb refers into, so the lines below index a again
    // instead of using that reference.
    a = diagnose();
    EXPECT_EQ(a["items"][1]["status"], "ok");
    EXPECT_EQ(a["items"][1]["detail"], "Samba 파일 공유가 실행 중입니다.");
}

TEST_F(Diag, UfwAddsItsItemOnlyWhenItSaysActive) {
    bothResponders();
    // Each script is what ufw does when called, and item tells whether a firewall finding must
    // follow. The first exits with 9 unless its first argument is "status", so it also checks how
    // ufw is asked. "Status: active" with exit code 1 counts as no answer. In the list
    // "139,445/tcp" the second port is enough to let Samba in, while "445/udp" and "22/tcp" both
    // miss, one by protocol and one by port.
    struct Case {
        std::string script;
        bool item;
    } cases[] = {
        {"[ \"$1\" = status ] || exit 9; echo 'Status: active'; echo; echo 'To Action From'", true},
        {"echo 'Status: inactive'", false},
        // What an ordinary user gets: reading the state needs root.
        {"echo 'ERROR: You need to be root to run this script' >&2; exit 1", false},
        {"echo 'Status: active'; exit 1", false},
        // Already let in, by the application profile or by the port.
        {"printf 'Status: active\\n\\nTo Action From\\n-- ------ ----\\nSamba ALLOW Anywhere\\n'", false},
        {"printf 'Status: active\\n\\n445/tcp ALLOW IN 192.168.0.0/24\\n'", false},
        {"printf 'Status: active\\n\\n139,445/tcp ALLOW Anywhere\\n'", false},
        {"printf 'Status: active\\n\\n445/udp ALLOW Anywhere\\n22/tcp ALLOW Anywhere\\n'", true},
    };
    for (const auto& c : cases) {
        writeTool(bin() / "ufw", c.script);
        json items = diagnose()["items"];
        if (c.item) {
            ASSERT_EQ(ids(items), (std::vector<std::string>{"net", "smb", "fw"})) << c.script;
            EXPECT_EQ(items[2]["title"], "방화벽(ufw)");
            EXPECT_EQ(items[2]["status"], "warn");
            EXPECT_EQ(items[2]["detail"],
                      "방화벽(ufw)이 켜져 있고 Samba를 허용하지 않아 다른 컴퓨터가 내 공유 폴더에 접속할 수 "
                      "없습니다. [해결]을 클릭하면 방화벽에서 Samba를 허용합니다.");
            EXPECT_EQ(items[2]["fixLabel"], "Samba 허용");
            EXPECT_EQ(items[2]["admin"], true);
        } else {
            EXPECT_EQ(ids(items), (std::vector<std::string>{"net", "smb"})) << c.script;
        }
    }
}

TEST_F(Diag, MissingLpstatGivesTheCupsItemBeforeTheFirewall) {
    bothResponders();
    // With lpstat gone from the only folder on PATH, the printing tools count as not installed.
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
    EXPECT_TRUE(items[2]["detail"].get<std::string>().ends_with(
        "wsdd 패키지를 설치한 후 다시 검사하세요. (예: sudo dnf install wsdd)"))
        << items[2]["detail"];
    EXPECT_TRUE(items[3]["detail"].get<std::string>().ends_with(
        "avahi 패키지를 설치한 후 다시 검사하세요. (예: sudo dnf install avahi)"))
        << items[3]["detail"];
    // There is nothing to start while the program isn't installed, so the item carries advice but
    // no fix button.
    EXPECT_FALSE(items[2].contains("fixLabel"));
    // Installed in an administrator folder (not on an ordinary user's PATH): a fix starts it.
    writeTool(root_ / "usr/sbin/wsdd", "exit 0");
    items = diagnose()["items"];
    EXPECT_TRUE(items[2]["detail"].get<std::string>().ends_with(
        "[해결]을 클릭하면 wsdd를 시작하고 컴퓨터를 켤 때마다 자동으로 시작하게 합니다."))
        << items[2]["detail"];
    EXPECT_EQ(items[2]["fixLabel"], "시작");

    // wsdd as a script run by python, seen in the command line only.
    process(77, "python3", std::string("python3\0/usr/sbin/wsdd\0-4", 25));
    // The comm file says just "python3", so the match has to come from the second argument,
    // /usr/sbin/wsdd. The length 25 is 7 + 1 + 14 + 1 + 2.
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
    // _exit leaves the child at once, without running the exit handlers or flushing the buffers it
    // inherited from the test program. The parent then reaps it, because a zombie would still hold
    // its pid and could pass for a running process.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    writeAll(root_ / "run/avahi-daemon/pid", std::to_string(child) + "\n");
    // The tcp6 table is still in place, so wsdd stays found and avahi alone comes back.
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
    // Near misses that must not match: the right port with the wrong protocol, a longer number
    // that begins with 445, a range whose end is below its start, and a range whose start isn't a
    // number.
    FirewallZone z{.name = "x", .ports = {"445/udp", "4450/tcp", "44-5/tcp", "x-445/tcp"}};
    EXPECT_FALSE(zoneAllowsSamba(z));
    z.ports = {"445/tcp"};
    EXPECT_TRUE(zoneAllowsSamba(z));
    // Assigning a whole new zone empties ports again, so this result rests on the samba service
    // and not on the port set above.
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
    // The single zone here is not marked as default and doesn't hold eth0, so there is nothing to
    // fall back to and the result is empty.
    EXPECT_TRUE(zonesFor(parseFirewallZones("work\n  interfaces: eth1\n"), {"eth0"}).empty());
}

TEST_F(Diag, FirewalldWithoutSambaInTheLanZoneAddsItsItem) {
    bothResponders();
    writeAll(root_ / "zones", std::string(kZones));
    // Writes a firewall-cmd that answers --state with the given text and exit code, lists the
    // zones file, and exits with 2 for other arguments. The listing is printed by a read loop
    // because cat can't be found on this PATH. IFS= and -r keep the leading spaces that set a
    // zone's settings apart from its name.
    auto fake = [&](const std::string& state, int stateStatus) {
        writeTool(bin() / "firewall-cmd", "case \"$1\" in\n--state) echo '" + state + "'; exit " +
                                              std::to_string(stateStatus) +
                                              ";;\n--list-all-zones) while IFS= read -r l; do "
                                              "printf '%s\\n' \"$l\"; done < '" +
                                              (root_ / "zones").string() + "';;\n*) exit 2;;\nesac");
    };
    fake("running", 0);
    // wlan0 belongs to "home", which offers samba-client but neither samba nor port 445, so a
    // finding naming that zone is due.
    nets = {{"wlan0", "192.168.0.10", 24, "192.168.0.255", true}};
    json items = diagnose()["items"];
    ASSERT_EQ(ids(items), (std::vector<std::string>{"net", "smb", "firewalld"}));
    EXPECT_EQ(items[2]["title"], "방화벽(firewalld)");
    EXPECT_EQ(items[2]["status"], "warn");
    EXPECT_EQ(items[2]["detail"],
              "방화벽(firewalld)이 켜져 있고 'home' 영역에서 samba 서비스를 허용하지 않아 다른 컴퓨터가 내 공유 폴더에 "
              "접속할 수 없습니다. [해결]을 클릭하면 이 영역에서 samba 서비스를 허용합니다.");
    EXPECT_EQ(items[2]["fixLabel"], "Samba 허용");

    // The LAN interface sits in a zone that lets SMB in; a container bridge does not count.
    nets = {{"eth0", "192.168.0.10", 24, "192.168.0.255", true}, {"docker0", "172.17.0.1", 16, "", true}};
    // eth0 is in "public", where 440-450/tcp covers 445. docker0 sits in "block", which rejects,
    // so the absence of an item shows that the bridge was left out of the decision.
    EXPECT_EQ(itemOf(diagnose()["items"], "firewalld"), nullptr);
    // One LAN interface lets SMB in, the other does not: the other is named.
    nets = {{"eth0", "192.168.0.10", 24, "192.168.0.255", true}, {"wlan0", "192.168.1.7", 24, "", true}};
    // The array is stored before it is searched, because the pointer from itemOf is dereferenced
    // below and would dangle after a temporary.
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
    // Addresses and ports are in hexadecimal: 14ED is 5357 and 01BD is 445. The column after the
    // remote address is the state, where 01 is an established connection and 0A a listening
    // socket.
    constexpr std::string_view table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:14ED 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 1\n"
        "   1: 00000000:01BD 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2\n";
    EXPECT_FALSE(tcpListening(table, 5357));  // established, not listening
    EXPECT_TRUE(tcpListening(table, 445));
    EXPECT_FALSE(tcpListening("", 445));
    // A port that isn't valid hexadecimal makes the row count as no match, even though its state
    // is 0A.
    EXPECT_FALSE(tcpListening("   0: 00000000:ZZZZ 00000000:0000 0A\n", 445));
}

TEST(DiagParsers, DistroFamilyFromOsRelease) {
    // The rows cover a plain ID, values with and without quotes, and ID_LIKE lists with several
    // words. For "rocky" the family expected is "fedora", which stands last in its ID_LIKE list.
    // An empty text gives "debian".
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

// The fixes, as an ordinary user: stand-ins for the administrator prompt, systemctl, usermod,
// ufw and firewall-cmd record their arguments and change what the checks look at; the
// finding is gone on the check after the fix, and a dismissed prompt changes nothing.
class DiagFix : public Diag {
protected:
    void SetUp() override {
        // The base SetUp has to come first: it creates root_, which everything below uses, and it
        // sets Korean, which the last line here changes to English for the texts these tests
        // expect.
        Diag::SetUp();
        // Fixes run in a child that has given up root, while the files belong to whoever runs the
        // tests. Opening up the root, the proc folder and the log lets the child's scripts create
        // and append to files there.
        fs::permissions(root_, fs::perms::all);
        fs::permissions(root_ / "proc", fs::perms::all);
        writeAll(root_ / "calls", "");
        fs::permissions(root_ / "calls", fs::perms::all);
        // Looks for a file instead of using the smbUp flag, since a fix runs in a child process
        // and a variable changed there would never reach the parent.
        src.smbServer = [this] { return smbServerAnswer(fs::exists(root_ / "smb-up")); };
        // The prompt records the script and runs it as the same user, or is dismissed.
        writeTool(bin() / "pkexec", "PATH=\"$PATH:/usr/bin:/bin\"\necho \"pkexec $*\" >> '" + calls() + "'\n[ -e '" +
                                        (root_ / "deny").string() + "' ] && exit 126\nexec \"$@\"");
        writeTool(bin() / "systemctl", "PATH=\"$PATH:/usr/bin:/bin\"\necho \"systemctl $*\" >> '" + calls() +
                                           "'\ncase \"$3\" in\n"
                                           "smbd.service) touch '" +
                                           (root_ / "smb-up").string() +
                                           "';;\n"
                                           "wsdd|wsdd2) mkdir -p '" +
                                           (root_ / "proc/500").string() + "' && echo \"$3\" > '" +
                                           (root_ / "proc/500/comm").string() +
                                           "';;\n"
                                           "avahi-daemon) mkdir -p '" +
                                           (root_ / "proc/501").string() + "' && echo avahi-daemon > '" +
                                           (root_ / "proc/501/comm").string() +
                                           "';;\n"
                                           "esac");
        vd::i18n::Set("en");
    }
    std::string calls() const { return (root_ / "calls").string(); }
    // Marks Samba as running, which keeps the smb item out of problems() in tests about other
    // findings.
    void smbUpFile() { writeAll(root_ / "smb-up", ""); }
    std::string callLog() const { return vdtest::readAll(root_ / "calls"); }
    // POST /api/diagnose/fix in a child that is not root, as the program runs for a user.
    json fix(const std::string& id) {
        // The child can hand back just one string, so status and body travel as "400 {...}". The
        // first space separates them again, and the number is stored in the parsed body under
        // "status".
        std::string got = vdtest::inChildAsUser([&] {
            Server s;
            Request r;
            r.method = "POST";
            r.path = r.target = "/api/diagnose/fix";
            r.body = json{{"id", id}}.dump();
            Response w;
            apiDiagnoseFix(s, src, r, w);
            return std::to_string(w.status) + " " + w.body;
        });
        auto sp = got.find(' ');
        json j = json::parse(got.substr(sp + 1));
        j["status"] = std::stoi(got.substr(0, sp));
        return j;
    }
    std::vector<std::string> problems() {
        std::vector<std::string> out;
        // The result is held in a named variable because looping over diagnose()["items"] directly
        // would leave a reference into a destroyed temporary under the range-for rules before
        // C++23.
        const json a = diagnose();
        for (const auto& i : a["items"]) {
            // "info" is left out on purpose: such an item is a note to the user and not something
            // left to mend.
            if (i["status"] == "warn" || i["status"] == "error") out.push_back(i["id"]);
        }
        return out;
    }
};

TEST_F(DiagFix, EachFindingIsMendedAndGoneOnTheNextCheck) {
    bothResponders();
    // Samba installed but stopped: the right text and a fix.
    writeAll(root_ / "lib/systemd/system/smbd.service", "");
    json items = diagnose()["items"];
    ASSERT_EQ(items[1]["id"], "smb");
    EXPECT_EQ(items[1]["detail"],
              "Samba is installed but isn't running, so other computers can't connect to shared folders on your "
              "computer. Select [Fix] to start Samba and have it start every time the computer starts.");
    EXPECT_EQ(items[1]["fixLabel"], "Start Samba");
    EXPECT_EQ(items[1]["admin"], true);

    json r = fix("smb");
    EXPECT_EQ(r["status"], 200) << r.dump();
    EXPECT_EQ(r["message"],
              "The Samba file sharing server has started. It will also start by itself when the computer starts.");
    // The first line holds the script as it was handed to the prompt, quotes included. The second
    // is what systemctl received after the shell had removed them. As the whole log is compared,
    // this also shows that the check before the fix ran no systemctl.
    EXPECT_EQ(callLog(), "pkexec sh -c systemctl enable --now 'smbd.service'\nsystemctl enable --now smbd.service\n");
    EXPECT_EQ(problems(), std::vector<std::string>{});

    // The responders, installed in the administrator folder.
    fs::remove_all(root_ / "proc/410");
    fs::remove_all(root_ / "proc/411");
    writeTool(root_ / "usr/sbin/wsdd", "exit 0");
    writeTool(root_ / "usr/sbin/avahi-daemon", "exit 0");
    EXPECT_EQ(problems(), (std::vector<std::string>{"wsdd", "avahi"}));
    // Empties the log so the comparison below covers just the two responder fixes. Their order in
    // the log follows the order of the calls.
    writeAll(root_ / "calls", "");
    EXPECT_EQ(fix("wsdd")["message"], "Started wsdd. It starts automatically when the computer restarts.");
    EXPECT_EQ(fix("avahi")["status"], 200);
    EXPECT_EQ(callLog(),
              "pkexec sh -c systemctl enable --now 'wsdd'\nsystemctl enable --now wsdd\n"
              "pkexec sh -c systemctl enable --now 'avahi-daemon'\nsystemctl enable --now avahi-daemon\n");
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(DiagFix, Wsdd2IsStartedWhereItIsTheResponderInstalled) {
    bothResponders();
    smbUpFile();
    fs::remove_all(root_ / "proc/410");
    // wsdd2 is the only responder present, so the finding keeps the id "wsdd" while the message
    // and the started unit name wsdd2.
    writeTool(root_ / "sbin/wsdd2", "exit 0");
    EXPECT_EQ(problems(), std::vector<std::string>{"wsdd"});
    json r = fix("wsdd");
    EXPECT_EQ(r["message"], "Started wsdd2. It starts automatically when the computer restarts.") << r.dump();
    EXPECT_EQ(callLog(), "pkexec sh -c systemctl enable --now 'wsdd2'\nsystemctl enable --now wsdd2\n");
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(DiagFix, FirewallsLetSambaInOnTheLanZone) {
    bothResponders();
    fs::path state = root_ / "fw-allowed";
    // ufw: active, Samba not allowed until the fix has run.
    writeTool(bin() / "ufw", "PATH=\"$PATH:/usr/bin:/bin\"\necho \"ufw $*\" >> '" + calls() +
                                 "'\nif [ \"$1\" = allow ]; then touch '" + state.string() +
                                 "'; exit 0; fi\necho 'Status: active'; echo; [ -e '" + state.string() +
                                 "' ] && echo 'Samba ALLOW Anywhere'; exit 0");
    // No smb-up file is written in this test, so "smb" stays in the list throughout, and the
    // firewall entry is the one that comes and goes.
    EXPECT_EQ(problems(), (std::vector<std::string>{"smb", "fw"}));
    writeAll(root_ / "calls", "");
    json r = fix("fw");
    EXPECT_EQ(r["message"], "Allowed Samba through the firewall.") << r.dump();
    // Searched for rather than compared whole, because this ufw also logs the status queries made
    // by the checks.
    EXPECT_NE(callLog().find("pkexec sh -c ufw allow samba\nufw allow samba\n"), std::string::npos) << callLog();
    EXPECT_EQ(problems(), (std::vector<std::string>{"smb"}));
    // Removing the script leaves firewall-cmd as the one firewall tool on PATH for the second
    // half.
    fs::remove(bin() / "ufw");

    // firewalld: the zone of the LAN interface (wlan0 in "home") gets the samba service.
    nets = {{"wlan0", "192.168.0.10", 24, "192.168.0.255", true}};
    writeAll(root_ / "zones", std::string(kZones));
    fs::permissions(root_ / "zones", fs::perms::all);
    // The --permanent branch edits the zones file that --list-all-zones prints, so the next check
    // sees the change. Its pattern "dhcpv6-client mdns" fits the services line of "home" but not
    // that of "public", where ssh follows dhcpv6-client.
    writeTool(bin() / "firewall-cmd",
              "PATH=\"$PATH:/usr/bin:/bin\"\necho \"firewall-cmd $*\" >> '" + calls() +
                  "'\ncase \"$1\" in\n--state) echo running;;\n"
                  "--list-all-zones) cat '" +
                  (root_ / "zones").string() +
                  "';;\n"
                  "--permanent) sed -i 's/services: dhcpv6-client mdns/services: samba dhcpv6-client mdns/' '" +
                  (root_ / "zones").string() + "';;\n--reload) ;;\n*) exit 2;;\nesac");
    EXPECT_EQ(problems(), (std::vector<std::string>{"smb", "firewalld"}));
    writeAll(root_ / "calls", "");
    r = fix("firewalld");
    EXPECT_EQ(r["status"], 200) << r.dump();
    EXPECT_NE(callLog().find("pkexec sh -c firewall-cmd --permanent --zone='home' --add-service=samba && firewall-cmd "
                             "--reload\n"),
              std::string::npos)
        << callLog();
    // The zone name arrives without quotes here, and the reload comes directly after the permanent
    // change.
    EXPECT_NE(callLog().find("firewall-cmd --permanent --zone=home --add-service=samba\nfirewall-cmd --reload\n"),
              std::string::npos)
        << callLog();
    EXPECT_EQ(problems(), (std::vector<std::string>{"smb"}));
}

TEST_F(DiagFix, AddsThisAccountToSambashareAndSaysANewLoginIsNeeded) {
    bothResponders();
    smbUpFile();
    writeAll(root_ / "etc/group", "root:x:0:\nsambashare:x:64999:someone\n");
    fs::permissions(root_ / "etc/group", fs::perms::all);
    fs::permissions(root_ / "etc", fs::perms::all);  // sed -i writes its copy beside it
    // Called as "usermod -aG sambashare nobody", so $2 is the group and $3 the account. The sed
    // command appends the account to that group's line, turning "sambashare:x:64999:someone" into
    // "sambashare:x:64999:someone,nobody".
    writeTool(bin() / "usermod", "PATH=\"$PATH:/usr/bin:/bin\"\necho \"usermod $*\" >> '" + calls() +
                                     "'\nsed -i \"s/^$2:\\(.*\\)/$2:\\1,$3/\" '" + (root_ / "etc/group").string() +
                                     "'");
    // Checked as the account the fix runs as (a root test run's child gives up root for it).
    src.user = "nobody";
    // The check runs in the child too, as group membership depends on the account of the running
    // process. The items come back as text and are parsed again in the parent.
    std::string before = vdtest::inChildAsUser([&] { return diagnose()["items"].dump(); });
    json items = json::parse(before);
    ASSERT_NE(itemOf(items, "group"), nullptr) << before;
    EXPECT_EQ((*itemOf(items, "group"))["status"], "warn");
    EXPECT_EQ((*itemOf(items, "group"))["fixLabel"], "Add to the group");
    json r = fix("group");
    EXPECT_EQ(r["status"], 200) << r.dump();
    EXPECT_EQ(r["message"],
              "Added the nobody account to the sambashare group. Log out and log in again to share folders.");
    EXPECT_EQ(callLog(), "pkexec sh -c usermod -aG 'sambashare' 'nobody'\nusermod -aG sambashare nobody\n");
    EXPECT_EQ(vdtest::readAll(root_ / "etc/group"), "root:x:0:\nsambashare:x:64999:someone,nobody\n");
    // The group file has it; this login gets it only at the next one: a note, not a problem.
    json after = json::parse(vdtest::inChildAsUser([&] { return diagnose()["items"].dump(); }));
    ASSERT_NE(itemOf(after, "group"), nullptr);
    // The fix changed the group file, but a process keeps the groups it was started with. The item
    // therefore stays as "info", without a button, until a new login.
    EXPECT_EQ((*itemOf(after, "group"))["status"], "info");
    EXPECT_FALSE((*itemOf(after, "group")).contains("fixLabel"));
}

TEST_F(DiagFix, ADismissedPromptChangesNothing) {
    bothResponders();
    writeAll(root_ / "lib/systemd/system/smbd.service", "");
    writeAll(root_ / "deny", "");
    json r = fix("smb");
    EXPECT_EQ(r["status"], 400);
    EXPECT_EQ(r["error"], "You didn't enter the administrator password, so nothing was changed.");
    // The prompt logs its line before it looks for the deny file, so the request is recorded,
    // while the missing systemctl line proves that the command itself never ran.
    EXPECT_EQ(callLog(), "pkexec sh -c systemctl enable --now 'smbd.service'\n");
    EXPECT_EQ(problems(), std::vector<std::string>{"smb"});
}

TEST_F(DiagFix, IdsWithoutAFixAreUnsupported) {
    // "smb" and "wsdd" can be fixed in other tests, but here neither the unit file nor the program
    // exists under the root, so they are refused like an unknown or empty id.
    for (std::string id : {"net", "cups", "smb", "wsdd", "open-firewall", "", "없는 항목"}) {
        json r = fix(id);
        EXPECT_EQ(r["status"], 400) << id;
        EXPECT_EQ(r["error"], "This feature isn't supported on this operating system.") << id;
    }
    // An empty log shows that the administrator prompt was never raised for these ids.
    EXPECT_EQ(callLog(), "");
    vd::i18n::Set("en");
    Server s;
    // A body that is not an object is no request for a fix either.
    for (std::string body : {"{", "", "{\"id\": 5}", "[]", "1", "\"smb\""}) {
        Request r;
        r.method = "POST";
        r.path = r.target = "/api/diagnose/fix";
        r.body = body;
        Response w;
        apiDiagnoseFix(s, src, r, w);
        EXPECT_EQ(w.status, 400) << body;
        EXPECT_EQ(json::parse(w.body), (json{{"error", "The request format isn't valid."}})) << body;
    }
    vd::i18n::Set("ko");
}

}  // namespace
