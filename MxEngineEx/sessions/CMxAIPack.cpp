// Model packs and their settings. The files come from whoever trained the models, so every number of a pack
// settings file is read as by atoi/atof (text that is no number reads as 0) and what would leave the client's
// fixed-size ring or row is clamped, with an event-log entry saying so.
#include "MxEngineEx/sessions/CMxAIPack.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "MXAI/CMxAI.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Finds model packs in a folder, reads their settings and runs their models. ListAiConfigs
// supplies the names, Load turns a pack's XML into settings with bounded sizes, and the CMxAIPack
// constructor loads the main model, its numbered companions and the output names. Calculate then
// gives all loaded models the same input values and returns one output per model place. A settings
// file that cannot be loaded leaves the defaults in force.
constexpr int kEngineVariables = 488; // engine ids are 0-487; the framework's own ids lie above

void Warn(const std::string& text) {
    mx::ReportEvent("MxEngineEx", mx::EventType::Warning, text);
}

bool IsFile(const std::wstring& path) {
    return GetPathType(path) == 1;
}

// The attribute when present and not empty.
const char* Value(pugi::xml_node node, const char* name) {
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute && *attribute.value() != '\0' ? attribute.value() : nullptr;
}

// An absent or empty attribute leaves value as it is, which is how the defaults of AiPackSettings
// survive.
void ReadInt(pugi::xml_node node, const char* name, int& value) {
    if (const char* text = Value(node, name))
        value = std::atoi(text);
}

void ReadReal(pugi::xml_node node, const char* name, double& value) {
    if (const char* text = Value(node, name))
        value = mx::ParseDoubleC(std::string_view(text));
}

void ReadReal(pugi::xml_node node, const char* name, float& value) {
    // Starts from the present value, so an absent attribute leaves the float unchanged here too.
    double wide = value;
    ReadReal(node, name, wide);
    value = static_cast<float>(wide);
}

// Both bounds are allowed values. With the range starting at 1, a len of 0 becomes 1 and the log
// names both numbers.
void Clamp(int& value, int low, int high, const char* name, const std::wstring& path) {
    if (value >= low && value <= high)
        return;
    const int clamped = std::clamp(value, low, high);
    Warn(mx::FormatC("AI pack settings %s: \"%s\" %d is outside %d-%d, %d is used",
                     mx::WideToUtf8(path).c_str(), name, value, low, high, clamped));
    value = clamped;
}

// The presets of "cfg": engine variables and the framework's known variables only.
void ReadPresets(pugi::xml_node cfg, const std::wstring& path, std::vector<AiPreset>& presets) {
    const std::string file = mx::WideToUtf8(path);
    for (pugi::xml_node element : cfg.children()) {
        // Comments and text between the elements are children too and carry no preset.
        if (element.type() != pugi::node_element)
            continue;
        const int id = CMxExSymbols::Tag2Id(element.name(), false);
        const char* type = element.attribute("type").as_string(nullptr);
        const char* value = element.attribute("value").as_string(nullptr);
        if (id <= 0 || type == nullptr || value == nullptr)
            continue;
        // Ids below 488 pass without a lookup; higher ones need a tag known to the framework.
        if (id >= kEngineVariables && CMxExSymbols::Id2Tag(id) == nullptr) {
            Warn(mx::FormatC("AI pack settings %s: preset %s is no known variable and is skipped",
                             file.c_str(), element.name()));
            continue;
        }
        AiPreset preset;
        preset.id = id;
        if (std::string_view(type) == "int") {
            preset.intValue = std::atoi(value);
        } else if (std::string_view(type) == "float") {
            preset.isFloat = true;
            preset.floatValue = static_cast<float>(mx::ParseDoubleC(std::string_view(value)));
        } else {
            // A type other than "int" or "float" drops the preset without a log entry.
            continue;
        }
        // Accepted presets are logged with the text from the file, so an int given as "abc"
        // appears as abc while 0 is stored.
        Warn(
            mx::FormatC("AI pack settings %s: preset %s (%d) = %s", file.c_str(), element.name(), id, value));
        presets.push_back(preset);
    }
}

} // namespace

