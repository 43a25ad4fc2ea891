// Drives the update functions one at a time against the local services, printing one JSON
// object: probe check | probe manifest ADDRESS | probe download URL NAME BYTES SHA256 DIR
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "config.h"
#include "i18n.h"
#include "log.h"
#include "update.h"

using namespace vd::app;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string cmd = argv[1];
    const vd::Environment env = vd::readEnvironment();
    vd::i18n::Init(env);
    auto config = std::make_shared<ConfigStore>();
    if (!config->load(env)) return 3;
    setupLog(configDir(env));
    nlohmann::ordered_json out;
    if (cmd == "check") {
        Updater u(env, updateSettingsFrom(env), config);
        checkUpdate(u);
        out = nlohmann::ordered_json::parse(updateStatusJSON(u));
        if (auto p = u.plan()) out["plan"] = {{"url", p->file.url}, {"name", p->file.name}, {"kind", p->kind}};
        out["installId"] = config->get().installId;
    } else if (cmd == "manifest" && argc == 3) {
        auto m = fetchManifest(argv[2]);
        if (!m) {
            out["error"] = m.error().message();
        } else if (!*m) {
            out["none"] = true;
        } else {
            out["version"] = (*m)->version;
            auto f = fileFor(**m, "linux", "amd64", argv[2], updateSettingsFrom(env));
            if (f)
                out["file"] = {{"name", f->name}, {"url", f->url}, {"bytes", f->bytes}, {"sha256", f->sha256}};
            else
                out["fileError"] = f.error().message();
        }
    } else if (cmd == "download" && (argc == 7 || argc == 8)) {
        UpdateSettings settings = updateSettingsFrom(env);
        if (argc == 8) settings.stallTime = std::chrono::seconds(std::stoi(argv[7]));
        Updater u(env, settings);
        UpdateFile f{"linux", argv[3], argv[2], std::stoll(argv[4]), argv[5]};
        // A reader beside the download, as the page polls: the largest total and count seen.
        std::atomic<bool> done{false};
        std::int64_t maxSeen = 0;
        std::thread watcher([&] {
            while (!done) {
                maxSeen = std::max(maxSeen, u.progress().received);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        auto r = downloadUpdate(u, f, argv[6]);
        done = true;
        watcher.join();
        if (r)
            out["path"] = *r;
        else
            out["error"] = r.error().message();
        auto p = u.progress();
        out["received"] = p.received;
        out["total"] = p.total;
        out["seen"] = maxSeen;
    } else {
        return 2;
    }
    std::cout << out.dump() << "\n";
    return 0;
}
