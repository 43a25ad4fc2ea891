#include "xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vd::discovery;

namespace {

// Writes each closed element as "parent/local=text".
struct Recorder : XmlPathSink {
    std::vector<std::string> seen;
    explicit Recorder(Limits l) : XmlPathSink(l) {}
    void closed(std::string_view local, const std::string& text) override {
        seen.push_back(std::string(parent()) + "/" + std::string(local) + "=" + text);
    }
};

std::vector<std::string> read(std::string_view doc, XmlPathSink::Limits l) {
    Recorder r(l);
    XmlDecoder(doc).run(r);
    return r.seen;
}

}  // namespace

TEST(XmlPathSink, PathTextAndLimits) {
    using V = std::vector<std::string>;
    struct Case {
        std::string_view doc;
        XmlPathSink::Limits limits;
        V want;
    };
    const Case cases[] = {
        {"<a:root xmlns:a='u'><a:x>1</a:x><y>2</y></a:root>", {}, V{"root/x=1", "root/y=2", "/root="}},
        // The text starts afresh at a child's start unless kept across it.
        {"<r>pre<c>in</c>post</r>", {}, V{"r/c=in", "/r=post"}},
        {"<r>pre<c>in</c>post</r>", {.keepTextAtStart = true}, V{"r/c=prein", "/r=post"}},
        // At most textLimit bytes: appending stops once the limit is reached.
        {"<r>abc<![CDATA[def]]>ghi</r>", {.textLimit = 3}, V{"/r=abc"}},
        // An element opening with more than maxDepth open around it stops the reading.
        {"<a><b><c><d>x</d></c></b></a>", {.maxDepth = 2}, V{}},
        {"<a><b><c>x</c></b></a>", {.maxDepth = 2}, V{"b/c=x", "a/b=", "/a="}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.doc, c.limits), c.want) << c.doc;
}

TEST(XmlPathSink, OpenedSeesEveryStartAndAStopEndsTheReading) {
    struct Stopper : XmlPathSink {
        std::vector<std::string> opens;
        Stopper() : XmlPathSink({}) {}
        void opened(std::string_view local) override {
            opens.emplace_back(local);
            if (local == "stop") stopped = true;
        }
        void closed(std::string_view, const std::string&) override {}
    } s;
    XmlDecoder("<r><a/><stop/><b/></r>").run(s);
    EXPECT_EQ(s.opens, (std::vector<std::string>{"r", "a", "stop"}));
}
