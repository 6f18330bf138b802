// The symbols a shared library defines for the dynamic linker, demangled, for tests that check a library
// exports what it should and nothing more.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace mx::test {

inline std::vector<std::string> ExportedSymbols(const std::string& path) {
    std::vector<std::string> names;
    const std::string command = "nm -DC --defined-only '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return names;
    }
    std::array<char, 1024> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // "<address> <type> <name>"
        const std::size_t type = text.find(' ');
        if (type != std::string::npos && type + 3 <= text.size()) {
            names.push_back(text.substr(type + 3));
        }
    }
    return names;
}

} // namespace mx::test
