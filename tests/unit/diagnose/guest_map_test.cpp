// The guest-mapping finding and its edits of smb.conf, against the real testparm reading a
// stand-in smb.conf (a wrapper first on PATH names it, as Samba's tools are pointed at a
// private configuration in the labs) and the fixture's stand-in for the administrator prompt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "diagnose_fixture.h"

using namespace vd::app;
using namespace vdtest::diag;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class GuestMap : public DiagFix {
protected:
    void SetUp() override {
        DiagFix::SetUp();
        if (::access("/usr/bin/testparm", X_OK) != 0) GTEST_SKIP() << "testparm is not installed";
        bothResponders();
        smbUpFile();
        fs::create_directories(root_ / "etc/samba");
        fs::create_directories(shares());
        fs::permissions(root_ / "etc", fs::perms::all);
        fs::permissions(root_ / "etc/samba", fs::perms::all);
        // Given a file of its own (the check of a new smb.conf), testparm reads that one.
        writeTool(bin() / "testparm",
                  "for a; do last=$a; done\ncase \"$last\" in /*) exec /usr/bin/testparm \"$@\";; "
                  "esac\nexec /usr/bin/testparm \"$@\" '" +
                      conf().string() + "'");
        writeTool(bin() / "smbcontrol", "echo \"smbcontrol $*\" >> '" + calls() + "'");
        debian =
            "# Debian's layout\n[global]\n   workgroup = WORKGROUP\n   server role = standalone server\n"
            "   map to guest = bad user\n   usershare allow guests = yes\n   usershare path = " +
            shares().string() + "\n\n[homes]\n   browseable = no\n";
        writeConf(debian);
    }
    fs::path conf() const { return root_ / "etc/samba/smb.conf"; }
    fs::path shares() const { return root_ / "usershares"; }
    void writeConf(const std::string& text) {
        writeAll(conf(), text);
        fs::permissions(conf(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_all);
    }
    json state() {
        Server s;
        Request r;
        r.method = "GET";
        r.path = r.target = "/api/diagnose/guestmap";
        Response w;
        apiGuestMap(s, src, r, w);
        return json::parse(w.body);
    }
    std::string debian;
};

TEST_F(GuestMap, FindsTheTrapFixesItThroughTheAdministratorAndUndoesIt) {
    json items = diagnose()["items"];
    const json* f = itemOf(items, "guestmap");
    ASSERT_NE(f, nullptr) << items.dump();
    EXPECT_EQ((*f)["status"], "warn");
    EXPECT_EQ((*f)["title"], "Samba turns unknown users into guests");
    EXPECT_NE((*f)["detail"].get<std::string>().find("Windows 11 Pro"), std::string::npos);
    EXPECT_EQ((*f)["fixLabel"], "Turn off guest mapping");
    EXPECT_EQ((*f)["admin"], true);
    EXPECT_NE((*f)["fixNote"].get<std::string>().find(conf().string() + ".vandrel-bak"), std::string::npos);

    json r = fix("guestmap");
    EXPECT_EQ(r["status"], 200) << r.dump();
    std::string never = debian;
    never.replace(never.find("bad user"), 8, "never");
    EXPECT_EQ(vdtest::readAll(conf()), never);
    EXPECT_EQ(vdtest::readAll(conf().string() + ".vandrel-bak"), debian);
    EXPECT_FALSE(fs::exists(conf().string() + ".vandrel-new"));
    EXPECT_EQ(fs::status(conf()).permissions(), fs::status(conf().string() + ".vandrel-bak").permissions());
    // Every word the script got from outside is quoted; smbd was told to read it again.
    std::string log = callLog();
    EXPECT_NE(log.find("pkexec sh -c cp -p '" + conf().string() + "' '" + conf().string() + ".vandrel-new'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\nsmbcontrol smbd reload-config"), std::string::npos) << log;
    EXPECT_EQ(itemOf(diagnose()["items"], "guestmap"), nullptr);
    EXPECT_EQ(state(), (json{{"mapToGuest", "never"}, {"guestsRefused", true}, {"canRestore", true}}));

    // A guest share made later: no finding either way, and the wizard's undo puts it back.
    writeAll(shares() / "photos", "#VERSION 2\npath=/srv/photos\ncomment=\nusershare_acl=S-1-1-0:R\nguest_ok=y\n");
    EXPECT_EQ(itemOf(diagnose()["items"], "guestmap"), nullptr);
    r = fix("guestmap-undo");
    EXPECT_EQ(r["status"], 200) << r.dump();
    EXPECT_EQ(vdtest::readAll(conf()), debian);
    EXPECT_EQ(vdtest::readAll(conf().string() + ".vandrel-bak"), never);
    EXPECT_EQ(state()["guestsRefused"], false);
    EXPECT_EQ(itemOf(diagnose()["items"], "guestmap"), nullptr);
}

TEST_F(GuestMap, NoFindingWhileAnyShareLetsGuestsInOrNothingCanTell) {
    writeAll(shares() / "photos", "#VERSION 2\npath=/srv/photos\nguest_ok=y\n");
    EXPECT_EQ(itemOf(diagnose()["items"], "guestmap"), nullptr);
    fs::remove(shares() / "photos");
    writeConf(debian + "[public]\n   path = /srv\n   guest ok = yes\n");
    EXPECT_EQ(itemOf(diagnose()["items"], "guestmap"), nullptr);
    // A usershare folder this program cannot read might hold guest shares of others.
    std::string gone = debian;
    gone.replace(gone.find(shares().string()), shares().string().size(), (root_ / "missing").string());
    writeConf(gone);
    EXPECT_EQ(itemOf(diagnose()["items"], "guestmap"), nullptr);
    // Samba stopped and not installed: nothing to say about its settings.
    writeConf(debian);
    fs::remove(root_ / "smb-up");
    EXPECT_EQ(itemOf(diagnose()["items"], "guestmap"), nullptr);
}

TEST_F(GuestMap, ANewFileTestparmReadsOtherwiseReplacesNothing) {
    // An include further down sets it back: the new file is checked and refused.
    writeAll(root_ / "etc/samba/local.conf", "map to guest = bad user\n");
    std::string withInclude = debian;
    withInclude.insert(withInclude.find("\n[homes]"), "\n   include = " + (root_ / "etc/samba/local.conf").string());
    writeConf(withInclude);
    ASSERT_NE(itemOf(diagnose()["items"], "guestmap"), nullptr);
    json r = fix("guestmap");
    EXPECT_EQ(r["status"], 400);
    EXPECT_NE(r["error"].get<std::string>().find("testparm"), std::string::npos) << r.dump();
    EXPECT_EQ(vdtest::readAll(conf()), withInclude);
    EXPECT_FALSE(fs::exists(conf().string() + ".vandrel-new"));
    EXPECT_FALSE(fs::exists(conf().string() + ".vandrel-bak"));
    EXPECT_EQ(callLog().find("\nsmbcontrol "), std::string::npos) << callLog();

    // A dismissed prompt changes nothing either.
    writeConf(debian);
    writeAll(root_ / "deny", "");
    r = fix("guestmap");
    EXPECT_EQ(r["status"], 400);
    EXPECT_EQ(r["error"], "You didn't enter the administrator password, so nothing was changed.");
    EXPECT_EQ(vdtest::readAll(conf()), debian);
}

TEST(GuestMapScript, QuotesEveryOutsideWord) {
    std::string s = guestMapScript("/etc/sam'ba/smb.conf", "never");
    EXPECT_EQ(s,
              "cp -p '/etc/sam'\\''ba/smb.conf' '/etc/sam'\\''ba/smb.conf.vandrel-new' && cat > "
              "'/etc/sam'\\''ba/smb.conf.vandrel-new' || exit 4; testparm -s '/etc/sam'\\''ba/smb.conf.vandrel-new' "
              ">/dev/null 2>&1 && testparm -s '--parameter-name=map to guest' '/etc/sam'\\''ba/smb.conf.vandrel-new' "
              "2>/dev/null | grep -qix 'never' || { rm -f '/etc/sam'\\''ba/smb.conf.vandrel-new'; echo "
              "'vandrel-testparm-refused' >&2; exit 3; }; cp -p '/etc/sam'\\''ba/smb.conf' "
              "'/etc/sam'\\''ba/smb.conf.vandrel-bak' && mv -f '/etc/sam'\\''ba/smb.conf.vandrel-new' "
              "'/etc/sam'\\''ba/smb.conf' || exit 4; smbcontrol smbd reload-config >/dev/null 2>&1 || true");
}

}  // namespace
