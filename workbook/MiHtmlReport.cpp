/*
 * Turns a template page and a calculated workbook into one HTML page. The workbook is prepared
 * first, by sorting tables and recalculating a range; then the language file and the scripts go
 * into the page, and last a single scan replaces each "{XLS:...}" with text made from cells. The
 * expansion splits its expression at "/" and chooses a form by the number of parts and the first
 * word, with "*" modifiers giving a factor or asking for text. Values pass through the escaping or
 * a number format before they reach the page.
 */
#include "workbook/MiHtmlReport.h"

#include <array>

#include "platform/base/Text.h"
#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/FileAccess.h"
#include "workbook/WorkbookText.h"

namespace {

// One call of SortRange: the range and its key cell. In each table here the key stands in row 1,
// just above the range, which starts in row 2.
struct RankingTable {
    const wchar_t* range;
    const wchar_t* key;
};
constexpr std::array<RankingTable, 4> kRankingTables = {{
    {L"X_SRTPV!A2:J13", L"X_SRTPV!B1"},
    {L"X_SRTPVS!A2:J13", L"X_SRTPVS!D1"},
    {L"X_SRTPVM!A2:J13", L"X_SRTPVM!C1"},
    {L"X_SRTPVMS!A2:J13", L"X_SRTPVMS!E1"},
}};
constexpr const wchar_t* kAccumulatedResults = L"X_ACC!A1:Z30";
constexpr std::array<const wchar_t*, 4> kScripts = {L"js/chart.js", L"js/mi_view.js", L"js/cookie.js",
                                                    L"js/mi_view2.js"};
constexpr std::wstring_view kPlaceholderStart = L"{XLS:";

// What a "*" after a range or cell asks for: text output, or a factor for every number.
struct Modifier {
    std::wstring target;
    bool text = false;
    double factor = 1.0;
};

// Splits "S!A1:A5*0.001" into the target "S!A1:A5" and the factor 0.001; "*s" asks for text where
// that is allowed and is otherwise read as a number. Unless the split gives exactly two pieces,
// the whole part stays the target, with factor 1.
Modifier ReadModifier(const std::wstring& part, bool textAllowed) {
    Modifier modifier{part};
    const std::vector<std::wstring> pieces = xl::SplitString(part, L"*");
    if (pieces.size() == 2) {
        modifier.target = pieces[0];
        if (textAllowed && pieces[1] == L"s") {
            modifier.text = true;
        } else {
            modifier.factor = xl::ReadNumber(pieces[1]);
        }
    }
    return modifier;
}

std::wstring CellText(CXWorkbook& workbook, const std::wstring& address) {
    const auto cell = workbook.GetCell(address);
    return cell ? cell->GetText() : std::wstring();
}

// "%lg" keeps six significant digits, so 1234567 with factor 1 comes out as 1.23457e+06.
std::wstring FormatScaled(const std::wstring& value, double factor) {
    return mx::FormatCW(L"%lg", xl::ReadNumber(value) * factor);
}

// The values of a range, none when the range is too large to collect (the workbook counts that error).
std::vector<std::wstring> ValuesOf(CXWorkbook& workbook, const std::wstring& range) {
    std::vector<std::wstring> values;
    if (!workbook.GetValues(range, values)) {
        values.clear();
    }
    return values;
}

// The values of a list up to its first empty one.
std::vector<std::wstring> ValuesUpToEmpty(CXWorkbook& workbook, const std::wstring& range) {
    std::vector<std::wstring> values = ValuesOf(workbook, range);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].empty()) {
            values.resize(i);
            break;
        }
    }
    return values;
}

// One value that is not a number makes the caller write the whole list as strings, so a list never
// mixes the two kinds. An empty list has no text.
bool AnyText(const std::vector<std::wstring>& values) {
    for (const std::wstring& value : values) {
        if (!xl::IsSimpleNumber(value)) {
            return true;
        }
    }
    return false;
}

// A printf conversion of exactly one double: flags, a width and a precision of at most two digits, an
// optional "l" and one of f, F, e, E, g, G.
bool IsNumberConversion(const std::wstring& conversion) {
    std::size_t i = 0;
    while (i < conversion.size() &&
           std::wstring_view(L"-+ #0").find(conversion[i]) != std::wstring_view::npos) {
        ++i;
    }
    // Moves the outer i past all digits at that place, even when there are too many. No digits at
    // all also pass, which makes the width and the precision optional.
    const auto digits = [&](std::size_t most) {
        std::size_t count = 0;
        while (i < conversion.size() && conversion[i] >= L'0' && conversion[i] <= L'9') {
            ++i;
            ++count;
        }
        return count <= most;
    };
    // At this point i still equals the number of flags, so the first test limits them to five; it
    // must come before digits() moves i.
    if (i > 5 || !digits(2)) {
        return false;
    }
    if (i < conversion.size() && conversion[i] == L'.') {
        ++i;
        if (!digits(2)) {
            return false;
        }
    }
    if (i < conversion.size() && conversion[i] == L'l') {
        ++i;
    }
    // The letter must be the last character: ".2lf" passes, while "d", "s" and ".2f%s" do not.
    return i + 1 == conversion.size() &&
           std::wstring_view(L"fFeEgG").find(conversion[i]) != std::wstring_view::npos;
}

