// Least-squares polynomial fit over ALGLIB: a polynomial of a given degree through a set of points, every
// point weighted 1, evaluated in the power basis.
//
//   SetSize(degree, count)      keeps the degree; the point arrays are made anew when the count changes.
//   Fit(count, xs, ys)          fits the degree set before to the count points (double or float arrays);
//   false,
//                               leaving no fit, when count < 1, an array is null or ALGLIB refuses.
//   Evaluate(t)                 sum of coefficient[k] * t^k; 0 while no fit was made.
//
// A new object is empty (degree 0, no points, no fit). Not locked: one owner.
#pragma once

#include <vector>

class PolyFit {
public:
    void SetSize(int degree, int count);
    bool Fit(int count, const double* xs, const double* ys);
    bool Fit(int count, const float* xs, const float* ys);
    double Evaluate(double t) const;
    float Evaluate(float t) const;

    int Degree() const { return degree_; }
    // Coefficient k multiplies t^k.
    const std::vector<double>& Coefficients() const { return coefficients_; }

private:
    template <class T> bool FitPoints(int count, const T* xs, const T* ys);

    int degree_ = 0;
    int count_ = 0;
    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<double> coefficients_;
};
