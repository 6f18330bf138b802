// The exported evaluator over the network. Every member catches what the inside throws (memory running out on
// a huge document), so callers see -1 or 0 instead.
#include "MXAI/CMxAI.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MXAI/network.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Keeps one network behind members that report failure through their return value. The constructor
// loads the model and logs a refusal. Raw arrays are then fitted to the input count and evaluated,
// while a file is read whole and passed on to calculate_xml. A refused model leaves an empty
// network in place, which has no outputs, so evaluations answer -1 without a separate flag.
constexpr const char* kEventSource = "MXAI";

// The reason a model is refused, or an empty text when it loaded.
std::string LoadModel(mxai::network& network, const wchar_t* path) {
    if (path == nullptr) {
        return "no file named";
    }
    std::ifstream file(mx::ToFsPath(path));
    if (!file) {
        return "cannot be opened";
    }
    std::string reason;
    // Each way load can fail sets a non-empty reason, so empty text can stand for success here.
    return network.load(file, reason) ? std::string() : reason;
}

template <typename Value>
double CalculateRaw(mxai::network* network, const Value* values, std::uint64_t count, bool keep) noexcept {
    if (network == nullptr) {
        return -1.0;
    }
    try {
        // The length must match the network: net_input indexes each neuron's weights by the
        // input's size, so a longer vector would run past them.
        std::vector<double> input(network->input_count(), 0.0);
        if (values != nullptr) {
            // Compared before narrowing, so a huge count cannot wrap. With 3 inputs, a count of 5
            // copies 3 values; a count of 2 copies 2 and leaves the third at 0.0.
            const std::size_t given = count < input.size() ? static_cast<std::size_t>(count) : input.size();
            std::copy(values, values + given, input.begin());
        }
        return network->evaluate(input, keep);
    } catch (...) {
        return -1.0;
    }
}

} // namespace

CMxAI::CMxAI(const wchar_t* modelPath) noexcept {
    try {
        // Made before the file is touched, so that a refused model still has an object to answer
        // for it.
        network_ = std::make_unique<mxai::network>();
        const std::string reason = LoadModel(*network_, modelPath);
        if (!reason.empty()) {
            const std::string file = modelPath != nullptr ? mx::WideToUtf8(modelPath) : std::string("(none)");
            mx::ReportEvent(kEventSource, mx::EventType::Error, "model refused: " + file + ": " + reason);
        }
    } catch (...) {
        // Out of memory part way: the model is refused, even if the log cannot say so.
        if (network_) {
            *network_ = mxai::network();
        }
    }
}

// Defined here because the header only declares network, and unique_ptr needs the complete type to
// delete it.
CMxAI::~CMxAI() = default;

std::uint64_t CMxAI::getInSize() const noexcept {
    return network_ ? network_->input_count() : 0;
}

double CMxAI::calculate_raw(const float* values, std::uint64_t count, bool keep) noexcept {
    return CalculateRaw(network_.get(), values, count, keep);
}

double CMxAI::calculate_raw(const double* values, std::uint64_t count, bool keep) noexcept {
    return CalculateRaw(network_.get(), values, count, keep);
}

double CMxAI::calculate_file(const wchar_t* path) const noexcept {
    if (path == nullptr) {
        return -1.0;
    }
    try {
        std::ifstream file(mx::ToFsPath(path), std::ios::binary);
        if (!file) {
            return -1.0;
        }
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (file.bad()) {
            return -1.0;
        }
        return calculate_xml(text.c_str());
    } catch (...) {
        return -1.0;
    }
}

double CMxAI::calculate_xml(const char* text) const noexcept {
    if (text == nullptr || !network_) {
        return -1.0;
    }
    try {
        return network_->evaluate_xml(text);
    } catch (...) {
        return -1.0;
    }
}
