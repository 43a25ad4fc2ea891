#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "connections.h"
#include "fake_tools.h"
#include "i18n.h"
#include "server.h"

using namespace vd::app;
using nlohmann::json;
using vdtest::FakeTools;
using vdtest::TempDir;
namespace fs = std::filesystem;

namespace {

Request request(std::string method, std::string body = "") {
    Request r;
    r.method = std::move(method);
    r.path = "/api/network/x";
    r.peer = "127.0.0.1";
    r.body = std::move(body);
    return r;
}

json call(const std::function<void(Server&, const Request&, Response&)>& h, const json& body, int status = 200) {
    Server srv;
    Response w;
    h(srv, request("POST", body.dump()), w);
    EXPECT_EQ(w.status, status) << w.body;
    return json::parse(w.body);
}

class Connections : public ::testing::Test {
protected:
    void SetUp() override { vd::i18n::Set("ko"); }
    MountProbes probes;
    ShareNames names;
};

}  // namespace

TEST_F(Connections, MountTableKeepsNetworkMountsOnly) {
    auto list = parseMounts(vdtest::readAll("fixtures/mounts.txt"));
    struct Want {
        const char* local;
        const char* remote;
        const char* kind;
    };
    const Want want[] = {
        {"/mnt/music", "//192.168.0.10/Music", "smb"},
        {"/media/minji/My\\040Photos", "//nas/My\\040Photos", "smb"},  // as the table writes it
        {"/mnt/old", "//old/share", "smb"},
        {"/home/shared", "nas:/export/home", "nfs"},
        {"/mnt/media", "nas:/export/media", "nfs"},
        {"/mnt/dav", "https://dav.example.com/remote.php/webdav", "webdav"},
        {"/home/minji/Cloud", "https://cloud.example.com/dav", "webdav"},
    };
    ASSERT_EQ(list.size(), std::size(want));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i], (Connection{want[i].local, want[i].remote, want[i].kind, "연결됨", false}));
    }
    EXPECT_EQ(decodeMountPath("/media/minji/My\\040Photos\\011x\\134y\\12z\\"), "/media/minji/My Photos\tx\\y\\12z\\");
}

TEST_F(Connections, GvfsEntriesFollowTheMountTable) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "gvfs" / "smb-share:server=pc1,share=photos");
    fs::create_directories(tmp.path() / "gvfs" / "dav:host=cloud,ssl=true");
    fs::create_directories(tmp.path() / "gvfs" / "sftp:host=server");
    vdtest::writeAll(tmp.path() / "mounts", "//pc/a /mnt/a cifs rw 0 0\n");
    std::string gvfs = (tmp.path() / "gvfs").string();
    ConnectionSources src{.mountTable = (tmp.path() / "mounts").string(), .gvfsDir = gvfs};
    auto list = listConnections(src);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0].local, "/mnt/a");
    EXPECT_EQ((*list)[1],
              (Connection{gvfs + "/dav:host=cloud,ssl=true", "dav:host=cloud,ssl=true", "webdav", "연결됨"}));
    EXPECT_EQ((*list)[2], (Connection{gvfs + "/sftp:host=server", "sftp:host=server", "other", "연결됨"}));
    EXPECT_EQ((*list)[3], (Connection{gvfs + "/smb-share:server=pc1,share=photos", "smb-share:server=pc1,share=photos",
                                      "smb", "연결됨"}));

    // Unreadable sources are nothing rather than an error.
    src = {.mountTable = (tmp.path() / "none").string(), .gvfsDir = (tmp.path() / "none").string()};
    list = listConnections(src);
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
}

TEST_F(Connections, AnswerMarksMountsThatDoNotAnswer) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "with space");
    std::string here = (tmp.path() / "with\\040space").string();
    vdtest::writeAll(tmp.path() / "mounts",
                     "//pc/a " + here + " cifs rw 0 0\n//pc/gone /nonexistent/vdnet nfs4 rw 0 0\n");
    ConnectionSources src{.mountTable = (tmp.path() / "mounts").string(), .gvfsDir = (tmp.path() / "gvfs").string()};
    Server srv;
    Response w;
    apiConnections(srv, src, probes, names, request("GET"), w);
    ASSERT_EQ(w.status, 200);
    using oj = nlohmann::ordered_json;
    EXPECT_EQ(w.body, oj({{"connections",
                           {{{"local", here},
                             {"remote", "//pc/a"},
                             {"kind", "smb"},
                             {"status", "연결됨"},
                             {"lost", false},
                             {"name", "pc의 a"},
                             {"address", "\\\\pc\\a"}},
                            {{"local", "/nonexistent/vdnet"},
                             {"remote", "//pc/gone"},
                             {"kind", "nfs"},
                             {"status", "연결 끊김"},
                             {"lost", true},
                             {"name", "pc의 gone"},
                             {"address", "\\\\pc\\gone"}}}}})
                              .dump() +
                          "\n");

    src = {.mountTable = (tmp.path() / "none").string(), .gvfsDir = (tmp.path() / "none").string()};
    Response empty;
    apiConnections(srv, src, probes, names, request("GET"), empty);
    EXPECT_EQ(json::parse(empty.body), json({{"connections", json::array()}}));
}