// Year comes first and all fields have a fixed width, so these texts sort in order of time;
// ListAiConfigs relies on that.
std::string LocalSecondText(const std::filesystem::file_time_type& written) {
    const auto system = std::chrono::file_clock::to_sys(written);
    const std::time_t time = std::chrono::system_clock::to_time_t(system);
    std::tm local{};
    localtime_r(&time, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

std::map<int, std::wstring> ListAiConfigs(const std::wstring& folder) {
    std::map<int, std::wstring> configs;
    std::map<std::string, std::wstring> byTime;
    std::error_code error;
    // An error, such as a missing folder, ends the loop, and what was found so far is returned.
    for (std::filesystem::directory_iterator entry(mx::ToFsPath(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::wstring name = mx::FromFsPath(entry->path().filename());
        const std::size_t dot = name.rfind(L'.');
        // The further models of a pack end in "txt2", "txt3" and so on, so they are not listed as
        // configurations of their own.
        if (dot == std::wstring::npos || !mx::EqualsNoCase(name.substr(dot + 1), L"txt") ||
            !entry->is_regular_file(error))
            continue;
        configs[static_cast<int>(configs.size())] = name;
        // Of two files written in the same second, the one met later takes the place.
        byTime[LocalSecondText(entry->last_write_time(error))] = name;
    }
    // Added after the loop, because the numbering above counts the entries of configs.
    if (!byTime.empty())
        configs[-1] = byTime.rbegin()->second;
    return configs;
}

// Bends y around 0.5: the distance from the middle is scaled to 0-1, raised to p and scaled back.
// With p 2, 0.9 gives b 0.8, then 0.64 and 0.82, while 0.1 gives 0.18. The two sides are handled
// apart because std::pow of a negative base with a fractional exponent is not a number.
double PowerTransform(double y, double p) {
    const double b = 2.0 * (y - 0.5);
    return b >= 0.0 ? 0.5 + 0.5 * std::pow(b, p) : 0.5 - 0.5 * std::pow(-b, p);
}

AiPackSettings AiPackSettings::Load(const std::wstring& path) {
    AiPackSettings settings;
    pugi::xml_document document;
    if (!document.load_file(mx::ToFsPath(path).c_str()))
        return settings;
    const pugi::xml_node root = document.document_element();
    ReadInt(root, "len", settings.len);
    ReadInt(root, "skip", settings.skip);
    ReadReal(root, "ts", settings.ts);
    ReadReal(root, "KA", settings.KA);
    ReadReal(root, "KB", settings.KB);
    ReadInt(root, "ver", settings.ver);
    ReadInt(root, "realtime", settings.realtime);
    ReadReal(root, "th1", settings.th1);
    ReadReal(root, "div1", settings.div1);
    ReadInt(root, "navg", settings.navg);
    ReadInt(root, "navg_add", settings.navgAdd);
    ReadInt(root, "ravg", settings.ravg);
    // "pwr" fills place 0 and "pw1" place 1. Calculate reads place key + 1, so in an array of this
    // layout the first model's power is "pw1".
    ReadReal(root, "pwr", settings.powers[0]);
    for (std::size_t k = 1; k < kPowers; ++k)
        ReadReal(root, mx::FormatC("pw%zu", k).c_str(), settings.powers[k]);
    // A missing child is a null node whose attributes read as absent, so the default stays.
    ReadInt(root.child("M"), "avg", settings.averageM);
    ReadInt(root.child("I"), "avg", settings.averageI);
    ReadInt(root.child("E"), "avg", settings.averageE);
    ReadInt(root.child("P"), "mode", settings.modeP);
    ReadPresets(root.child("cfg"), path, settings.presets);

    Clamp(settings.len, 1, kRingRows, "len", path);
    Clamp(settings.navgAdd, 0, kRowEntries, "navg_add", path);
    Clamp(settings.navg, 0, kRowEntries, "navg", path);
    Clamp(settings.ravg, 0, kRowEntries, "ravg", path);
    return settings;
}

CMxAIPack::CMxAIPack(const std::wstring& modelPath) {
    models_[0] = std::make_unique<CMxAI>(modelPath.c_str());
    // The numbers in the file names run one ahead of the keys: key 1 is "a.txt2" and key 98
    // "a.txt99". A missing number leaves a gap and does not end the search.
    for (int k = 1; k <= 98; ++k) {
        const std::wstring further = modelPath + std::to_wstring(k + 1);
        if (IsFile(further))
            models_[k] = std::make_unique<CMxAI>(further.c_str());
    }
    std::ifstream names(mx::ToFsPath(RemoveExtension(modelPath) + L".name"), std::ios::binary);
    int index = 0;
    // The line number is the output number, so a blank line still counts and gives its output an
    // empty name.
    for (std::string line; std::getline(names, line); ++index) {
        const std::size_t first = line.find_first_not_of("\r\n\t ");
        const std::size_t last = line.find_last_not_of("\r\n\t ");
        names_[index] = first == std::string::npos ? std::wstring()
                                                   : mx::Utf8ToWide(line.substr(first, last - first + 1));
    }
}

// Defined where CMxAI is a complete type, which deleting the models needs.
CMxAIPack::~CMxAIPack() = default;

std::size_t CMxAIPack::Outputs() const {
    // Counts places and not models: with keys 0 and 3 loaded the result is 4.
    return models_.empty() ? 0 : static_cast<std::size_t>(models_.rbegin()->first) + 1;
}

std::wstring CMxAIPack::Name(std::size_t output) const {
    const auto found = names_.find(static_cast<int>(output));
    return found != names_.end() ? found->second : std::wstring();
}

std::vector<double> CMxAIPack::Calculate(const double* values, std::size_t count,
                                         const double* powers) const {
    // Places without a model keep 0.0, so an output's index stays its model's key.
    std::vector<double> outputs(Outputs(), 0.0);
    for (const auto& [key, model] : models_) {
        double y = model->calculate_raw(values, count, true);
        if (powers != nullptr) {
            // powers needs at least Outputs() + 1 elements, as the highest key reads one place
            // further.
            const double p = powers[key + 1];
            // 1 would change nothing, and 0 counts as no power given; applied, it would turn any y
            // into 0 or 1.
            if (p != 0.0 && p != 1.0)
                y = PowerTransform(y, p);
        }
        outputs[static_cast<std::size_t>(key)] = y;
    }
    return outputs;
}
