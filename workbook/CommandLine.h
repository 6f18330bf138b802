// The command lines of the exports: the marker and four blank-separated items of processXLS2XML_fn and
// processXML2XLS_fn, the base64 path tokens, and the Windows argument rules that makeXML splits by.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl {

struct Base64Result {
    std::string bytes;
    std::string message; // empty on success
};

// RFC 4648 alphabet with "=" padding. Characters outside the alphabet are not refused: they count as 64 and
// change the bytes around them.
Base64Result Base64Decode(std::string_view text);
// The token's bytes read as UTF-8 (or CESU-8); empty when its length is not a multiple of 4.
std::wstring DecodeArgument(std::string_view token);

// The items after marker ("processXLS2XML_fn "): the text after the marker when the marker stands after the
// first character, otherwise the whole text, split at every single blank.
std::vector<std::string> ExportArguments(std::string_view commandLine, std::string_view marker);
// The four items decoded: three path tokens and the options as ASCII text. Empty when there are not four.
struct ExportCall {
    std::wstring first;
    std::wstring second;
    std::wstring third;
    std::wstring options;
};
std::optional<ExportCall> ReadExportCall(std::string_view commandLine, std::string_view marker);

// The arguments as the Windows command-line rules give them: blanks separate, double quotes group, and in
// every argument but the first, backslashes before a double quote escape it; the first argument ends at the
// first blank or, when it starts with a double quote, at the next double quote.
std::vector<std::wstring> SplitWindowsCommandLine(std::wstring_view commandLine);

} // namespace xl
