#pragma once
// A streaming XML token reader over expat for documents from the network: element starts
// and ends by local name (prefixes are not compared), character data, and a way to stop.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The bookkeeping every reader of a device's document repeats: the open elements by local
// name (the document's root first), the text read in the current element (at most textLimit
// bytes kept), and a stop at an element that opens with more than maxDepth elements open
// around it. A reader says what it does when an element opens and when one closes.
class XmlPathSink : public XmlSink {
public:
    struct Limits {
        std::size_t textLimit = 4096;
        std::size_t maxDepth = 64;
        // False: the text starts afresh at each element's start and end. True: only at an
        // end, so an element's text also holds what came before its first child opened.
        bool keepTextAtStart = false;
    };
    explicit XmlPathSink(Limits limits) : limits_(limits) {}

    void start(std::string_view local) final;
    void text(std::string_view data) final;
    void end(std::string_view local) final;

protected:
    // The element is already on path().
    virtual void opened(std::string_view /*local*/) {}
    // The element is still on path(); its text is cleared afterwards.
    virtual void closed(std::string_view local, const std::string& text) = 0;
    const std::vector<std::string>& path() const { return path_; }
    // The local name of the element holding the current one; "" at the root.
    std::string_view parent() const;

private:
    Limits limits_;
    std::vector<std::string> path_;
    std::string text_;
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
