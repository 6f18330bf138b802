// A folder of its own for each test, with the files the test writes into it; removed with the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/Path.h"

namespace mxai::test {

class ModelFolder {
public:
    ModelFolder() {
        char pattern[] = "/tmp/mx_ai_XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        folder_ = made != nullptr ? made : "";
    }
    ~ModelFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;

    // The wide path of the new file, as callers name files.
    std::wstring Write(const std::string& name, const std::string& content) const {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return mx::FromFsPath(path);
    }
    std::wstring PathOf(const std::string& name) const { return mx::FromFsPath(folder_ / name); }

private:
    std::filesystem::path folder_;
};

} // namespace mxai::test
