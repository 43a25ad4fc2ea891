#include "xml.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>

namespace vd::discovery {

namespace {

std::string_view localName(const char* name) {
    std::string_view n(name);
    auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

}  // namespace

void XmlPathSink::start(std::string_view local) {
    if (path_.size() > limits_.maxDepth) {
        stopped = true;
        return;
    }
    path_.emplace_back(local);
    if (!limits_.keepTextAtStart) text_.clear();
    opened(local);
}

void XmlPathSink::text(std::string_view data) {
    if (text_.size() < limits_.textLimit) text_.append(data);
}

void XmlPathSink::end(std::string_view local) {
    closed(local, text_);
    text_.clear();
    if (!path_.empty()) path_.pop_back();
}

std::string_view XmlPathSink::parent() const {
    return path_.size() >= 2 ? std::string_view(path_[path_.size() - 2]) : std::string_view();
}

void XmlDecoder::run(XmlSink& sink) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    if (!p) return;
    struct Ctx {
        XML_Parser p;
        XmlSink* sink;
    } c{p, &sink};
    XML_SetUserData(p, &c);
    XML_SetElementHandler(
        p,
        [](void* ud, const XML_Char* name, const XML_Char**) {
            auto* cx = static_cast<Ctx*>(ud);
            cx->sink->start(localName(name));
            if (cx->sink->stopped) XML_StopParser(cx->p, XML_FALSE);
        },
        [](void* ud, const XML_Char* name) {
            auto* cx = static_cast<Ctx*>(ud);
            cx->sink->end(localName(name));
            if (cx->sink->stopped) XML_StopParser(cx->p, XML_FALSE);
        });
    XML_SetCharacterDataHandler(p, [](void* ud, const XML_Char* s, int len) {
        auto* cx = static_cast<Ctx*>(ud);
        cx->sink->text(std::string_view(s, static_cast<std::size_t>(len)));
    });
    // Entities of an external DTD are never fetched; expat limits expansion by itself.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    constexpr std::size_t kChunk = 1 << 20;
    std::string_view rest = bytes_;
    do {
        std::size_t n = std::min(rest.size(), kChunk);
        bool last = n == rest.size();
        if (XML_Parse(p, rest.data(), static_cast<int>(n), last) != XML_STATUS_OK) break;
        rest.remove_prefix(n);
    } while (!rest.empty());
    XML_ParserFree(p);
}

}  // namespace vd::discovery
