#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "i18n.h"
#include "peer_answer.h"
#include "server.h"

using namespace vd::app;
using nlohmann::json;

TEST(Findable, ASwitchWithoutABooleanIsRefusedAndStartsNothing) {
    vd::i18n::Set("ko");
    for (const char* body : {R"({"on": "yes"})", R"({"on": null})", R"({"on": 1})", "{}", "[]", "not json"}) {
        Server srv;
        PeerAnswer peers;
        Request r;
        r.method = "POST";
        r.body = body;
        Response w;
        apiSetFindable(srv, peers, r, w);
        EXPECT_EQ(w.status, 400) << body;
        EXPECT_EQ(json::parse(w.body), (json{{"error", "요청 형식이 올바르지 않습니다."}})) << body;
    }
}
