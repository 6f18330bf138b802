// Reading a model file and running the network. The file is a stream of white-space separated tokens whose
// line structure means nothing; every count in it is checked against what was read before it.
#include "MXAI/network.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <pugixml.hpp>
#include <utility>

#include "MXAI/ExtractFeatures.h"
#include "platform/base/Text.h"

namespace mxai {

namespace {

// A token as the log shows it: quoted, and cut short, since a broken file may hold anything.
std::string Quoted(std::string_view token) {
    constexpr std::size_t kShown = 40;
    return "\"" + std::string(token.substr(0, kShown)) + (token.size() > kShown ? "...\"" : "\"");
}

using Factory = std::unique_ptr<activation_function_base_class> (*)(std::vector<double> parameters);

template <typename Activation>
std::unique_ptr<activation_function_base_class> MakeWithoutParameters(std::vector<double>) {
    return std::make_unique<Activation>();
}

std::unique_ptr<activation_function_base_class> MakeElu(std::vector<double> parameters) {
    return std::make_unique<elu>(std::move(parameters));
}

struct ActivationName {
    std::string_view name;
    Factory make;
};

// Constant data, so concurrent first use needs no lock.
constexpr std::array<ActivationName, 8> kActivationNames{{
    {"sigmoid", &MakeWithoutParameters<sigmoid>},
    {"sinusoid", &MakeWithoutParameters<sinusoid>},
    {"gaussian", &MakeWithoutParameters<gaussian>},
    {"relu", &MakeWithoutParameters<relu>},
    {"identity_x", &MakeWithoutParameters<identity_x>},
    {"tan_h", &MakeWithoutParameters<tan_h>},
    {"arctan", &MakeWithoutParameters<arctan>},
    {"elu", &MakeElu},
}};

// The limits of the header's training settings: within [0, 1], or strictly inside it.
double ClampToUnit(double value) {
    return value <= 0.0 ? 0.0 : value >= 1.0 ? 1.0 : value;
}
double ClampInsideUnit(double value) {
    return value <= 0.0 ? 0.01 : value >= 1.0 ? 0.99 : value;
}

// Callers read -1 as "no result".
double FirstOutput(const std::vector<double>& outputs) {
    return outputs.empty() ? -1.0 : outputs.front();
}

} // namespace

// Tokens of a model file, read as the kind the format expects at that place. The first token that is missing
// or of the wrong kind ends the model, with the reason kept for the log.
class ModelReader {
public:
    explicit ModelReader(std::istream& in) : in_(in) {}

    bool word(std::string& value, std::string_view what) {
        if (in_ >> value) {
            return true;
        }
        return fail(what, "missing");
    }
    // An unsigned decimal integer.
    bool count(std::uint64_t& value, std::string_view what) {
        std::string token;
        if (!word(token, what)) {
            return false;
        }
        const char* end = token.data() + token.size();
        const auto [stop, result] = std::from_chars(token.data(), end, value);
        if (result != std::errc() || stop != end) {
            return fail(what, "not a count: " + Quoted(token));
        }
        return true;
    }
    // A real number in the C syntax with a point, whatever locale the process runs in.
    bool real(double& value, std::string_view what) {
        std::string token;
        if (!word(token, what)) {
            return false;
        }
        std::size_t consumed = 0;
        value = mx::ParseDoubleC(token, &consumed);
        if (consumed != token.size()) {
            return fail(what, "not a number: " + Quoted(token));
        }
        return true;
    }
    // 0 or 1.
    bool flag(bool& value, std::string_view what) {
        std::string token;
        if (!word(token, what)) {
            return false;
        }
        if (token != "0" && token != "1") {
            return fail(what, "not 0 or 1: " + Quoted(token));
        }
        value = token == "1";
        return true;
    }