// A folder name that stays inside the template folder.
bool IsPlainFolderName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") {
        return false;
    }
    for (const wchar_t c : name) {
        if (c == L'/' || c == L'\\' || c < 0x20) {
            return false;
        }
    }
    return true;
}

} // namespace

std::wstring TemplateFolder(const std::wstring& workbookPath) {
    return xl::WithoutExtension(workbookPath) + L"_template/";
}

std::wstring JavaScriptString(const std::wstring& text) {
    return L"\"" + JavaScriptEscaped(text) + L"\"";
}

std::wstring JavaScriptEscaped(const std::wstring& text) {
    std::wstring escaped;
    for (const wchar_t c : text) {
        switch (c) {
        case L'\\':
            escaped += L"\\\\";
            break;
        case L'"':
            escaped += L"\\\"";
            break;
        case L'\'':
            escaped += L"\\'";
            break;
        case L'\n':
            escaped += L"\\n";
            break;
        case L'\r':
            escaped += L"\\r";
            break;
        case L'<':
        case L'>':
        case L'&':
        case 0x2028:
        case 0x2029:
            escaped += mx::FormatCW(L"\\u%04X", static_cast<unsigned>(c));
            break;
        default:
            escaped += c < 0x20 ? mx::FormatCW(L"\\u%04X", static_cast<unsigned>(c)) : std::wstring(1, c);
            break;
        }
    }
    return escaped;
}

// Replaces every occurrence of the placeholder; with an empty path or an unreadable file it is
// replaced by nothing. With escape the text is put on one line and its double quotes get a
// backslash, for use inside a double-quoted string.
void ReplaceWithFileText(std::wstring& page, const std::wstring& path, const std::wstring& placeholder,
                         bool escape) {
    std::wstring text = path.empty() ? std::wstring() : xl::ReadTextFile(path);
    if (escape) {
        text = xl::ReplaceAll(text, L"\"", L"\\\"");
        text = xl::RemoveAll(xl::RemoveAll(text, L'\r'), L'\n');
        text = xl::ReplaceAll(text, L"\t", L" ");
        // Repeated because one pass over a run of four blanks can leave two. Tabs are blanks by
        // now, so they collapse as well.
        while (text.find(L"  ") != std::wstring::npos) {
            text = xl::ReplaceAll(text, L"  ", L" ");
        }
    }
    page = xl::ReplaceAll(page, placeholder, text);
}

