// A stand-in for a newly installed program: records beside itself that it ran, with its
// own path and arguments, and ends.
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    std::string path(self);
    std::string mark = path.substr(0, path.find_last_of('/')) + "/ran.txt";
    FILE* f = std::fopen(mark.c_str(), "a");
    if (f == nullptr) return 1;
    std::fprintf(f, "%s", path.c_str());
    for (int i = 1; i < argc; ++i) std::fprintf(f, " %s", argv[i]);
    std::fprintf(f, "\n");
    std::fclose(f);
    return 0;
}
