#pragma once
// A streaming XML token reader over expat for documents from the network: element starts
// and ends by local name (prefixes are not compared), character data, and a way to stop.

#include <string_view>

namespace vd::discovery {

// The handlers of one document; setting stopped ends the reading at once.
class XmlSink {
public:
    virtual ~XmlSink() = default;
    virtual void start(std::string_view local) = 0;
    virtual void text(std::string_view data) = 0;
    virtual void end(std::string_view local) = 0;
    bool stopped = false;
};

// Reads bytes as UTF-8 whatever the document declares; tokens go to the sink until the end,
// the first error, or the sink stops. External entities are never fetched.
class XmlDecoder {
public:
    explicit XmlDecoder(std::string_view bytes) : bytes_(bytes) {}
    void run(XmlSink& sink);

private:
    std::string_view bytes_;
};

inline XmlDecoder newXMLDecoder(std::string_view bytes) { return XmlDecoder(bytes); }

}  // namespace vd::discovery
