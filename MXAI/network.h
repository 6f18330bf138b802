// A trained multilayer perceptron as its model file holds it: a header of training and output settings, then
// layers of neurons. Loading refuses a model whose file does not parse to its last layer or whose sizes do
// not fit together, so evaluation never reads past a neuron's weights or meets a layer without its
// activation.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MXAI/activation.h"

namespace mxai {

// The header in file order. Evaluation reads the output and summation fields; the training settings are only
// kept (clamped to their limits), so they are named by their place in the header.
struct network_header {
    std::uint64_t setting1 = 1;
    std::uint64_t setting2 = 0;
    double setting3 = 0.01;
    bool one_hot_output = false;
    bool threshold_output = false;
    double output_threshold = 0.5;
    double setting7 = 0.1;
    std::string auto_save_file = "auto_save.txt";
    std::uint64_t setting9 = 0;
    bool ordered_summation = false;
    // The optimizer block.
    double optimizer_setting11 = 0.9;
    double optimizer_setting12 = 0.999;
    double optimizer_setting13 = 1e-8;
    std::uint64_t optimizer_setting14 = 1000;
    double optimizer_setting15 = 0.9;
    std::string optimizer = "SGD";
};

class ModelReader;

class neuron {
public:
    explicit neuron(std::vector<double> weights) : weights_(std::move(weights)) {}

    // x holds one value per input weight. Ordered summation adds the products and the negated threshold in
    // ascending order of their size, which loses less to rounding.
    double net_input(const std::vector<double>& x, bool ordered) const;
    // The input weights, then the threshold.
    const std::vector<double>& weights() const { return weights_; }

private:
    std::vector<double> weights_;
};

class layer {
public:
    // inputs: the layer's input count, or 0 for the first layer, whose first neuron sets it; after a layer is
    // read it holds the input count of the next one. Nothing when the layer is refused (the reader says why).
    static std::optional<layer> read(ModelReader& reader, std::size_t& inputs);

    // output gets one value per neuron.
    void forward(const std::vector<double>& input, std::vector<double>& output, bool ordered) const;
    const std::vector<neuron>& neurons() const { return neurons_; }
    const activation_function_base_class& activation() const { return *activation_; }

private:
    std::vector<neuron> neurons_;
    std::unique_ptr<activation_function_base_class> activation_;
};

class network {
public:
    // The activation a model file names, or null for a name that is not one of the eight (names match
    // exactly, case and all). Only "elu" keeps its parameters.
    static std::unique_ptr<activation_function_base_class> make_activation(std::string_view name,
                                                                           std::vector<double> parameters);

    // Reads a model. A refused model leaves the network empty, and error says why.
    bool load(std::istream& in, std::string& error);

    const network_header& header() const { return header_; }
    const std::vector<layer>& layers() const { return layers_; }
    // 0 for an empty network.
    std::size_t input_count() const;

    // input has input_count() values. The post-processed outputs; none for an empty network. forward_keep
    // works in vectors that keep their storage from call to call, so one network serves one such caller at a
    // time; forward only reads the network.
    std::vector<double> forward(const std::vector<double>& input) const;
    const std::vector<double>& forward_keep(const std::vector<double>& input);
    void postprocess(std::vector<double>& outputs) const;

    // The first post-processed output, or -1 when there is none.
    double evaluate(const std::vector<double>& input, bool keep);
    // The first output for the features of a measurement result XML text, or -1 when the text is not XML, the
    // document lacks what the features need, or the model does not take those features.
    double evaluate_xml(std::string_view text) const;

private:
    bool read_header(ModelReader& reader);
    // Layer by layer from input; last_input ends as the input of the last layer, outputs as its output.
    void run(const std::vector<double>& input, std::vector<double>& last_input,
             std::vector<double>& outputs) const;

    network_header header_;
    std::vector<layer> layers_;
    std::vector<double> kept_last_input_;
    std::vector<double> kept_outputs_;
};

} // namespace mxai
