// Everything read from launcher.json here only reaches the log.
#include "update_manifest.h"

#include <nlohmann/json.hpp>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <ctime>

#include "fetch.h"
#include "server.h"
#include "text.h"
#include "update_download.h"
#include "update_settings.h"

namespace vd::app {

const Sentinel errNoFileForComputer{"launcher.json: 이 컴퓨터용 파일이 없습니다"};

namespace {

ManifestFile entryOf(const nlohmann::json& j) {
    ManifestFile f;
    if (auto it = j.find("file"); it != j.end() && !it->is_null()) f.file = it->get<std::string>();
    if (auto it = j.find("size"); it != j.end() && !it->is_null()) {
        // A whole number that fits: a fraction, or one past 64 bits, is a broken manifest.
        if (!it->is_number_integer() ||
            (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
            throw nlohmann::json::type_error::create(302, "size: not a whole number of bytes", &j);
        f.size = it->get<std::int64_t>();
    }
    if (auto it = j.find("sha256"); it != j.end() && !it->is_null()) f.sha256 = it->get<std::string>();
    return f;
}

}  // namespace

std::string quotedText(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

bool validVersion(std::string_view v) {
    auto parts = split(v, '.');
    if (parts.size() < 2 || parts.size() > 4) return false;
    for (auto p : parts) {
        if (p.empty() || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    }
    return true;
}

std::string cacheBroken(const std::string& address, std::int64_t unixSeconds) {
    return address + (address.find('?') == std::string::npos ? "?" : "&") + "t=" + std::to_string(unixSeconds);
}

Result<LauncherManifest> decodeManifest(std::string_view body) {
    LauncherManifest m;
    try {
        auto j = nlohmann::json::parse(body);
        if (!j.is_object()) throw nlohmann::json::type_error::create(302, "not an object", &j);
        auto text = [&](const char* name) {
            auto it = j.find(name);
            return it == j.end() || it->is_null() ? std::string() : it->get<std::string>();
        };
        m.app = text("app");
        m.version = text("version");
        m.date = text("date");
        m.top = entryOf(j);
        if (auto it = j.find("files"); it != j.end() && !it->is_null()) {
            for (const auto& [key, entry] : it->items()) {
                if (!entry.is_object()) throw nlohmann::json::type_error::create(302, key + ": not an object", &entry);
                m.files.emplace_back(key, entryOf(entry));
            }
        }
    } catch (const nlohmann::json::exception& e) {
        return fail(Error::plain(std::string("launcher.json: ") + e.what()));
    }
    if (m.app != kManifestApp || !validVersion(m.version))
        return fail(Error::plain("launcher.json: app=" + quotedText(m.app) + " version=" + quotedText(m.version)));
    return m;
}

Result<std::optional<LauncherManifest>> fetchManifest(const std::string& address) {
    HttpRequest rq;
    rq.url = cacheBroken(address, static_cast<std::int64_t>(std::time(nullptr)));
    rq.headers = {"Cache-Control: no-cache",
                  "User-Agent: " + std::string(kProductName) + "/" + std::string(kVersion) + " (update)"};
    rq.timeout = kCheckLimit;
    rq.maxBody = kMaxAnswerBytes;
    auto ans = fetch(rq);
    if (!ans) return fail(ans.error());
    if (ans->status == 404) return std::optional<LauncherManifest>{};
    if (ans->status != 200) return fail(Error::plain("launcher.json: 응답 " + std::to_string(ans->status)));
    auto m = decodeManifest(ans->body);
    if (!m) return fail(m.error());
    return std::optional<LauncherManifest>{std::move(*m)};
}

Result<UpdateFile> fileFor(const LauncherManifest& m, std::string_view os, std::string_view arch,
                           const std::string& address, const UpdateSettings& st) {
    const ManifestFile* entry = nullptr;
    std::string osName;
    auto member = [&](std::string_view key) -> const ManifestFile* {
        for (const auto& [k, f] : m.files) {
            if (k == key) return &f;
        }
        return nullptr;
    };
    if (os == "windows") {
        entry = &m.top;
        osName = "windows";
    } else if (os == "darwin") {
        entry = member("macos");
        osName = "macos";
    } else if (os == "linux") {
        entry = member(arch == "arm64" ? "linux-aarch64" : "linux-x86_64");
        osName = "linux";
    } else {
        entry = member("-");
    }
    if (entry == nullptr || entry->file.empty())
        return fail(Error::marked(std::string(errNoFileForComputer.text), errNoFileForComputer));
    const std::string& file = entry->file;
    if (entry->size <= 0 || !sha256Text(entry->sha256) || file.find('\\') != std::string::npos ||
        file.find("..") != std::string::npos || file.starts_with("/"))
        return fail(Error::plain("launcher.json: 파일 " + quotedText(file)));
    auto base = boost::urls::parse_uri(address);
    if (!base) return fail(Error::plain("launcher.json: " + base.error().message()));
    auto ref = boost::urls::parse_uri_reference(file);
    if (!ref) return fail(Error::plain("launcher.json: " + ref.error().message()));
    boost::urls::url resolved;
    if (auto r = boost::urls::resolve(*base, *ref, resolved); !r)
        return fail(Error::plain("launcher.json: " + r.error().message()));
    std::string url(resolved.buffer());
    if (!downloadAllowed(url, st)) return fail(Error::plain("launcher.json: 주소 " + quotedText(url)));

    // The last element of the reference's own path: trailing slashes ignored.
    std::string path = ref->path();
    std::string name;
    if (path.empty()) {
        name = ".";
    } else {
        std::size_t end = path.find_last_not_of('/');
        if (end == std::string::npos) {
            name = "/";
        } else {
            std::size_t start = path.rfind('/', end);
            name = path.substr(start == std::string::npos ? 0 : start + 1,
                               end - (start == std::string::npos ? 0 : start + 1) + 1);
        }
    }
    return UpdateFile{osName, name, url, entry->size, toLowerAscii(entry->sha256)};
}

}  // namespace vd::app
