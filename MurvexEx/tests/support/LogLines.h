// What a core's text log holds: the callers' texts of its lines (the fifth field on), read back from the
// log's files in the order they were written.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MurvexEx/CMxLogStorage.h"
#include "platform/base/Text.h"

namespace murvex::test {

// Every line of the log's files as it stands in them (without its CR LF), oldest file first.
inline std::vector<std::string> LogFileLines(CMxLogStorage& log) {
    log.Flush();
    const std::string folder = mx::WideToUtf8(log.GetFolder());
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return {};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".log")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t end = all.find("\r\n", at);
            lines.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? all.size() : end + 2;
        }
    }
    return lines;
}

inline std::vector<std::wstring> LogLines(CMxLogStorage& log) {
    std::vector<std::wstring> texts;
    for (const std::string& line : LogFileLines(log)) {
        std::size_t start = 0;
        for (int field = 0; field < 4 && start != std::string::npos; ++field) {
            start = line.find('\t', start);
            if (start != std::string::npos)
                ++start;
        }
        texts.push_back(start == std::string::npos ? std::wstring() : mx::Utf8ToWide(line.substr(start)));
    }
    return texts;
}

} // namespace murvex::test
