// The MI HTML report: a template page from the folder beside the workbook, with a language file, four scripts
// and the values of workbook cells put in where the template asks for them, as JavaScript literals and
// statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CXWorkbook;

// Sorts the four ranking tables, recalculates the accumulated results and builds the page; returns how many
// placeholders expanded to "#N/A".
std::uint64_t BuildMiHtmlReport(std::wstring& page, CXWorkbook& workbook, const std::wstring& workbookPath);
// The text for the expression between "{XLS:" and "}"; none when the placeholder is to stay as it is (a
// conversion that is not one of a single number).
std::optional<std::wstring> ExpandXlsPlaceholder(CXWorkbook& workbook, const std::wstring& expression);
void ReplaceWithFileText(std::wstring& page, const std::wstring& path, const std::wstring& placeholder,
                         bool escape);

// The workbook path without its extension, followed by "_template/".
std::wstring TemplateFolder(const std::wstring& workbookPath);
// The text as a double-quoted JavaScript string that can stand anywhere in a page's script: quotes,
// backslashes, line breaks and "<", ">", "&" are escaped, so no value can end the string or the script.
std::wstring JavaScriptString(const std::wstring& text);
// The text as it may stand inside a JavaScript string or as a page's text: letters, digits, blanks and
// the signs of numbers stay as they are, while anything that could end a string or the script is escaped
// as in JavaScriptString. A plain cell placeholder gives its value so.
std::wstring JavaScriptEscaped(const std::wstring& text);
