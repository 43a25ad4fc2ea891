// Scanners from `scanimage -L` and from discovery.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "discovery_cache.h"
#include "fake_cups.h"
#include "look_path.h"
#include "process.h"
#include "scanners.h"
#include "server.h"

using namespace vd::app;
using vd::discovery::Device;
using vd::discovery::Service;

namespace {

Device scannerDevice(std::string ip, std::vector<Service> services = {}) {
    Device d;
    d.ip = std::move(ip);
    d.name = "MFP " + d.ip;
    d.model = "Canon MF643C";
    d.kinds = {"printer", "scanner"};
    d.services = std::move(services);
    return d;
}

}  // namespace

TEST(Scanners, ScanimageLines) {
    auto list = parseScanimageList(
        "device `pixma:04A91234_123456' is a CANON Canon PIXMA MG5200 multi-function peripheral\n"
        "device `airscan:e0:Canon MF643C' is a eSCL Canon MF643C ip=192.168.0.31\n"
        "device `escl:https://192.168.0.31:443' is a Canon MF643C SSL adf,platen scanner\n"
        "garbage line\n"
        "device `test:0' is a Noname frontend-tester virtual device\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "sane:pixma:04A91234_123456");
    EXPECT_EQ(list[0].name, "CANON Canon PIXMA MG5200 multi-function peripheral");
    EXPECT_EQ(list[0].model, list[0].name);
    EXPECT_EQ(list[0].source, "sane");
    EXPECT_FALSE(list[0].network);
    EXPECT_EQ(list[0].host, "");
    EXPECT_EQ(list[1].id, "sane:test:0");
}

TEST(Scanners, NetworkOnceWithTheirServiceName) {
    Device self = scannerDevice("192.168.0.10");
    self.self = true;
    Device printerOnly = scannerDevice("192.168.0.50");
    printerOnly.kinds = {"printer"};
    auto list = networkScanners(
        {scannerDevice("192.168.0.31", {Service{"ipp", "Queue", 631, {}, ""}, Service{"escl", "Office MFP", 80, {}, ""},
                                        Service{"scanner", "", 0, {}, ""}}),
         scannerDevice("192.168.0.31"), self, printerOnly, scannerDevice("192.168.0.32")});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "net:192.168.0.31");
    EXPECT_EQ(list[0].name, "Office MFP");
    EXPECT_EQ(list[0].model, "Canon MF643C");
    EXPECT_EQ(list[0].adminUrl, "http://192.168.0.31/");
    EXPECT_TRUE(list[0].network);
    EXPECT_EQ(list[0].source, "network");
    EXPECT_EQ(list[1].name, "MFP 192.168.0.32");
}

TEST(Scanners, EndpointWithoutScanimageListsTheNetworkOnes) {
    vdtest::FakeTools none({}, true);
    if (!vd::lookPath({"scanimage"}).empty()) GTEST_SKIP() << "scanimage is in /usr/bin";
    Server s;
    std::vector<Device> devices{scannerDevice("192.168.0.31")};
    DiscoveryCache cache([devices] { return devices; });
    Response w;
    apiScanners(s, cache, Request{}, w);
    auto j = nlohmann::json::parse(w.body);
    EXPECT_FALSE(j.contains("error"));
    EXPECT_EQ(j["scanners"], nlohmann::json::array()) << "nothing cached yet";
    cache.get(true);
    Response w2;
    apiScanners(s, cache, Request{}, w2);
    auto k = nlohmann::json::parse(w2.body);
    ASSERT_EQ(k["scanners"].size(), 1u);
    EXPECT_EQ(k["scanners"][0]["id"], "net:192.168.0.31");
}

TEST(Scanners, LocalListUsesOutputOfAFailingRun) {
    vdtest::FakeTools t({"scanimage"});
    t.answer("scanimage", "device `test:1' is a Noname frontend-tester virtual device\n", "", 1);
    auto r = listLocalScanners();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].id, "sane:test:1");
}
