#include "request_body.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "i18n.h"

namespace {

using vd::app::BodyField;
using vd::app::BodyType;
using vd::app::Request;
using vd::app::Response;

constexpr BodyField kFields[] = {
    {"host"},
    {"remember", BodyType::Flag},
    {"ports", BodyType::Integers},
    {"on", BodyType::Flag, true},
    {"name", BodyType::Text, false, 4},
};

Request post(std::string body) {
    Request r;
    r.method = "POST";
    r.body = std::move(body);
    return r;
}

TEST(RequestBody, ValuesByTheTableWithEmptyDefaults) {
    auto in = vd::app::parseBody(post(R"({"HOST":"pc","Ports":[80,443],"on":false,"name":null,"other":7})"), kFields);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->text("host"), "pc");
    EXPECT_FALSE(in->flag("remember"));
    EXPECT_FALSE(in->has("remember"));
    EXPECT_EQ(in->integers("ports"), (std::vector<int>{80, 443}));
    EXPECT_TRUE(in->has("on"));
    EXPECT_FALSE(in->flag("on"));
    EXPECT_EQ(in->text("name"), "");
    EXPECT_FALSE(in->has("name"));
    // Undeclared members, or a declared one read as another type, are the handler's fault.
    EXPECT_THROW((void)in->text("other"), std::logic_error);
    EXPECT_THROW((void)in->flag("host"), std::logic_error);
}

TEST(RequestBody, EveryUnreadableBodyGetsTheOneAnswer) {
    vd::i18n::Set("en");
    for (const char* body : {
             "",                                  // not JSON
             "[]",                                // not an object
             R"("text")",                         //
             R"({"host":"a"})",                   // required member missing
             R"({"on":null})",                    // ... or null
             R"({"on":"yes"})",                   // wrong types
             R"({"on":true,"host":1})",           //
             R"({"on":true,"remember":"true"})",  //
             R"({"on":true,"ports":80})",         //
             R"({"on":true,"ports":[80,"x"]})",   //
             R"({"on":true,"ports":[1.5]})",      //
             R"({"on":true,"name":"abcde"})",     // over its limit
         }) {
        Response w;
        EXPECT_FALSE(vd::app::readBody(post(body), w, kFields).has_value()) << body;
        EXPECT_EQ(w.status, 400) << body;
        EXPECT_EQ(nlohmann::json::parse(w.body), (nlohmann::json{{"error", "The request format isn't valid."}}))
            << body;
    }
    Response w;
    EXPECT_TRUE(vd::app::readBody(post(R"({"on":true,"name":"abcd"})"), w, kFields).has_value());
    EXPECT_TRUE(w.body.empty());
}

// The inline form's table is a temporary of the call; the values are read after it.
TEST(RequestBody, AnInlineTableOutlivesItsCall) {
    Response w;
    auto in = vd::app::readBody(post(R"({"path":"/a","on":true})"), w, {{"path"}, {"on", BodyType::Flag}});
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->text("path"), "/a");
    EXPECT_TRUE(in->flag("on"));
}

}  // namespace
