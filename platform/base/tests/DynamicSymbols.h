// What a shared library offers the dynamic linker, for the tests that check a library exports only its
// interface.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mx::test {

enum class SymbolNames { Mangled, Demangled };

// Names of the symbols the library defines for the dynamic linker, in nm's order.
inline std::vector<std::string> DefinedDynamicSymbols(const std::string& path,
                                                      SymbolNames form = SymbolNames::Mangled) {
    std::vector<std::string> names;
    const std::string command = std::string("nm -D --defined-only --format=just-symbols ") +
                                (form == SymbolNames::Demangled ? "-C " : "") + "'" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return names;
    std::array<char, 1024> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
        std::string_view text(line.data());
        names.emplace_back(text.substr(0, text.find_first_of("\r\n")));
    }
    return names;
}

} // namespace mx::test
