// What a shared library offers the dynamic linker, for the tests that check a library exports only its
// interface.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace mx::test {

// Names of the symbols the library defines for the dynamic linker, in nm's order (mangled).
inline std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::vector<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return names;
    std::array<char, 512> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const std::size_t space = text.find_last_of(' ');
        if (space != std::string::npos)
            names.push_back(text.substr(space + 1));
    }
    return names;
}

} // namespace mx::test
