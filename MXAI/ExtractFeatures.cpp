// Features of a measurement result XML. A cell that is absent reads as 0 and a missing table as empty; only
// the "FH_info" and "FT" checks refuse a document. A mean over no cells is NaN and goes into the network as
// it is.
#include "MXAI/ExtractFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace mxai {

namespace {

double Mean(const std::vector<double>& values, std::size_t first, std::size_t end) {
    double sum = 0.0;
    for (std::size_t i = first; i < end; ++i) {
        sum += values[i];
    }
    return sum / static_cast<double>(end - first);
}

double ValueOrZero(const std::vector<double>& values, std::size_t i) {
    return i < values.size() ? values[i] : 0.0;
}

} // namespace

double PearsonR(const std::vector<double>& x, const std::vector<double>& y, std::size_t skip,
                double fallback) {
    if (x.size() < skip + 1 || x.size() != y.size()) {
        return fallback;
    }
    // The means reach at most to index 100000, the sums to the end.
    const std::size_t meanEnd = std::min(x.size(), XmlTable::kLastRow + 1);
    const double mx = Mean(x, skip, meanEnd);
    const double my = Mean(y, skip, meanEnd);
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    for (std::size_t i = skip; i < x.size(); ++i) {
        const double dx = x[i] - mx;
        const double dy = y[i] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    if (sxx * syy <= 1e-28) {
        return fallback;
    }
    return sxy / std::sqrt(sxx * syy);
}

std::vector<double> TrailingWindow(const std::vector<double>& s, std::size_t j) {
    std::vector<double> window;
    for (std::size_t back = 7; back >= 3; --back) {
        if (j >= back && j - back < s.size()) {
            window.push_back(s[j - back]);
        }
    }
    return window;
}

double WindowCorrelation(const std::vector<double>& c, const std::vector<double>& d, std::size_t j) {
    constexpr double kNone = 100.0;
    const double r = PearsonR(TrailingWindow(c, j), TrailingWindow(d, j), 0, kNone);
    return r > 10.0 ? 0.0 : (r + 1.0) * 0.5;
}

double WindowSpread(const std::vector<double>& c, std::size_t j) {
    const std::vector<double> window = TrailingWindow(c, j);
    if (window.size() < 2) {
        return 0.0;
    }
    const double m = Mean(window, 0, window.size());
    double squares = 0.0;
    for (const double value : window) {
        squares += (value - m) * (value - m);
    }
    return 6.0 * std::sqrt(squares / static_cast<double>(window.size()));
}

std::vector<double> DiffSeries(const std::vector<double>& c, const std::vector<double>& d) {
    std::vector<double> diff(c.size(), 0.0);
    for (std::size_t i = 1; i < c.size(); ++i) {
        diff[i] = (c[i] - c[i - 1]) - (ValueOrZero(d, i) - ValueOrZero(d, i - 1));
    }
    return diff;
}

double LogCoupling(const XmlTable& log) {
    // Column "J" is not among them.
    constexpr std::array<std::string_view, 11> kSeriesColumns{"F", "G", "H", "I", "K", "L",
                                                              "M", "N", "O", "P", "Q"};
    std::array<std::vector<double>, 14> series;
    for (std::size_t s = 0; s < kSeriesColumns.size(); ++s) {
        series[s] = log.ColumnValues(kSeriesColumns[s]);
    }
    const std::vector<double> c = log.ColumnValues("C");
    const std::vector<double> d = log.ColumnValues("D");
    for (std::size_t j = 0; j < c.size(); ++j) {
        series[11].push_back(WindowCorrelation(c, d, j));
        series[12].push_back(WindowSpread(c, j));
    }
    series[13] = DiffSeries(c, d);

    // The correlation is symmetric: each unordered pair is computed once and counted for both orders.
    double sum = 0.0;
    for (std::size_t j = 0; j < series.size(); ++j) {
        for (std::size_t k = j + 1; k < series.size(); ++k) {
            const double a = std::fabs(PearsonR(series[j], series[k], 3, 0.0));
            if (a > 0.4) {
                sum += 2.0 * a;
            }
        }
    }
    return sum;
}

bool ExtractFeatures(pugi::xml_node root, std::vector<double>& features) {
    const XmlTable m(root.child("M"));
    const XmlTable ft(root.child("FT"));
    const XmlTable h(root.child("FH_info"));
    const XmlTable g(root.child("log"));
    if (h.EntryCount("E") < 2 || ft.EntryCount("B") < 10) {
        return false;
    }

    const auto level = [&m](std::size_t row, std::string_view column, double scale) {
        return TextToNumber(m.Text(column, row)) / scale;
    };
    for (std::size_t row = 5; row <= 14; ++row) {
        for (const std::string_view column : {"B", "C", "D"}) {
            features.push_back(level(row, column, 100.0));
        }
    }
    for (std::size_t row = 22; row <= 23; ++row) {
        for (const std::string_view column : {"B", "C", "D"}) {
            features.push_back(level(row, column, 255.0));
        }
    }

    constexpr std::size_t kLast = XmlTable::kLastRow;
    features.push_back(ft.ColumnMean("B", 2, kLast));
    features.push_back(ft.ColumnMean("A", 2, kLast));
    // The change from the first half of the data rows of column A to the rest, of B against A.
    const std::size_t half = (ft.EntryCount("A") - 1) / 2;
    const double changeB = ft.ColumnMean("B", half + 2, kLast) - ft.ColumnMean("B", 2, half + 1);
    const double changeA = ft.ColumnMean("A", half + 2, kLast) - ft.ColumnMean("A", 2, half + 1);
    features.push_back((changeB - changeA + 1.0) * 0.5);
    features.push_back(LogCoupling(g) / 100.0);
    return true;
}

} // namespace mxai
