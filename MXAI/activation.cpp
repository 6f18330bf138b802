// The eight activation functions, with the limits the trained models rely on where a formula gives a value
// that is not a number.
#include "MXAI/activation.h"

#include <cmath>
#include <utility>

namespace mxai {

// Gives a neuron's output and its slope for a net input. The base keeps the name and parameters
// each subclass passes up; elu alone takes parameters, the others pass an empty list.
// layer::forward calls value on the one object its neurons share, which works across threads
// because the methods are const and change no state.
activation_function_base_class::activation_function_base_class(std::string name,
                                                               std::vector<double> parameters)
    : name_(std::move(name)), parameters_(std::move(parameters)) {}

sigmoid::sigmoid() : activation_function_base_class("sigmoid", {}) {}

double sigmoid::value(double x) const {
    const double y = 1.0 / (std::exp(-x) + 1.0);
    // Overflow does not lead here: x = -1000 gives 1 / (inf + 1) = 0. A NaN x does, and since NaN
    // > 0.0 is false it answers 1e-13.
    return std::isnan(y) ? (x > 0.0 ? 1.0 : 1e-13) : y;
}

double sigmoid::derivative(double x) const {
    const double y = value(x);
    return y * (1.0 - y);
}

sinusoid::sinusoid() : activation_function_base_class("sinusoid", {}) {}

double sinusoid::value(double x) const {
    return std::sin(x);
}

double sinusoid::derivative(double x) const {
    return std::cos(x);
}

gaussian::gaussian() : activation_function_base_class("gaussian", {}) {}

double gaussian::value(double x) const {
    // The minus binds to the first x, which still gives the negated square: x = 2 yields exp(-4).
    const double y = std::exp(-x * x);
    return std::isnan(y) ? 1e-9 : y;
}

double gaussian::derivative(double x) const {
    return -2.0 * x * value(x);
}

relu::relu() : activation_function_base_class("relu", {}) {}

// -0.0 is not below 0 and comes back as it is.
double relu::value(double x) const {
    // NaN also fails the comparison and passes through unchanged.
    return x < 0.0 ? 0.0 : x;
}

double relu::derivative(double x) const {
    // The slope at the kink, x = 0, is taken as 1.
    return x < 0.0 ? 0.0 : 1.0;
}

identity_x::identity_x() : activation_function_base_class("identity_x", {}) {}

double identity_x::value(double x) const {
    return x;
}

double identity_x::derivative(double) const {
    return 1.0;
}

tan_h::tan_h() : activation_function_base_class("tan_h", {}) {}

// The quotient of exponentials the models were trained with, not std::tanh; beyond about |x| = 710 it is
// inf / inf.
double tan_h::value(double x) const {
    const double y = (std::exp(x) - std::exp(-x)) / (std::exp(-x) + std::exp(x));
    // x = 800 gives inf / inf and so 1.0, x = -800 gives -1.0; a NaN x also ends at -1.0.
    return std::isnan(y) ? (x > 0.0 ? 1.0 : -1.0) : y;
}

double tan_h::derivative(double x) const {
    // Going through value keeps the slope finite for large inputs: at x = 800 it is 1 - 1 * 1 = 0.
    const double y = value(x);
    return 1.0 - y * y;
}

arctan::arctan() : activation_function_base_class("arctan", {}) {}

double arctan::value(double x) const {
    constexpr double kHalfPi = 1.5707963267948966;
    const double y = std::atan(x);
    return std::isnan(y) ? (x > 0.0 ? kHalfPi : -kHalfPi) : y;
}

double arctan::derivative(double x) const {
    return 1.0 / (1.0 + x * x);
}

// The argument may be moved from by the time alpha_ is set, so alpha_ reads the base's copy, which
// the default of 1.0 keeps from being empty.
elu::elu(std::vector<double> parameters)
    : activation_function_base_class("elu",
                                     parameters.empty() ? std::vector<double>{1.0} : std::move(parameters)),
      alpha_(this->parameters().front()) {}

double elu::value(double x) const {
    const double y = x >= 0.0 ? x : alpha_ * (std::exp(x) - 1.0);
    // The same value the formula approaches for very negative x.
    return std::isnan(y) ? -alpha_ : y;
}

double elu::derivative(double x) const {
    return x >= 0.0 ? 1.0 : alpha_ * std::exp(x);
}

} // namespace mxai
