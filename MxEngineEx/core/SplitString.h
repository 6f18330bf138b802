// Cutting a text into the parts between its separators, as settings, options, value indicator texts and
// question files store lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The parts of text between the separators, in order: "a;b" gives "a" and "b", "a;b;" a last, empty part,
// ";a" an empty first part, and an empty text no part at all. An empty separator cuts nothing: the whole text
// is the one part.
std::vector<std::wstring> SplitString(std::wstring text, std::wstring_view separator);
