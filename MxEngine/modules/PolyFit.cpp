/*
 * Both Fit overloads pass through one template that copies the points into double arrays, lets
 * ALGLIB fit them and stores the result as power coefficients. Those coefficients are the only
 * link to Evaluate, so they are emptied before each fit and filled only on success. The degree
 * must be set with SetSize before Fit.
 */
#include "MxEngine/modules/PolyFit.h"

#include <cmath>

#include <libalglib/interpolation.h>

// A negative count gives empty arrays. Stored coefficients are left alone, so Evaluate still uses
// the earlier fit.
void PolyFit::SetSize(int degree, int count) {
    degree_ = degree;
    if (count != count_) {
        count_ = count;
        x_.assign(static_cast<std::size_t>(count > 0 ? count : 0), 0.0);
        y_.assign(x_.size(), 0.0);
    }
}

template <class T> bool PolyFit::FitPoints(int count, const T* xs, const T* ys) {
    coefficients_.clear();
    if (count < 1 || xs == nullptr || ys == nullptr || degree_ < 0)
        return false;
    SetSize(degree_, count);
    for (int i = 0; i < count; ++i) {
        x_[static_cast<std::size_t>(i)] = static_cast<double>(xs[i]);
        y_[static_cast<std::size_t>(i)] = static_cast<double>(ys[i]);
    }
    // ALGLIB reports bad arguments by exception; a refused fit is no fit.
    try {
        alglib::real_1d_array x;
        alglib::real_1d_array y;
        x.setcontent(count, x_.data());
        y.setcontent(count, y_.data());
        alglib::ae_int_t info = 0;
        alglib::barycentricinterpolant p;
        alglib::polynomialfitreport report;
        // ALGLIB takes the number of basis functions, one more than the degree: degree 2 asks for
        // 3.
        alglib::polynomialfit(x, y, count, degree_ + 1, info, p, report);
        if (info <= 0)
            return false;
        alglib::real_1d_array power;
        // The fit arrives in barycentric form; Evaluate needs powers of t.
        alglib::polynomialbar2pow(p, power);
        coefficients_.assign(power.getcontent(), power.getcontent() + power.length());
    } catch (const alglib::ap_error&) {
        coefficients_.clear();
        return false;
    }
    return true;
}

bool PolyFit::Fit(int count, const double* xs, const double* ys) {
    return FitPoints(count, xs, ys);
}

bool PolyFit::Fit(int count, const float* xs, const float* ys) {
    return FitPoints(count, xs, ys);
}

double PolyFit::Evaluate(double t) const {
    double sum = 0.0;
    // pow(0, 0) is 1, so the constant term survives at t = 0. Coefficients 1, 2, 3 at t = 2 give 1
    // + 4 + 12 = 17.
    for (std::size_t k = 0; k < coefficients_.size(); ++k)
        sum += coefficients_[k] * std::pow(t, static_cast<double>(k));
    return sum;
}

float PolyFit::Evaluate(float t) const {
    return static_cast<float>(Evaluate(static_cast<double>(t)));
}
