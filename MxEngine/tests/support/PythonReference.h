// Independent references for tests: a short Python script run by Debian's /usr/bin/python3 (with numpy or
// scipy) over lines of numbers. The script reads the input file named by its first argument, one case per
// line, and writes one line of numbers per case into the file named by its second argument; any further
// arguments follow.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pyref {

inline constexpr const char* kPython = "/usr/bin/python3";

// Empty when kPython can import module; otherwise why not, for the test to skip with.
inline std::string MissingModule(const char* module, const char* package) {
    if (!std::filesystem::exists(kPython))
        return std::string(kPython) + " is not installed";
    const std::string probe = std::string(kPython) + " -c 'import " + module + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0)
        return std::string(module) + " is not installed (Debian package " + package + ")";
    return {};
}

// Runs script over inputs (each written exactly, as %.17g) and returns its output lines split into numbers;
// empty when the script could not run.
inline std::vector<std::vector<double>> Run(const std::string& script,
                                            const std::vector<std::vector<double>>& inputs,
                                            const std::string& arguments = {}) {
    char folderTemplate[] = "/tmp/pyref-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr)
        return {};
    const std::filesystem::path folder = folderTemplate;
    struct RemoveOnExit {
        std::filesystem::path path;
        ~RemoveOnExit() { std::filesystem::remove_all(path); }
    } cleanup{folder};
    const std::filesystem::path scriptFile = folder / "reference.py";
    const std::filesystem::path inputFile = folder / "in.txt";
    const std::filesystem::path outputFile = folder / "out.txt";
    std::ofstream(scriptFile) << script;
    {
        std::ofstream in(inputFile);
        char text[32];
        for (const std::vector<double>& line : inputs) {
            for (const double v : line) {
                std::snprintf(text, sizeof text, "%.17g ", v);
                in << text;
            }
            in << '\n';
        }
    }
    const std::string command = std::string(kPython) + ' ' + scriptFile.string() + ' ' + inputFile.string() +
                                ' ' + outputFile.string() + ' ' + arguments;
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<std::vector<double>> outputs;
    std::ifstream out(outputFile);
    for (std::string line; std::getline(out, line);) {
        std::istringstream values(line);
        std::vector<double>& row = outputs.emplace_back();
        for (double v = 0.0; values >> v;)
            row.push_back(v);
    }
    return outputs;
}

} // namespace pyref
