// The activation functions of a model's layers. A layer makes one from the name and parameters its model file
// gives (network::make_activation), and every neuron of the layer shares it.
#pragma once

#include <string>
#include <vector>

namespace mxai {

class activation_function_base_class {
public:
    activation_function_base_class(std::string name, std::vector<double> parameters);
    virtual ~activation_function_base_class() = default;

    // Of the net input x.
    virtual double value(double x) const = 0;
    virtual double derivative(double x) const = 0;

    const std::string& name() const { return name_; }
    const std::vector<double>& parameters() const { return parameters_; }

private:
    std::string name_;
    std::vector<double> parameters_;
};

// Five of them answer a fixed limit where their formula gives a value that is not a number: for an input that
// is not a number, and for tan_h beyond the range of e^x.

class sigmoid final : public activation_function_base_class {
public:
    sigmoid();
    double value(double x) const override;
    double derivative(double x) const override;
};

class sinusoid final : public activation_function_base_class {
public:
    sinusoid();
    double value(double x) const override;
    double derivative(double x) const override;
};

class gaussian final : public activation_function_base_class {
public:
    gaussian();
    double value(double x) const override;
    double derivative(double x) const override;
};

class relu final : public activation_function_base_class {
public:
    relu();
    double value(double x) const override;
    double derivative(double x) const override;
};

class identity_x final : public activation_function_base_class {
public:
    identity_x();
    double value(double x) const override;
    double derivative(double x) const override;
};

class tan_h final : public activation_function_base_class {
public:
    tan_h();
    double value(double x) const override;
    double derivative(double x) const override;
};

class arctan final : public activation_function_base_class {
public:
    arctan();
    double value(double x) const override;
    double derivative(double x) const override;
};

// α is the first parameter; no parameters means α = 1.
class elu final : public activation_function_base_class {
public:
    explicit elu(std::vector<double> parameters);
    double value(double x) const override;
    double derivative(double x) const override;

private:
    double alpha_;
};

} // namespace mxai
