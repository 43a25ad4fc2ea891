#pragma once
// What the troubleshooting tests share: a stand-in system (Diag) and the fixes' stand-in
// tools (DiagFix).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "../common/fake_bin.h"
#include "child.h"
#include "diagnose.h"
#include "i18n.h"
#include "samba_server.h"
#include "server.h"

namespace vdtest::diag {

using namespace vd::app;
using nlohmann::json;
namespace fs = std::filesystem;

inline void writeAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

inline void writeTool(const fs::path& p, const std::string& body) {
    writeAll(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
}

inline std::vector<std::string> ids(const json& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i["id"].get<std::string>());
    return out;
}

inline const json* itemOf(const json& items, std::string_view id) {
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

// The fixes, as an ordinary user: stand-ins for the administrator prompt, systemctl, usermod,
// ufw and firewall-cmd record their arguments and change what the checks look at; the
// finding is gone on the check after the fix, and a dismissed prompt changes nothing.
class DiagFix : public Diag {
protected:
    void SetUp() override {
        Diag::SetUp();
        fs::permissions(root_, fs::perms::all);
        fs::permissions(root_ / "proc", fs::perms::all);
        writeAll(root_ / "calls", "");
        fs::permissions(root_ / "calls", fs::perms::all);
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
    void smbUpFile() { writeAll(root_ / "smb-up", ""); }
    std::string callLog() const { return vdtest::readAll(root_ / "calls"); }
    // POST /api/diagnose/fix in a child that is not root, as the program runs for a user.
    json fix(const std::string& id) {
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
        const json a = diagnose();
        for (const auto& i : a["items"]) {
            if (i["status"] == "warn" || i["status"] == "error") out.push_back(i["id"]);
        }
        return out;
    }
};

}  // namespace vdtest::diag
