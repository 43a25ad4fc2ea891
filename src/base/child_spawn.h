#pragma once
// What the runner and the detached starts share when they start a child (private to base/).

#include <signal.h>
#include <spawn.h>

#include <string>
#include <vector>

namespace vd::detail {

inline std::string baseName(const std::string& p) {
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Children start with no blocked signals and every handler at its default, whatever
// the calling thread had set up.
inline void initSpawnAttr(posix_spawnattr_t& attr, short extraFlags) {
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, static_cast<short>(extraFlags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

// argv for posix_spawn: the program's name, then the arguments; store keeps the bytes.
inline std::vector<char*> argVector(const std::string& program, const std::vector<std::string>& args,
                                    std::vector<std::string>& store) {
    store.clear();
    store.push_back(program);
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace vd::detail