// Chooses the form by the number of parts and the first word, ignoring its case.
// "PUSH/d/S!A1:A2*0.5" over 2 and 4 gives "d.push(1);" and "d.push(2);", "ARRAY/S!A1:A2" gives
// "2,4", and "PUSH" with four parts gives x and y points. Everything else with a "/" is a cell and
// a number format.
std::optional<std::wstring> ExpandXlsPlaceholder(CXWorkbook& workbook, const std::wstring& expression) {
    const std::vector<std::wstring> parts = xl::SplitString(expression, L"/");
    if (parts.size() <= 1) {
        // Without a "/" the cell's text is escaped but not quoted, and a "*" is not split off.
        return JavaScriptEscaped(
            CellText(workbook, xl::Upper(parts.empty() ? std::wstring() : parts.front())));
    }
    Modifier first = ReadModifier(parts[0], true);
    const std::wstring head = xl::Upper(first.target);

    if (parts.size() == 3 && head == L"PUSH") {
        const Modifier range = ReadModifier(parts[2], true);
        const std::vector<std::wstring> values = ValuesUpToEmpty(workbook, range.target);
        const bool text = first.text || range.text || AnyText(values);
        // The keyword may carry a modifier too, and both factors count: "PUSH*10" with a range
        // "*0.5" multiplies by 5.
        const double factor = first.factor * range.factor;
        std::wstring lines;
        for (const std::wstring& value : values) {
            lines += parts[1] + L".push(" + (text ? JavaScriptString(value) : FormatScaled(value, factor)) +
                     L"); \n";
        }
        return lines;
    }
    if (parts.size() == 2 && head == L"ARRAY") {
        const Modifier range = ReadModifier(parts[1], true);
        const std::vector<std::wstring> values = ValuesUpToEmpty(workbook, range.target);
        const bool text = first.text || range.text || AnyText(values);
        const double factor = first.factor * range.factor;
        std::vector<std::wstring> literals;
        for (const std::wstring& value : values) {
            literals.push_back(text ? JavaScriptString(value) : FormatScaled(value, factor));
        }
        return xl::Join(literals, L",");
    }
    if (parts.size() == 4 && head == L"PUSH") {
        const Modifier x = ReadModifier(parts[2], false);
        const Modifier y = ReadModifier(parts[3], false);
        const std::vector<std::wstring> xs = ValuesOf(workbook, x.target);
        const std::vector<std::wstring> ys = ValuesOf(workbook, y.target);
        std::wstring lines;
        // Stops at the shorter list or at the first pair with an empty side, so three x values and
        // two y values give two points.
        for (std::size_t i = 0; i < xs.size() && i < ys.size() && !xs[i].empty() && !ys[i].empty(); ++i) {
            lines += parts[1] + L".push( { x: " + FormatScaled(xs[i], x.factor) + L", y: " +
                     FormatScaled(ys[i], y.factor) + L"} ); \n";
        }
        return lines;
    }
    const std::wstring value = CellText(workbook, head);
    // Asking for text with "*s" wins over the format, which is then not even checked.
    if (first.text) {
        return JavaScriptString(value);
    }
    // The format comes from the page and is handed to a printf-style call with one double, so
    // anything that would read another type or more arguments must be refused here.
    // "S!B2*100/.1lf" with 0.256 in the cell gives 25.6.
    if (!IsNumberConversion(parts[1])) {
        return std::nullopt;
    }
    return mx::FormatCW((L"%" + parts[1]).c_str(), xl::ReadNumber(value) * first.factor);
}

std::uint64_t BuildMiHtmlReport(std::wstring& page, CXWorkbook& workbook, const std::wstring& workbookPath) {
    for (const RankingTable& table : kRankingTables) {
        workbook.SortRange(table.range, table.key);
    }
    const CXCellList accumulated = workbook.CollectCells(kAccumulatedResults, false);
    // All cells are marked before the first is calculated; in a single loop a cell could read a
    // later one that still holds its old value. Coming after the sort, the recalculation sees the
    // new row order.
    for (const auto& cell : accumulated) {
        cell->MakeStale();
    }
    for (const auto& cell : accumulated) {
        cell->Calculate(true);
    }

    const std::wstring folder = TemplateFolder(workbookPath);
    page = xl::ReadTextFile(folder + L"MI.html");
    const std::wstring language = CellText(workbook, L"DEF!C2");
    // The language name comes from a cell and becomes part of a path; a name that is refused
    // leaves the language text empty.
    ReplaceWithFileText(page, IsPlainFolderName(language) ? folder + language + L"/lang.xml" : std::wstring(),
                        L"{STR_LANG}", true);
    // The scripts and the language text go in before the scan below, so "{XLS:" placeholders
    // inside them are expanded too.
    for (const wchar_t* script : kScripts) {
        ReplaceWithFileText(page, folder + script, L"{" + std::wstring(script) + L"}", false);
    }

    // Each placeholder is expanded once, left to right: what an expansion inserts is never read again, so
    // session data cannot bring placeholders of its own and the expansion always ends.
    std::uint64_t notAvailable = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = page.find(kPlaceholderStart, from);
        // With no start there is no end either, so one test below covers both. An unclosed
        // placeholder ends the scan and stays in the page.
        const std::size_t end =
            start == std::wstring::npos ? start : page.find(L'}', start + kPlaceholderStart.size());
        if (end == std::wstring::npos) {
            break;
        }
        const std::wstring expression =
            page.substr(start + kPlaceholderStart.size(), end - start - kPlaceholderStart.size());
        const std::optional<std::wstring> expansion = ExpandXlsPlaceholder(workbook, expression);
        if (!expansion) {
            from = end + 1;
            continue;
        }
        // Counts only an expansion that is "#N/A" as a whole, not one inside a list or a quoted
        // string. Escaping leaves these characters alone, so a plain cell still matches.
        if (*expansion == L"#N/A") {
            ++notAvailable;
        }
        page.replace(start, end - start + 1, *expansion);
        // A placeholder at 100 that expands to 5 characters continues the scan at 105.
        from = start + expansion->size();
    }
    return notAvailable;
}
