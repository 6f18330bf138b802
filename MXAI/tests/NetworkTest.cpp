// Model files read into a network and the network run: the header as stored, the forward pass, ordered
// summation, post-processing, the kept buffers, and the models that loading refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "MXAI/network.h"
#include "MXAI/tests/ModelText.h"

namespace mxai {
namespace {

using test::HeaderFlags;
using test::kPassThree;
using test::ModelText;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Feeds model text through network::load and checks the network that results. Tests of accepted
// models go through Load, which reports a refusal and hands back the network, and many take their
// header from ModelText so that a case shows just its layers and flags. Results are then compared
// with small sums worked by hand or between two ways of evaluating. The refusal test calls load
// itself, because it needs the error text and a network that already holds a model.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a refusal
// the test therefore goes on, with an empty network.
network Load(const std::string& text) {
    network model;
    std::istringstream in(text);
    std::string error;
    EXPECT_TRUE(model.load(in, error)) << error;
    return model;
}

TEST(Network, HeaderFieldsAreStoredInFileOrder) {
    // Apart from the one-hot flag, each value differs from its field's default, so a field that
    // was not read would show. The one-hot and threshold flags are opposite, which reveals a swap.
    const network model = Load("7 3 0.25 0 1 0.75 0.4 my_save.txt 12 1\n"
                               "0.8 0.95 1e-6 500 0.7 Nesterov\n" +
                               std::string("1 identity_x 0 1 2 1 0\n"));
    const network_header& h = model.header();
    EXPECT_EQ(h.setting1, 7u);
    EXPECT_EQ(h.setting2, 3u);
    EXPECT_EQ(h.setting3, 0.25);
    EXPECT_FALSE(h.one_hot_output);
    EXPECT_TRUE(h.threshold_output);
    EXPECT_EQ(h.output_threshold, 0.75);
    EXPECT_EQ(h.setting7, 0.4);
    EXPECT_EQ(h.auto_save_file, "my_save.txt");
    EXPECT_EQ(h.setting9, 12u);
    EXPECT_TRUE(h.ordered_summation);
    EXPECT_EQ(h.optimizer_setting11, 0.8);
    EXPECT_EQ(h.optimizer_setting12, 0.95);
    EXPECT_EQ(h.optimizer_setting13, 1e-6);
    EXPECT_EQ(h.optimizer_setting14, 500u);
    EXPECT_EQ(h.optimizer_setting15, 0.7);
    EXPECT_EQ(h.optimizer, "Nesterov");
    EXPECT_EQ(model.input_count(), 1u);
}

TEST(Network, HeaderSettingsAreClamped) {
    struct Case {
        const char* setting7;
        const char* optimizer11;
        const char* optimizer12;
        const char* optimizer13;
        const char* optimizer15;
        const char* optimizer;
        double expected7, expected11, expected12, expected13, expected15;
        const char* expectedOptimizer;
    };
    // setting7 is held to the range 0 to 1. Optimizer setting 12 turns 1 and 2 into 0.99 yet keeps
    // 0.999, so 0.99 replaces values out of range and is not itself the upper bound. Setting 13
    // has 0 and -3 replaced by 0.01 but takes 5 as it is. Optimizer names match by case: adam
    // falls back to SGD, as RMSprop does, while Adam is kept.
    const Case cases[] = {
        {"1.5", "0", "1", "0", "1.5", "adam", 1.0, 0.01, 0.99, 0.01, 0.99, "SGD"},
        {"-2", "-1", "2", "-3", "0.5", "Adam", 0.0, 0.01, 0.99, 0.01, 0.5, "Adam"},
        {"0", "0.3", "0.999", "5", "-0.5", "RMSprop", 0.0, 0.3, 0.999, 5.0, 0.01, "SGD"},
        {"1", "0.9", "0.2", "1e-8", "0.9", "SGD", 1.0, 0.9, 0.2, 1e-8, 0.9, "SGD"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("1 0 0.01 0 0 0.5 ") + c.setting7 + " auto_save.txt 0 0 " +
                                 c.optimizer11 + " " + c.optimizer12 + " " + c.optimizer13 + " 1000 " +
                                 c.optimizer15 + " " + c.optimizer + " 1 identity_x 0 1 2 1 0";
        const network_header h = Load(text).header();
        EXPECT_EQ(h.setting7, c.expected7) << text;
        EXPECT_EQ(h.optimizer_setting11, c.expected11) << text;
        EXPECT_EQ(h.optimizer_setting12, c.expected12) << text;
        EXPECT_EQ(h.optimizer_setting13, c.expected13) << text;
        EXPECT_EQ(h.optimizer_setting15, c.expected15) << text;
        EXPECT_EQ(h.optimizer, c.expectedOptimizer) << text;
    }
}

TEST(Network, ForwardPassSubtractsEachThresholdAndFeedsEachLayerTheOneBefore) {
    // Layer 1 (relu): n1 = relu(1*x0 + 2*x1 - 1*x2 - 0.5), n2 = relu(-1*x0 + 0*x1 + 1*x2 - 1).
    // Layer 2 (identity_x): 2*n1 - 3*n2 - 1.
    const network model = Load(ModelText("2\n"
                                         "relu 0 2\n"
                                         "4 1 2 -1 0.5\n"
                                         "4 -1 0 1 1\n"
                                         "identity_x 0 1\n"
                                         "3 2 -3 1\n"));
    EXPECT_EQ(model.input_count(), 3u);
    // x = (1, 2, 3): n1 = relu(1 + 4 - 3 - 0.5) = 1.5, n2 = relu(-1 + 3 - 1) = 1; 3 - 3 - 1 = -1.
    EXPECT_THAT(model.forward({1.0, 2.0, 3.0}), ElementsAre(-1.0));
    // x = (2, 1, 0): n1 = relu(2 + 2 - 0 - 0.5) = 3.5, n2 = relu(-2 + 0 - 1) = 0; 7 - 0 - 1 = 6.
    EXPECT_THAT(model.forward({2.0, 1.0, 0.0}), ElementsAre(6.0));
}

TEST(Network, OrderedSummationAddsSmallTermsFirstFromTheSecondLayerOn) {
    // 1e16 + 1 rounds back to 1e16, so the order of the sum shows: in index order the two ones are lost,
    // smallest first they add up to 2 before the large terms cancel.
    const std::string second = "identity_x 0 1\n4 1 1 1 1e16\n";
    // kPassThree hands these on unchanged, which makes the summing layer the second one. In index
    // order the sum runs 1e16, 1e16, 1e16, 0. Ordered, 1 + 1 = 2 comes first, and 2 is the spacing
    // of doubles at 1e16, so the large terms keep it.
    const std::vector<double> input = {1e16, 1.0, 1.0};
    EXPECT_THAT(Load(ModelText(std::string("2\n") + kPassThree + second)).forward(input), ElementsAre(0.0));
    EXPECT_THAT(Load(ModelText(std::string("2\n") + kPassThree + second, {.ordered = true})).forward(input),
                ElementsAre(2.0));
    // The first layer always sums in index order.
    EXPECT_THAT(Load(ModelText("1\n" + second, {.ordered = true})).forward(input), ElementsAre(0.0));
}

TEST(Network, OrderedAndUnorderedSummationAgreeUpToRounding) {
    // The leading 9 counts eight input weights and the threshold 1.25. The same line serves both
    // layers, so the first layer needs eight neurons to match the eight inputs of the second.
    std::string weights = "9";
    for (const char* w : {"0.37", "-12.5", "3e-4", "8.25", "-0.001", "44.1", "-7.7", "0.5", "1.25"}) {
        weights += std::string(" ") + w;
    }
    std::string layers = "2\nsinusoid 0 8\n";
    for (int j = 0; j < 8; ++j) {
        layers += weights + "\n";
    }
    layers += "tan_h 0 1\n" + weights + "\n";
    const std::vector<double> input = {0.3, -1.2, 2.5, 0.01, -0.7, 1.9, -3.3, 0.45};
    const double unordered = Load(ModelText(layers)).forward(input).at(0);
    const double ordered = Load(ModelText(layers, {.ordered = true})).forward(input).at(0);
    EXPECT_NEAR(ordered, unordered, 1e-12);
}

TEST(Network, OrderedSummationWithATermThatIsNotANumberIsNotANumber) {
    // A NaN has no place in an ascending order, yet the sum must still come out as NaN. The zero
    // weights of kPassThree spread it, because 0 * NaN is NaN, so the second layer gets NaN from
    // all three neurons.
    const network model = Load(
        ModelText(std::string("2\n") + kPassThree + "identity_x 0 1\n4 1 -2 3 0.5\n", {.ordered = true}));
    EXPECT_TRUE(std::isnan(model.forward({1.0, kNaN, 2.0}).at(0)));
}

TEST(Network, PostProcessing) {
    struct Case {
        HeaderFlags flags;
        std::vector<double> outputs;
        std::vector<double> expected;
    };
    // One-hot marks the largest output by signed value and, of equal ones, the first, so 0.7 at
    // index 1 wins over index 2. The threshold is inclusive, 0.5 giving 1, and NaN gives 0. In the
    // last row no output reaches 0.5: applying the threshold first would leave three equal zeros
    // and mark the first, so the 1 in last place shows that one-hot goes by the raw outputs.
    const Case cases[] = {
        {{}, {0.2, 0.7, -3.0}, {0.2, 0.7, -3.0}},
        {{.oneHot = true}, {0.2, 0.7, 0.7}, {0.0, 1.0, 0.0}},
        {{.oneHot = true}, {-5.0, -2.0, -9.0}, {0.0, 1.0, 0.0}},
        {{.threshold = true}, {0.5, 0.49, 2.0}, {1.0, 0.0, 1.0}},
        {{.threshold = true}, {kNaN, 0.7, -1.0}, {0.0, 1.0, 0.0}},
        {{.threshold = true, .outputThreshold = "-1"}, {-1.0, -1.5, 0.0}, {1.0, 0.0, 1.0}},
        {{.oneHot = true, .threshold = true}, {0.2, 0.1, 0.3}, {0.0, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        const network model = Load(ModelText(std::string("1\n") + kPassThree, c.flags));
        std::vector<double> outputs = c.outputs;
        model.postprocess(outputs);
        ASSERT_EQ(outputs.size(), c.expected.size());
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            EXPECT_EQ(outputs[i], c.expected[i]) << "output " << i << " of case " << (&c - cases);
        }
    }
    // An empty output has no largest element to mark, and must stay empty.
    std::vector<double> none;
    Load(ModelText("1 identity_x 0 1 2 1 0", {.oneHot = true})).postprocess(none);
    EXPECT_THAT(none, IsEmpty());
    // The forward pass hands its outputs through the same rules.
    EXPECT_THAT(Load(ModelText(std::string("1\n") + kPassThree, {.oneHot = true})).forward({0.2, 0.7, 0.7}),
                ElementsAre(0.0, 1.0, 0.0));
    EXPECT_THAT(
        Load(ModelText(std::string("1\n") + kPassThree, {.threshold = true})).forward({0.5, 0.1, 3.0}),
        ElementsAre(1.0, 0.0, 1.0));
}

TEST(Network, KeptBuffersGiveTheSameResultsAndKeepTheirStorage) {
    // Three layers, so the two kept buffers take turns.
    network model = Load(ModelText("3\n"
                                   "tan_h 0 2\n3 0.5 -0.25 0.1\n3 -0.75 1 0\n"
                                   "sigmoid 0 2\n3 1 1 0\n3 2 -1 0.5\n"
                                   "elu 1 0.5 2\n3 1 -2 0\n3 0.5 0.5 1\n"));
    const std::vector<std::vector<double>> inputs = {{0.1, 0.2}, {-3.0, 4.0}, {0.0, 0.0}};
    const double* storage = nullptr;
    for (const std::vector<double>& input : inputs) {
        const std::vector<double> fresh = model.forward(input);
        const std::vector<double>& kept = model.forward_keep(input);
        EXPECT_THAT(kept, ElementsAreArray(fresh));
        EXPECT_EQ(model.evaluate(input, true), fresh.at(0));
        EXPECT_EQ(model.evaluate(input, false), fresh.at(0));
        if (storage == nullptr) {
            // Taken after the first run, when the buffer has its storage. Later runs must show the
            // same address, which a reallocation would normally change.
            storage = kept.data();
        }
        EXPECT_EQ(kept.data(), storage);
    }
}

TEST(Network, MalformedModelsAreRefused) {
    struct Case {
        std::string text;
        const char* reason;
    };
    // Ends right after the optimizer name, so what a case appends starts with the layer count.
    const std::string header = ModelText("");
    // A minus sign is refused and not wrapped to a huge unsigned count, and twenty nines exceed
    // the 64-bit limit. That limit, 18446744073709551615, is itself a valid count, so as a weight
    // count it must fail at the missing third number and not by reserving storage. A neuron's
    // count includes its threshold: after a layer of two neurons the next needs a count of 3, so 2
    // and 4 are both refused.
    const Case cases[] = {
        {"", "setting 1: missing"},
        {"1 0 0.01 0", "threshold flag: missing"},
        {"1 0 0.01 2 0 0.5", "one-hot flag: not 0 or 1"},
        {"-1 0 0.01 0 0 0.5", "setting 1: not a count"},
        {"1 0 0,01 0 0 0.5", "setting 3: not a number"},
        {"99999999999999999999 0 0.01", "setting 1: not a count"},
        {header, "layer count: missing"},
        {header + "0", "no layers"},
        {header + "1 Sigmoid 0 1 2 1 0", "layer 1: activation: unknown name \"Sigmoid\""},
        {header + "1 elu 2 0.5", "layer 1: activation parameter: missing"},
        {header + "1 relu 0 0", "layer 1: neurons: none"},
        {header + "1 relu 0 1 0", "layer 1: neuron 1: no weights"},
        {header + "1 relu 0 2 3 1 1 0 2 1 0", "layer 1: neuron 2: 2 weights where the layer has 2 inputs"},
        {header + "2 relu 0 2 2 1 0 2 1 0 identity_x 0 1 2 1 0",
         "layer 2: neuron 1: 2 weights where the layer has 2 inputs"},
        {header + "2 relu 0 2 2 1 0 2 1 0 identity_x 0 1 4 1 1 1 0",
         "layer 2: neuron 1: 4 weights where the layer has 2 inputs"},
        {header + "1 relu 0 1 3 1 2", "layer 1: neuron 1 weight: missing"},
        {header + "1 relu 0 1 3 1 x 0", "layer 1: neuron 1 weight: not a number: \"x\""},
        {header + "1 relu 0 1 18446744073709551615 1 2", "layer 1: neuron 1 weight: missing"},
        {header + "3 relu 0 1 2 1 0 relu 0 1 2 1 0", "layer 3: activation name: missing"},
    };
    for (const Case& c : cases) {
        // Starts from a loaded model, so that a failed load has something to clear.
        network model = Load(ModelText(std::string("1\n") + kPassThree));
        std::istringstream in(c.text);
        std::string error;
        EXPECT_FALSE(model.load(in, error)) << c.text;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.text;
        // Nothing of the earlier model or of the refused one is left to evaluate.
        EXPECT_THAT(model.layers(), IsEmpty()) << c.text;
        EXPECT_EQ(model.input_count(), 0u);
        EXPECT_THAT(model.forward({}), IsEmpty());
        EXPECT_EQ(model.evaluate({}, true), -1.0);
    }
}

TEST(Network, TokensMayBeSplitOverLinesAnyWayAndTrailingTextIsIgnored) {
    // Tabs and line breaks separate tokens as spaces do, and reading stops after the last
    // announced layer, so the words after 0.5 are not parsed. For (3, 1) the output is 2*3 - 1*1 -
    // 0.5 = 4.5.
    const network model = Load("1\t0 0.01\n0\n0 0.5 0.1 auto_save.txt 0 0 0.9 0.999 1e-8 1000 0.9 SGD 1\n"
                               "identity_x\n0\n1\n3\n2\n-1\n0.5   end of model");
    EXPECT_THAT(model.forward({3.0, 1.0}), ElementsAre(4.5));
}

} // namespace
} // namespace mxai
