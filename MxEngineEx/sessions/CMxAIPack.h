// The AI configurations of the live neural-model client: the model files in "MxAI/" under the framework's
// folder, the pack of models one configuration loads (the model file, its further numbered model files and
// its output names) and the pack settings file beside it, which shapes the feature row and its outputs.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CMxAI;

// A file's modification time as local "%Y%m%d%H%M%S".
std::string LocalSecondText(const std::filesystem::file_time_type& written);

// The configurations in folder: key 0, 1, ... for every file with the extension "txt" (any case) in the order
// the folder lists them; key -1 names the one modified last (local time to the second; of one second the
// later listed one), absent when there is none.
std::map<int, std::wstring> ListAiConfigs(const std::wstring& folder);

// y with power p: 2(y - 0.5) raised to p on its own side of 0.5, so 0.5 stays 0.5 and [0, 1] stays [0, 1].
double PowerTransform(double y, double p);

// A variable preset of a pack settings file, applied each time the pack loads.
struct AiPreset {
    int id = 0;
    bool isFloat = false;
    int intValue = 0;
    float floatValue = 0.0f;
};

// The pack settings file's values, each at its default until the file sets it.
struct AiPackSettings {
    static constexpr int kRingRows = 300;   // rows the column ring holds: the most "len" may be
    static constexpr int kRowEntries = 177; // entries of a feature row: "navg_add" may not take it further
    static constexpr std::size_t kPowers = 100;

    int len = 50;
    int skip = 0;
    double ts = 10.0;
    float KA = 100.0f;
    float KB = 0.0f;
    int ver = 0;
    int realtime = 0;
    double th1 = 0.5;
    double div1 = 1.0;
    int navg = 0;
    int navgAdd = 0;
    int ravg = 0;
    // Entry 0: the power of the aggregated running result ("pwr"); entry k: of output k - 1 ("pw<k>").
    std::array<double, kPowers> powers = Ones();
    int averageM = 0; // "M" avg
    int averageI = 0; // "I" avg
    int averageE = 0; // "E" avg
    int modeP = 1;    // "P" mode
    std::vector<AiPreset> presets;

    // The settings of a pack settings file; every value not in it keeps its default, also when the file is
    // missing or is no XML. Values out of their range are clamped, and each clamp and each preset is written
    // to the event log.
    static AiPackSettings Load(const std::wstring& path);

private:
    static std::array<double, kPowers> Ones() {
        std::array<double, kPowers> ones;
        ones.fill(1.0);
        return ones;
    }
};

// The models of one configuration. Outputs follow the file numbers: output 0 is the model file, output k the
// file named by the model path followed by k + 1 (up to 99); a missing number leaves its output 0 and every
// later model still counts.
class CMxAIPack {
public:
    explicit CMxAIPack(const std::wstring& modelPath);
    ~CMxAIPack();
    CMxAIPack(const CMxAIPack&) = delete;
    CMxAIPack& operator=(const CMxAIPack&) = delete;

    // The number of outputs: the highest model number loaded, plus one.
    std::size_t Outputs() const;
    // The output names by line of the names file; empty for an output without a name.
    std::wstring Name(std::size_t output) const;
    // One output per model on the feature values; with powers, output i is transformed by powers[i + 1].
    // Models keep their buffers between calls: one thread at a time.
    std::vector<double> Calculate(const double* values, std::size_t count, const double* powers) const;

private:
    std::map<int, std::unique_ptr<CMxAI>> models_;
    std::map<int, std::wstring> names_;
};
