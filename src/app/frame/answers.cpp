// The request and answer records and the answer conventions every handler uses.

#include <cerrno>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "answers.h"
#include "i18n.h"
#include "text.h"

namespace vd::app {

using i18n::T;

namespace {

constexpr std::size_t kMaxBody = 1 << 20;  // 1 MiB: longer bodies are cut and fail to decode
constexpr const char* kJSONType = "application/json; charset=utf-8";

// Decodes one query component: "+" is a space, %XX a byte; a broken escape stays as it is.
std::string unescapeQuery(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Calls f(name, value) for each query member, both decoded, until f returns true.
template <typename F>
bool eachQuery(std::string_view raw, F&& f) {
    for (auto part : split(raw, '&')) {
        if (part.empty()) continue;
        auto eq = part.find('=');
        std::string name = unescapeQuery(part.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : unescapeQuery(part.substr(eq + 1));
        if (f(name, value)) return true;
    }
    return false;
}

template <typename J>
void writeJSONImpl(Response& w, const J& value) {
    w.status = 200;
    w.set("Content-Type", kJSONType);
    w.set("Cache-Control", "no-store");
    w.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    w.body += '\n';
}

// A NUL inside a text would be cut by every system call the text reaches. Walked with a
// stack of its own: a body may nest a million levels deep.
bool holdsNul(const nlohmann::json& root) {
    auto bad = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    std::vector<const nlohmann::json*> todo{&root};
    while (!todo.empty()) {
        const nlohmann::json* j = todo.back();
        todo.pop_back();
        if (j->is_string() && bad(j->get_ref<const std::string&>())) return true;
        if (j->is_object()) {
            for (auto it = j->begin(); it != j->end(); ++it) {
                if (bad(it.key())) return true;
                todo.push_back(&*it);
            }
        } else if (j->is_array()) {
            for (const auto& v : *j) todo.push_back(&v);
        }
    }
    return false;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    std::string lower = toLowerAscii(name);
    for (const auto& [k, v] : headers) {
        if (k == lower) return v;
    }
    return std::nullopt;
}

std::string Request::query(std::string_view name) const {
    std::string found;
    eachQuery(rawQuery, [&](const std::string& k, const std::string& v) {
        if (k != name) return false;
        found = v;
        return true;
    });
    return found;
}

bool Request::hasQuery(std::string_view name) const {
    return eachQuery(rawQuery, [&](const std::string& k, const std::string&) { return k == name; });
}

std::optional<std::string> Request::cookie(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (k != "cookie") continue;
        for (auto part : split(v, ';')) {
            part = trimSpace(part);
            auto eq = part.find('=');
            if (eq == std::string_view::npos) continue;
            if (trimSpace(part.substr(0, eq)) != name) continue;
            auto value = trimSpace(part.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    return std::nullopt;
}

void Response::set(std::string name, std::string value) {
    std::string lower = toLowerAscii(name);
    for (auto& [k, v] : headers) {
        if (toLowerAscii(k) == lower) {
            v = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> Response::get(std::string_view name) const {
    std::string lower = toLowerAscii(name);
    for (const auto& [k, v] : headers) {
        if (toLowerAscii(k) == lower) return v;
    }
    return std::nullopt;
}

void writeJSON(Response& w, const nlohmann::json& value) { writeJSONImpl(w, value); }
void writeJSON(Response& w, const nlohmann::ordered_json& value) { writeJSONImpl(w, value); }

void writeErr(Response& w, int status, const std::string& message) {
    nlohmann::json j = {{"error", message}};
    writeJSONImpl(w, j);
    w.status = status;
}

void writeResult(Response& w, const std::optional<Error>& err, const std::string& message) {
    if (!err) {
        writeJSON(w, nlohmann::ordered_json{{"ok", true}, {"message", message}});
        return;
    }
    if (const Error* step = err->find(ErrorKind::ManualStep)) {
        writeJSON(w, nlohmann::ordered_json{{"ok", true}, {"manual", true}, {"message", step->message()}});
        return;
    }
    writeErr(w, 400, friendlyError(*err));
}

Error errRequestFormat() { return Error::msg("요청 형식이 올바르지 않습니다."); }

Result<nlohmann::json> readJSON(const Request& r) {
    if (r.bodyCut || r.body.size() > kMaxBody) return fail(errRequestFormat());
    nlohmann::json j;
    try {
        // One value; whatever follows it is ignored.
        std::istringstream in(r.body);
        in >> j;
    } catch (const nlohmann::json::exception&) {
        return fail(errRequestFormat());
    }
    if (holdsNul(j)) return fail(errRequestFormat());
    if (j.is_object()) {
        nlohmann::json lowered = nlohmann::json::object();
        for (auto& [k, v] : j.items()) {
            std::string name = toLowerAscii(k);
            // With names differing only in case, the first one wins.
            if (!lowered.contains(name)) lowered[name] = std::move(v);
        }
        j = std::move(lowered);
    }
    return j;
}

std::string friendlyError(const Error& e) {
    switch (e.sysErrno()) {
        case EACCES:
        case EPERM:
            return T("액세스가 거부되었습니다. 이 폴더에 대한 권한이 없습니다.");
        case ENOENT:
            return T("지정한 파일 또는 폴더를 찾을 수 없습니다.");
        case EEXIST:
        case ENOTEMPTY:
            return T("같은 이름의 파일 또는 폴더가 이미 있습니다.");
        default:
            break;
    }
    std::string msg(trimSpace(e.message()));
    for (std::string_view end : {".", "다", ")", "。", "）"}) {
        if (endsWith(msg, end)) return msg;
    }
    std::string lang = i18n::Lang();
    msg += (lang == "ja" || lang.starts_with("zh")) ? "。" : ".";
    return msg;
}

}  // namespace vd::app
