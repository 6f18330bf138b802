// Date and time texts as the worksheet functions DATEVALUE and TIMEVALUE read them, as serial numbers: days
// since 1899-12-30 with the time of day as the fraction.
#pragma once

#include <optional>
#include <string_view>

namespace xl {

// "2024-01-05", "2024/1/5", either followed by a blank or "T" and a time, or a time alone: "12:30",
// "12:30:15", "12:30:15.250". Nothing else.
std::optional<double> ParseDateTimeText(std::wstring_view text);

} // namespace xl
