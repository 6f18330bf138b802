// The activation functions as the name table makes them: values, the limits for values that are not numbers,
// the parameters each keeps, and derivatives that match the values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MXAI/network.h"

namespace mxai {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds activation functions by name through network::make_activation and checks what they
// compute. Make is the single way in: one test compares values with listed numbers, including
// results for NaN and very large arguments, and others check name matching and kept parameters.
// The derivative test needs no table of expected results, since it takes value as the reference
// and measures its slope. The tests share no state.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHalfPi = 1.5707963267948966;

std::unique_ptr<activation_function_base_class> Make(const char* name, std::vector<double> parameters = {}) {
    return network::make_activation(name, std::move(parameters));
}

TEST(Activation, ValuesAndTheirLimits) {
    struct Case {
        const char* name;
        std::vector<double> parameters;
        double x;
        double expected;
    };
    // The gaussian value at 1 is exp(-1), and elu at -1 gives α * (exp(-1) - 1), so α = 0.3 gives
    // about -0.19. The second elu parameter, 7.0, has no effect on that result. A NaN argument
    // must give the listed finite number, which for tan_h, arctan and elu is the function's lower
    // limit.
    const Case cases[] = {
        {"sigmoid", {}, 0.0, 0.5},
        {"sigmoid", {}, 2.0, 0.8807970779778823},
        {"sigmoid", {}, 800.0, 1.0},
        {"sigmoid", {}, -800.0, 0.0}, // 1 / inf is a number
        {"sigmoid", {}, kNaN, 1e-13},
        {"sinusoid", {}, kHalfPi, 1.0},
        {"gaussian", {}, 1.0, 0.36787944117144233},
        {"gaussian", {}, kNaN, 1e-9},
        {"relu", {}, -2.0, 0.0},
        {"relu", {}, 0.0, 0.0},
        {"relu", {}, 3.0, 3.0},
        {"identity_x", {}, -4.5, -4.5},
        {"tan_h", {}, 0.5, 0.4621171572600098},
        {"tan_h", {}, 800.0, 1.0},
        {"tan_h", {}, -800.0, -1.0},
        {"tan_h", {}, kNaN, -1.0},
        {"arctan", {}, 1.0, 0.7853981633974483},
        {"arctan", {}, kNaN, -kHalfPi},
        {"elu", {}, 2.0, 2.0},
        {"elu", {}, -1.0, -0.6321205588285577},         // α = 1
        {"elu", {0.3, 7.0}, -1.0, -0.1896361676485673}, // α = 0.3
        {"elu", {0.3}, kNaN, -0.3},
    };
    for (const Case& c : cases) {
        const auto activation = Make(c.name, c.parameters);
        ASSERT_NE(activation, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(activation->value(c.x), c.expected) << c.name << " of " << c.x;
    }
}

TEST(Activation, ReluOfNegativeZeroIsNegativeZero) {
    // The two zeros compare equal, so only the sign bit tells -0.0 from 0.0.
    const double y = Make("relu")->value(-0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_TRUE(std::signbit(y));
}

TEST(Activation, NamesMatchExactly) {
    for (const char* name : {"Sigmoid", "tanh", "identity", "elu ", "", "ELU"}) {
        EXPECT_EQ(Make(name), nullptr) << name;
    }
}

TEST(Activation, OnlyEluKeepsItsParameters) {
    EXPECT_THAT(Make("elu", {0.3, 7.0})->parameters(), ElementsAre(0.3, 7.0));
    EXPECT_THAT(Make("elu")->parameters(), ElementsAre(1.0));
    for (const char* name : {"sigmoid", "sinusoid", "gaussian", "relu", "identity_x", "tan_h", "arctan"}) {
        const auto activation = Make(name, {2.0, 3.0});
        EXPECT_EQ(activation->name(), name);
        EXPECT_THAT(activation->parameters(), IsEmpty()) << name;
    }
}

TEST(Activation, DerivativesMatchTheSlopeOfTheValues) {
    const std::vector<std::pair<const char*, std::vector<double>>> activations = {
        {"sigmoid", {}}, {"sinusoid", {}}, {"gaussian", {}}, {"relu", {}},   {"identity_x", {}},
        {"tan_h", {}},   {"arctan", {}},   {"elu", {}},      {"elu", {0.3}},
    };
    constexpr double kStep = 1e-6;
    for (const auto& [name, parameters] : activations) {
        const auto activation = Make(name, parameters);
        // Zero is left out because relu bends there, and so does elu with α = 0.3. The step is far
        // smaller than the distance from these points to zero, so both samples of a slope lie on
        // one side.
        for (const double x : {-1.7, -0.4, 0.6, 2.3}) {
            const double slope =
                (activation->value(x + kStep) - activation->value(x - kStep)) / (2.0 * kStep);
            EXPECT_NEAR(activation->derivative(x), slope, 1e-6) << name << " at " << x;
        }
    }
}

} // namespace
} // namespace mxai
