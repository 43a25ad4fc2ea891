#pragma once
// What the update tests share: private temporary folders, file contents and a digest.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vdtest::update {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& p, std::string_view data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
}

inline fs::path tempDir(const char* tag) {
    std::string t = std::string("/tmp/vdu-") + tag + "-XXXXXX";
    EXPECT_NE(mkdtemp(t.data()), nullptr);
    return t;
}

inline const std::string kHash = std::string(64, 'a');

}  // namespace vdtest::update
