// The 40 network inputs a measurement result XML gives: levels from its "M" table, means and a half-to-half
// change from its "FT" table, and the coupling of the series of its "log" table.
#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <vector>

#include "MXAI/XmlTable.h"

namespace mxai {

constexpr std::size_t kXmlFeatureCount = 40;

// Appends the 40 inputs to features (empty on entry); false for a document that lacks the "FH_info" columns
// or the "FT" rows the inputs need.
bool ExtractFeatures(pugi::xml_node root, std::vector<double>& features);

// The correlation of x and y from index skip on, or fallback when they differ in length, x has no value from
// skip on, or either is constant there.
double PearsonR(const std::vector<double>& x, const std::vector<double>& y, std::size_t skip,
                double fallback);
// S[j-7] .. S[j-3], those that exist.
std::vector<double> TrailingWindow(const std::vector<double>& s, std::size_t j);
// The correlation of the trailing windows of c and d mapped to 0 .. 1, or 0 when it has none.
double WindowCorrelation(const std::vector<double>& c, const std::vector<double>& d, std::size_t j);
// Six standard deviations of the trailing window of c; 0 for fewer than two values.
double WindowSpread(const std::vector<double>& c, std::size_t j);
// The step of c less the step of d at each index (0 at index 0); values d lacks count as 0.
std::vector<double> DiffSeries(const std::vector<double>& c, const std::vector<double>& d);
// The sum of the strong correlations (|r| > 0.4) between the log's series, each pair counted both ways.
double LogCoupling(const XmlTable& log);

} // namespace mxai