    // Names the place the next failures belong to ("layer 2: ...").
    void set_place(std::string place) { place_ = std::move(place); }
    bool fail(std::string_view what, const std::string& why) {
        error_ = place_ + std::string(what) + ": " + why;
        return false;
    }
    const std::string& error() const { return error_; }

private:
    std::istream& in_;
    std::string place_;
    std::string error_;
};

double neuron::net_input(const std::vector<double>& x, bool ordered) const {
    const std::size_t n = x.size();
    const double threshold = weights_.back();
    if (!ordered) {
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            s += weights_[i] * x[i];
        }
        return s - threshold;
    }
    std::vector<double> terms(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        terms[i] = x[i] * weights_[i];
    }
    terms[n] = -threshold;
    // A NaN term makes the sum NaN in any order; leaving it out of the sort keeps the order a strict weak
    // one.
    if (std::any_of(terms.begin(), terms.end(), [](double term) { return std::isnan(term); })) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::sort(terms.begin(), terms.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    double s = 0.0;
    for (const double term : terms) {
        s += term;
    }
    return s;
}

std::optional<layer> layer::read(ModelReader& reader, std::size_t& inputs) {
    layer result;
    std::string name;
    std::uint64_t parameterCount = 0;
    if (!reader.word(name, "activation name") || !reader.count(parameterCount, "parameter count")) {
        return std::nullopt;
    }
    // Grown value by value: a count the file cannot back up must not size an allocation.
    std::vector<double> parameters;
    for (std::uint64_t p = 0; p < parameterCount; ++p) {
        double value = 0.0;
        if (!reader.real(value, "activation parameter")) {
            return std::nullopt;
        }
        parameters.push_back(value);
    }
    result.activation_ = network::make_activation(name, std::move(parameters));
    if (!result.activation_) {
        reader.fail("activation", "unknown name " + Quoted(name));
        return std::nullopt;
    }

    std::uint64_t neuronCount = 0;
    if (!reader.count(neuronCount, "neuron count")) {
        return std::nullopt;
    }
    if (neuronCount == 0) {
        reader.fail("neurons", "none");
        return std::nullopt;
    }
    for (std::uint64_t j = 0; j < neuronCount; ++j) {
        const std::string what = "neuron " + std::to_string(j + 1);
        std::uint64_t weightCount = 0;
        if (!reader.count(weightCount, what + " weight count")) {
            return std::nullopt;
        }
        // Every neuron weighs each input and has a threshold; the first neuron of the first layer tells how
        // many inputs the network has.
        if (j == 0 && inputs == 0) {
            if (weightCount == 0) {
                reader.fail(what, "no weights, not even a threshold");
                return std::nullopt;
            }
            inputs = static_cast<std::size_t>(weightCount - 1);
        }
        if (weightCount != inputs + 1) {
            reader.fail(what, std::to_string(weightCount) + " weights where the layer has " +
                                  std::to_string(inputs) + " inputs and a threshold");
            return std::nullopt;
        }
        std::vector<double> weights;
        for (std::uint64_t i = 0; i < weightCount; ++i) {
            double value = 0.0;
            if (!reader.real(value, what + " weight")) {
                return std::nullopt;
            }
            weights.push_back(value);
        }
        result.neurons_.emplace_back(std::move(weights));
    }
    inputs = result.neurons_.size();
    return result;
}

void layer::forward(const std::vector<double>& input, std::vector<double>& output, bool ordered) const {
    output.resize(neurons_.size());
    for (std::size_t j = 0; j < neurons_.size(); ++j) {
        output[j] = activation_->value(neurons_[j].net_input(input, ordered));
    }
}

std::unique_ptr<activation_function_base_class> network::make_activation(std::string_view name,
                                                                         std::vector<double> parameters) {
    for (const ActivationName& entry : kActivationNames) {
        if (entry.name == name) {
            return entry.make(std::move(parameters));
        }
    }
    return nullptr;
}

bool network::read_header(ModelReader& reader) {
    network_header& h = header_;
    if (!reader.count(h.setting1, "setting 1") || !reader.count(h.setting2, "setting 2") ||
        !reader.real(h.setting3, "setting 3") || !reader.flag(h.one_hot_output, "one-hot flag") ||
        !reader.flag(h.threshold_output, "threshold flag") ||
        !reader.real(h.output_threshold, "output threshold") || !reader.real(h.setting7, "setting 7")) {
        return false;
    }
    h.setting7 = ClampToUnit(h.setting7);
    if (!reader.word(h.auto_save_file, "auto-save file name") || !reader.count(h.setting9, "setting 9") ||
        !reader.flag(h.ordered_summation, "ordered summation flag") ||
        !reader.real(h.optimizer_setting11, "optimizer setting 11") ||
        !reader.real(h.optimizer_setting12, "optimizer setting 12") ||
        !reader.real(h.optimizer_setting13, "optimizer setting 13") ||
        !reader.count(h.optimizer_setting14, "optimizer setting 14") ||
        !reader.real(h.optimizer_setting15, "optimizer setting 15") ||
        !reader.word(h.optimizer, "optimizer name")) {
        return false;
    }
    h.optimizer_setting11 = ClampInsideUnit(h.optimizer_setting11);
    h.optimizer_setting12 = ClampInsideUnit(h.optimizer_setting12);
    if (h.optimizer_setting13 <= 0.0) {
        h.optimizer_setting13 = 0.01;
    }
    h.optimizer_setting15 = ClampInsideUnit(h.optimizer_setting15);
    if (h.optimizer != "Adam" && h.optimizer != "Nesterov" && h.optimizer != "SGD") {
        h.optimizer = "SGD";
    }
    return true;
}

bool network::load(std::istream& in, std::string& error) {
    *this = network();
    network model;
    // White space is that of the C locale, as are the numbers.
    in.imbue(std::locale::classic());
    ModelReader reader(in);
    std::uint64_t layerCount = 0;
    if (!model.read_header(reader) || !reader.count(layerCount, "layer count")) {
        error = reader.error();
        return false;
    }
    if (layerCount == 0) {
        error = "no layers";
        return false;
    }
    std::size_t inputs = 0;
    for (std::uint64_t k = 0; k < layerCount; ++k) {
        reader.set_place("layer " + std::to_string(k + 1) + ": ");
        std::optional<layer> read = layer::read(reader, inputs);
        if (!read) {
            error = reader.error();
            return false;
        }
        model.layers_.push_back(std::move(*read));
    }
    *this = std::move(model);
    return true;
}

std::size_t network::input_count() const {
    return layers_.empty() ? 0 : layers_.front().neurons().front().weights().size() - 1;
}

void network::run(const std::vector<double>& input, std::vector<double>& last_input,
                  std::vector<double>& outputs) const {
    // The two buffers take turns so that the last layer reads last_input and writes outputs.
    const std::vector<double>* in = &input;
    for (std::size_t k = 0; k < layers_.size(); ++k) {
        std::vector<double>& out = (layers_.size() - 1 - k) % 2 == 0 ? outputs : last_input;
        layers_[k].forward(*in, out, k > 0 && header_.ordered_summation);
        in = &out;
    }
}

std::vector<double> network::forward(const std::vector<double>& input) const {
    std::vector<double> last_input;
    std::vector<double> outputs;
    run(input, last_input, outputs);
    postprocess(outputs);
    return outputs;
}

const std::vector<double>& network::forward_keep(const std::vector<double>& input) {
    run(input, kept_last_input_, kept_outputs_);
    postprocess(kept_outputs_);
    return kept_outputs_;
}

void network::postprocess(std::vector<double>& outputs) const {
    if (header_.one_hot_output) {
        if (outputs.empty()) {
            return;
        }
        // The first of equal largest values wins.
        const auto largest = std::max_element(outputs.begin(), outputs.end());
        const std::size_t winner = static_cast<std::size_t>(largest - outputs.begin());
        std::fill(outputs.begin(), outputs.end(), 0.0);
        outputs[winner] = 1.0;
    } else if (header_.threshold_output) {
        for (double& value : outputs) {
            // NaN is not at or above any threshold.
            value = value >= header_.output_threshold ? 1.0 : 0.0;
        }
    }
}

double network::evaluate(const std::vector<double>& input, bool keep) {
    if (keep) {
        return FirstOutput(forward_keep(input));
    }
    return FirstOutput(forward(input));
}

double network::evaluate_xml(std::string_view text) const {
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto)) {
        return -1.0;
    }
    std::vector<double> features;
    if (!ExtractFeatures(document.first_child(), features) || features.size() != input_count()) {
        return -1.0;
    }
    return FirstOutput(forward(features));
}

} // namespace mxai