TEST_F(Connections, DisconnectUsesGioForGvfsAndUmountElsewhere) {
    FakeTools tools({"gio", "umount"});
    json j = call(apiDisconnect, {{"local", "/run/user/1000/gvfs/smb-share:server=pc1,share=a"}});
    EXPECT_EQ(j, (json{{"ok", true}, {"message", "연결을 끊었습니다."}}));
    j = call(apiDisconnect, {{"local", "/mnt/my\\040music"}});
    auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].tool, "gio");
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"mount", "-u", "--", "/run/user/1000/gvfs/smb-share:server=pc1,share=a"}));
    EXPECT_EQ(calls[1].tool, "umount");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"--", "/mnt/my music"}));

    // A path that looks like an option stays a path.
    tools.clear();
    call(apiDisconnect, {{"local", "-a"}});
    EXPECT_EQ(tools.calls().at(0).args, (std::vector<std::string>{"--", "-a"}));

    tools.answer("umount", "", "umount: /mnt/x: target is busy.\n", 32);
    j = call(apiDisconnect, {{"local", "/mnt/x"}}, 400);
    EXPECT_EQ(j["error"], "umount: /mnt/x: target is busy.");

    // Without gio a gvfs path goes to umount too.
    tools.clear();
    tools.remove("gio");
    ::setenv("PATH", (tools.dir() / "bin").c_str(), 1);
    call(apiDisconnect, {{"local", "/run/user/1000/gvfs/x"}}, 400);
    EXPECT_EQ(tools.calls().at(0).tool, "umount");

    call(apiDisconnect, json::array({1}), 400);
}

TEST_F(Connections, ReconnectUnmountsAndAsksForTheFileManager) {
    FakeTools tools({"gio", "umount"});
    tools.answer("umount", "", "umount: not mounted", 1);  // its failure does not matter
    json j = call(apiReconnect, {{"local", "/mnt/x"}, {"remote", "//pc/x"}, {"user", " minji "}, {"pass", "pw"}});
    EXPECT_EQ(j, (json{{"ok", true},
                       {"manual", true},
                       {"message", "응답이 없는 연결을 끊었습니다. 파일 관리자에서 다시 연결하세요."}}));
    EXPECT_EQ(tools.calls().at(0).args, (std::vector<std::string>{"--", "/mnt/x"}));
    call(apiReconnect, {{"local", 5}}, 400);
}

TEST_F(Connections, ForgetChecksTheAddress) {
    // No session bus in the test's snapshot: no secret store, nothing to remove.
    const SecretStore none{vd::Environment{}};
    auto forget = [&](Server& s, const Request& r, Response& w) { apiForget(s, none, r, w); };
    EXPECT_EQ(call(forget, {{"host", "\\\\pc1\\docs"}}),
              (json{{"ok", true}, {"removed", false}, {"message", "이 컴퓨터에 저장된 암호가 없습니다."}}));
    EXPECT_EQ(call(forget, {{"host", "pc 1"}}, 400)["error"], "컴퓨터 이름 또는 IP 주소가 올바르지 않습니다.");
    Server srv;
    Response w;
    forget(srv, request("POST", "{"), w);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(json::parse(w.body)["error"], "요청 형식이 올바르지 않습니다.");
}

TEST_F(Connections, NamedAsTheShareOnTheComputer) {
    EXPECT_EQ(connectionTarget("smb-share:server=192.168.77.21,share=public"),
              (ParsedAddress{"192.168.77.21", "public"}));
    EXPECT_EQ(connectionTarget("smb-share:domain=LAB,server=studio,share=my%20photos,user=minji"),
              (ParsedAddress{"studio", "my photos"}));
    EXPECT_EQ(connectionTarget("//nas/Music\\040Box"), (ParsedAddress{"nas", "Music Box"}));
    for (const char* other : {"dav:host=x,ssl=true", "smb-share:server=pc", "//pc", "smb-share:server=a,share=%zz", ""})
        EXPECT_EQ(connectionTarget(other), std::nullopt) << other;

    vd::i18n::Set("en");
    vd::discovery::Device studio;
    studio.ip = "192.168.77.21";
    studio.hostname = "studio";
    studio.name = "Studio";
    std::vector<Connection> list(4);
    list[0].remote = "smb-share:server=192.168.77.21,share=public";
    list[1].remote = "smb-share:server=STUDIO,share=music";
    list[2].remote = "smb-share:server=192.168.77.99,share=docs";
    list[3].remote = "dav:host=x";
    names.note("192.168.77.21", "Public");  // as the listing spelt it
    nameConnections(list, {studio}, names);
    EXPECT_EQ(list[0].name, "Public on Studio");
    EXPECT_EQ(list[0].address, "\\\\192.168.77.21\\Public");
    EXPECT_EQ(list[1].name, "music on Studio");
    EXPECT_EQ(list[2].name, "docs on 192.168.77.99");
    EXPECT_EQ(list[3].name, "");
    vd::i18n::Set("ko");
}

TEST_F(Connections, SignatureChangesWhenAMountStopsAnswering) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "a");
    std::string a = (tmp.path() / "a").string();
    vdtest::writeAll(tmp.path() / "mounts", "//pc/a " + a + " cifs rw 0 0\n//pc/gone /nonexistent/vdnet nfs4 rw 0 0\n");
    ConnectionSources src{.mountTable = (tmp.path() / "mounts").string(), .gvfsDir = (tmp.path() / "gvfs").string()};
    std::string before = connectionsSignature(probes, src);
    EXPECT_EQ(before, a + " up\n/nonexistent/vdnet lost\n");
    EXPECT_EQ(connectionsSignature(probes, src), before);  // nothing changed: the same
    fs::remove(tmp.path() / "a");
    EXPECT_EQ(connectionsSignature(probes, src), a + " lost\n/nonexistent/vdnet lost\n");
    vdtest::writeAll(tmp.path() / "mounts", "");
    EXPECT_EQ(connectionsSignature(probes, src), "");
}
