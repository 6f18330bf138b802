#include "workbook/CXFormulaEval.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <unordered_set>

#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

struct OperatorInfo {
    std::wstring_view text;
    int level;
};

// Index, text and level (a lower level binds tighter). Index 3 is the call that follows every function name;
// 16-21 build the criteria of SUMIF and COUNTIF from the pieces that formula normalisation leaves.
constexpr std::array<OperatorInfo, 22> kOperators = {{
    {L"", -1},      {L",", 6},      {L"@", 6},      {L"", 0},       {L"^", 1},      {L"*", 2},
    {L"/", 2},      {L"+", 3},      {L"-", 3},      {L"|", 1},      {L"<>", 4},     {L">=", 4},
    {L"<=", 4},     {L"=", 4},      {L">", 4},      {L"<", 4},      {L"\u2260", 5}, {L"\u2265", 5},
    {L"\u2264", 5}, {L"\u2550", 5}, {L"\u203A", 5}, {L"\u2039", 5},
}};

constexpr int kLoosestLevel = [] {
    int loosest = 0;
    for (const OperatorInfo& info : kOperators) {
        loosest = std::max(loosest, info.level);
    }
    return loosest;
}();

enum OperatorIndex : std::int64_t {
    kList = 1,
    kConcatenate = 2,
    kCall = 3,
    kPower = 4,
    kProduct = 5,
    kQuotient = 6,
    kSum = 7,
    kDifference = 8,
    kAbsolute = 9,
    kNotEqual = 10,
    kAtLeast = 11,
    kAtMost = 12,
    kEqual = 13,
    kGreater = 14,
    kLess = 15,
    kFirstCriterion = 16,
    kLastCriterion = 21,
};

constexpr std::array<std::wstring_view, 26> kFunctionNames = {
    L"SUM",       L"MIN",       L"MAX",     L"ABS",     L"SQRT",    L"AVERAGE",     L"IF",
    L"DATEVALUE", L"TIMEVALUE", L"IFERROR", L"HLOOKUP", L"VLOOKUP", L"STDEV",       L"STDEV.P",
    L"SUMIF",     L"LARGE",     L"SMALL",   L"COUNTIF", L"INDEX",   L"CONCATENATE", L"T",
    L"LOWER",     L"UPPER",     L"IFNA",    L"CELL",    L"OFFSET",
};

struct NamedConstant {
    std::wstring_view name;
    std::wstring_view value;
};
constexpr std::array<NamedConstant, 5> kConstants = {{
    {L"FALSE", L"0"},
    {L"TRUE", L"1"},
    {L"PI", L"3.14159265358979323846"},
    {L"#DIV/0!", L"#DIV/0!"},
    {L"#N/A", L"#N/A"},
}};

constexpr std::size_t kMaxTokenLength = 255;

std::int64_t OperatorIndexOf(std::wstring_view text) {
    // Every operator text is one or two characters, and the first of a pair is one of "<>" : most texts are
    // none without a look at the table.
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[0] != L'<' && text[0] != L'>')) {
        return 0;
    }
    for (std::size_t i = 1; i < kOperators.size(); ++i) {
        if (!kOperators[i].text.empty() && kOperators[i].text == text) {
            return static_cast<std::int64_t>(i);
        }
    }
    return 0;
}

constexpr std::array<bool, 128> kWordChars = [] {
    std::array<bool, 128> word{};
    for (char c = 'A'; c <= 'Z'; ++c) {
        word[static_cast<std::size_t>(c)] = true;
        word[static_cast<std::size_t>(c - 'A' + 'a')] = true;
    }
    for (char c = '0'; c <= '9'; ++c) {
        word[static_cast<std::size_t>(c)] = true;
    }
    for (const char c : {'!', '$', '\'', '.', ':', '_'}) {
        word[static_cast<std::size_t>(c)] = true;
    }
    return word;
}();

bool IsWordChar(wchar_t c) {
    return c >= 0 && c < 128 && kWordChars[static_cast<std::size_t>(c)];
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

CXToken MakeOperator(std::int64_t index) {
    CXToken token;
    token.kind = CXToken::Operator;
    token.index = index;
    token.text = index == kCall ? L"call" : std::wstring(kOperators[static_cast<std::size_t>(index)].text);
    return token;
}

CXToken MakeLiteral(const std::wstring& text, const std::wstring& value) {
    CXToken token;
    token.kind = CXToken::Literal;
    token.text = text;
    token.value = CXTokenValue(value);
    return token;
}

// A literal whose value is its text; a number keeps it as a number with the form it is written in.
CXToken MakeLiteral(const std::wstring& text) {
    CXToken token;
    token.kind = CXToken::Literal;
    const std::optional<xl::FormedNumber> number = xl::ExactNumber(text);
    token.value = number ? CXTokenValue(*number) : CXTokenValue(text);
    token.textIsValue = true;
    return token;
}

constexpr std::size_t kNotPlain = std::wstring::npos - 1;

// Where the sheet name of a reference text ends (its "!"; npos without one) when the text is written plainly:
// upper-case letters, digits and "_", at most one "!", nothing to remove or widen; kNotPlain otherwise.
std::size_t PlainReferenceSheetEnd(std::wstring_view text) {
    std::size_t bang = std::wstring::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'!' && bang == std::wstring::npos && i > 0) {
            bang = i;
        } else if (!((c >= L'A' && c <= L'Z') || IsDigit(c) || c == L'_')) {
            return kNotPlain;
        }
    }
    return bang;
}

bool IsOperator(const CXToken& token, std::int64_t index) {
    return token.kind == CXToken::Operator && token.index == index;
}

// Letters A-Z followed by digits, nothing else.
bool IsPlainCellText(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] >= L'A' && text[i] <= L'Z') {
        ++i;
    }
    const std::size_t letters = i;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    return letters > 0 && i > letters && i == text.size();
}

std::wstring WithoutSheet(const std::wstring& text) {
    const std::size_t bang = text.find(L'!');
    return bang == std::wstring::npos ? text : text.substr(bang + 1);
}

} // namespace

CXTokenValue CXTokenValue::Calculated(double number) {
    const std::optional<xl::FormedNumber> formed = xl::GeneralNumber(number);
    return formed ? CXTokenValue(*formed) : CXTokenValue(xl::FormatNumber(number));
}

CXTokenValue CXTokenValue::List(std::wstring first, const std::wstring& second) {
    // The first part is extended in place, so that a list built up fold after fold is appended to, not
    // copied.
    CXTokenValue list(std::move(first));
    list.firstPart_ = list.text_.size();
    list.text_ += L',';
    list.text_ += second;
    return list;
}

std::wstring CXTokenValue::Text() const {
    return isNumber_ ? xl::FormatNumber(number_) : text_;
}

std::wstring CXTokenValue::TakeText() {
    return isNumber_ ? xl::FormatNumber(number_) : std::move(text_);
}

double CXTokenValue::Number() const {
    if (isNumber_) {
        return number_.number;
    }
    return xl::ReadNumber(std::wstring_view(text_).substr(0, firstPart_));
}

std::wstring CXToken::JoinValues() const {
    return value.Text();
}

double CXToken::GetNumber() const {
    return value.Number();
}

std::vector<std::wstring> CXToken::SourceTexts() const {
    return list ? list->texts : fromReference ? std::vector<std::wstring>{text} : std::vector<std::wstring>();
}

CXFormulaEval::CXFormulaEval(CXWorksheet& sheet, bool recalcFlag)
    : sheet_(sheet), workbook_(*sheet.workbook), recalcFlag_(recalcFlag) {}

std::int64_t CXFormulaEval::FunctionId(const std::wstring& name) {
    // Every name begins with a capital letter.
    if (name.empty() || name[0] < L'A' || name[0] > L'Z') {
        return 0;
    }
    for (std::size_t i = 0; i < kFunctionNames.size(); ++i) {
        if (kFunctionNames[i] == name) {
            return static_cast<std::int64_t>(i + 1);
        }
    }
    return 0;
}

bool CXFormulaEval::IsReference(const std::wstring& reference) {
    // A number is none: a text that begins with a digit or a point names a cell only through a sheet
    // name ("1X!A1") or as whole rows ("5:7").
    if (!reference.empty() && (IsDigit(reference[0]) || reference[0] == L'.') &&
        reference.find_first_of(L"!:,") == std::wstring::npos) {
        return false;
    }
    // Most references are a cell of a sheet written plainly: they are taken without a copy.
    if (const std::size_t bang = PlainReferenceSheetEnd(reference); bang != kNotPlain) {
        return IsPlainCellText(
            std::wstring_view(reference).substr(bang == std::wstring::npos ? 0 : bang + 1));
    }
    const std::wstring text = xl::RemoveAll(reference, L'$');
    if (text.find(L',', 1) != std::wstring::npos) {
        const std::vector<std::wstring> parts = xl::SplitString(text, L",");
        for (const std::wstring& part : parts) {
            if (!IsReference(part)) {
                return false;
            }
        }
        return true;
    }
    if (text.find(L':', 1) != std::wstring::npos) {
        const std::vector<std::wstring> parts = xl::SplitString(text, L":");
        if (parts.size() != 2) {
            return false;
        }
        // Whole rows, 5:7 or X!5:7.
        if (xl::IsSimpleNumber(WithoutSheet(parts[0])) && xl::IsSimpleNumber(parts[1])) {
            return true;
        }
        return IsReference(parts[0]) && IsReference(parts[1]);
    }
    const std::wstring upper = xl::Upper(text);
    const std::size_t bang = upper.find(L'!');
    if (bang != std::wstring::npos) {
        for (std::size_t i = 0; i < bang; ++i) {
            const wchar_t c = upper[i];
            if (!((c >= L'A' && c <= L'Z') || IsDigit(c) || c == L'_' || c == L'\'')) {
                return false;
            }
        }
    }
    return IsPlainCellText(bang == std::wstring::npos ? std::wstring_view(upper)
                                                      : std::wstring_view(upper).substr(bang + 1));
}

std::int64_t CXFormulaEval::ResolveReference(const std::wstring& reference) {
    const std::optional<CXCell*> cell = ReferencedCell(reference);
    return !cell ? -1 : *cell != nullptr ? (*cell)->Id() : CXWorkbook::kNoCell;
}

std::optional<CXCell*> CXFormulaEval::ReferencedCell(const std::wstring& reference) {
    // A cell that exists, named plainly, is found without building its full address.
    if (const std::size_t bang = PlainReferenceSheetEnd(reference);
        bang != kNotPlain && !reference.empty() && IsDigit(reference.back())) {
        const std::wstring_view text(reference);
        const auto sheet = bang == std::wstring::npos ? workbook_.sheets.find(sheet_.name)
                                                      : workbook_.sheets.find(text.substr(0, bang));
        if (sheet != workbook_.sheets.end()) {
            if (auto found =
                    sheet->second->FindCell(text.substr(bang == std::wstring::npos ? 0 : bang + 1))) {
                return found.get();
            }
        }
    }
    std::wstring text = xl::RemoveAll(reference, L'$');
    if (text.empty() || !IsDigit(text.back())) {
        return std::nullopt;
    }
    const std::size_t bang = text.find(L'!');
    if (bang == std::wstring::npos) {
        text = sheet_.name + L"!" + text;
    } else {
        text = xl::TrimChar(text.substr(0, bang), L'\'') + text.substr(bang);
    }
    text = NormalizeAddress(text);
    auto found = workbook_.FindCell(text);
    if (!found) {
        found = workbook_.GetCell(text);
    }
    return found.get();
}

bool CXFormulaEval::Parse(const std::wstring& formula) {
    xl::WorkbookGuard guard(workbook_.lock);
    tokens_.clear();
    // Room for the tokens of a usual formula, a third of its characters, so that they are seldom moved.
    tokens_.reserve(formula.size() / 3 + 4);
    std::size_t position = 0;
    while (position < formula.size()) {
        CXToken token;
        if (!ReadToken(formula, position, token)) {
            return false;
        }
        const bool function = token.kind == CXToken::Function;
        tokens_.push_back(std::move(token));
        if (function) {
            tokens_.push_back(MakeOperator(kCall));
        }
    }
    return !tokens_.empty();
}

bool CXFormulaEval::ReadToken(const std::wstring& formula, std::size_t& position, CXToken& token) {
    // One text for every token of the formula: it keeps its room from token to token.
    std::wstring& text = tokenText_;
    text.clear();
    bool inString = false;
    while (true) {
        if (position >= formula.size() || text.size() >= kMaxTokenLength) {
            return false;
        }
        const wchar_t c = formula[position++];
        if (inString) {
            if (c != L'"') {
                text.push_back(c);
            } else if (position < formula.size() && formula[position] == L'"') {
                // A doubled quote stands for one quote inside the string.
                text.push_back(L'"');
                ++position;
            } else {
                token = MakeLiteral(text);
                return true;
            }
            continue;
        }
        if (c == L' ' || c == L'\t') {
            continue;
        }
        if (c == L'"') {
            inString = true;
            continue;
        }
        if (c == L')' || c == L'(' || c == L']' || c == L'[') {
            token.kind = c == L')'   ? CXToken::CloseParen
                         : c == L'(' ? CXToken::OpenParen
                         : c == L']' ? CXToken::CloseBracket
                                     : CXToken::OpenBracket;
            token.index = c;
            token.text = text + c;
            return true;
        }
        const bool hasNext = position < formula.size();
        const wchar_t next = hasNext ? formula[position] : L'\0';
        if (IsWordChar(c) && hasNext && IsWordChar(next)) {
            text.push_back(c);
            continue;
        }
        text.push_back(c);

        if ((!hasNext || !IsWordChar(next)) && IsReference(text)) {
            if (const std::optional<CXCell*> cell = ReferencedCell(text)) {
                token.kind = CXToken::Reference;
                token.cell = *cell;
                token.index = *cell != nullptr ? (*cell)->Id() : CXWorkbook::kNoCell;
                token.text = PlainReferenceSheetEnd(text) != kNotPlain ? text : NormalizeAddress(text);
                token.fromReference = true;
                return true;
            }
        }
        if (hasNext && text.size() == 1) {
            const wchar_t pair[] = {text[0], next};
            if (const std::int64_t op = OperatorIndexOf(std::wstring_view(pair, 2)); op != 0) {
                token = MakeOperator(op);
                ++position;
                return true;
            }
        }
        if (const std::int64_t op = OperatorIndexOf(text); op != 0) {
            token = MakeOperator(op);
            return true;
        }
        if (const std::int64_t id = FunctionId(text); id != 0) {
            token.kind = CXToken::Function;
            token.index = id;
            token.text = text;
            return true;
        }
        if (xl::IsSimpleNumber(text)) {
            if (hasNext && IsDigit(next)) {
                continue;
            }
            token = MakeLiteral(text);
            return true;
        }
        for (const NamedConstant& constant : kConstants) {
            if (xl::EqualsIgnoringAsciiCase(text, constant.name)) {
                if (hasNext && IsDigit(next)) {
                    break;
                }
                token = MakeLiteral(text, std::wstring(constant.value));
                return true;
            }
        }
    }
}

bool CXFormulaEval::Evaluate(CXCell& cell) {
    xl::WorkbookGuard guard(workbook_.lock);
    std::vector<CXToken> list = std::move(tokens_);
    tokens_.clear();
    if (!Reduce(list) || list.size() != 1 || list.front().kind != CXToken::Literal) {
        return false;
    }
    if (const xl::FormedNumber* number = list.front().value.Formed()) {
        cell.SetNumber(*number);
    } else {
        cell.SetText(list.front().value.Text());
    }
    return true;
}

bool CXFormulaEval::Reduce(std::vector<CXToken>& list) {
    return !list.empty() && ReduceGroups(list) && ReduceFlat(list);
}

bool CXFormulaEval::ReduceGroups(std::vector<CXToken>& list) {
    // Each group is reduced when its closing bracket comes, innermost and leftmost first, and the tokens it
    // leaves take its place; the opening brackets still waiting are kept on a stack of their own, so that
    // nesting costs no stack and every token is moved once per group around it. A group that reduces to
    // several tokens leaves them in place for the caller to refuse.
    const auto isBracket = [](const CXToken& token) {
        return token.kind >= CXToken::CloseParen && token.kind <= CXToken::OpenBracket;
    };
    if (std::none_of(list.begin(), list.end(), isBracket)) {
        return true;
    }
    std::vector<CXToken> reduced;
    reduced.reserve(list.size());
    std::vector<std::size_t> opened;
    for (CXToken& token : list) {
        if (token.kind == CXToken::OpenParen || token.kind == CXToken::OpenBracket) {
            opened.push_back(reduced.size());
            reduced.push_back(std::move(token));
            continue;
        }
        if (token.kind != CXToken::CloseParen && token.kind != CXToken::CloseBracket) {
            reduced.push_back(std::move(token));
            continue;
        }
        if (opened.empty()) {
            return false;
        }
        const std::size_t open = opened.back();
        opened.pop_back();
        const bool bracket = reduced[open].kind == CXToken::OpenBracket;
        if (bracket != (token.kind == CXToken::CloseBracket)) {
            return false;
        }
        std::vector<CXToken> group(
            std::make_move_iterator(reduced.begin() + static_cast<std::ptrdiff_t>(open) + 1),
            std::make_move_iterator(reduced.end()));
        reduced.resize(open);
        if (group.empty() || !ReduceFlat(group)) {
            return false;
        }
        if (bracket) {
            // A bracketed expression stands for its absolute value.
            reduced.push_back(MakeOperator(kAbsolute));
        }
        std::move(group.begin(), group.end(), std::back_inserter(reduced));
    }
    // An opening bracket without its closing one fails.
    if (!opened.empty()) {
        return false;
    }
    list = std::move(reduced);
    return true;
}

bool CXFormulaEval::FoldLeftToRight(std::vector<CXToken>& list,
                                    const std::function<bool(const CXToken&)>& folds) {
    // The tokens kept so far stay at the front of the list itself, up to the place being read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!folds(list[i])) {
            if (kept != i) {
                list[kept] = std::move(list[i]);
            }
            ++kept;
            continue;
        }
        if (kept == 0 || i + 1 >= list.size() || !list[kept - 1].IsOperand() || !list[i + 1].IsOperand()) {
            return false;
        }
        CXToken result = std::move(list[i]);
        if (!ApplyOperator(list[kept - 1], result, list[i + 1])) {
            return false;
        }
        list[kept - 1] = std::move(result);
        ++i;
    }
    list.resize(kept);
    return true;
}

bool CXFormulaEval::ReduceFlat(std::vector<CXToken>& list) {
    // The operators are folded in one pass each over the list: calls, which bind tightest, from the left;
    // then signs in front of an operand where no operand stands before them, from the right, so that --2 is 2
    // and -2^2 is 4; then each level of the binary operators, the tightest first, from the left. Each fold
    // sees the list exactly as folding the tightest leftmost operator one at a time would have left it.
    if (list.size() == 1) {
        return ReduceOperand(list.front());
    }
    const auto isCall = [](const CXToken& token) { return IsOperator(token, kCall); };
    if (std::any_of(list.begin(), list.end(), isCall) && !FoldLeftToRight(list, isCall)) {
        return false;
    }

    const auto isSign = [](const CXToken& token) {
        return IsOperator(token, kDifference) || IsOperator(token, kAbsolute);
    };
    // Most minus signs subtract, standing after an operand: a list without a sign elsewhere needs no pass.
    bool signs = false;
    for (std::size_t i = 0; i < list.size() && !signs; ++i) {
        signs = isSign(list[i]) && (i == 0 || list[i - 1].kind == CXToken::Operator);
    }
    if (signs) {
        // The tokens right of the one looked at are kept in reverse, the nearest last.
        std::vector<CXToken> right;
        right.reserve(list.size());
        for (std::size_t i = list.size(); i-- > 0;) {
            if (isSign(list[i]) && (i == 0 || list[i - 1].kind == CXToken::Operator) && !right.empty() &&
                right.back().IsOperand()) {
                CXToken result = std::move(list[i]);
                CXToken zero = MakeLiteral(L"0", L"0");
                if (!ApplyOperator(zero, result, right.back())) {
                    return false;
                }
                right.back() = std::move(result);
            } else {
                right.push_back(std::move(list[i]));
            }
        }
        list.assign(std::make_move_iterator(right.rbegin()), std::make_move_iterator(right.rend()));
    }

    unsigned levels = 0;
    for (const CXToken& token : list) {
        if (token.kind == CXToken::Operator) {
            levels |= 1u << kOperators[static_cast<std::size_t>(token.index)].level;
        }
    }
    for (int level = 1; level <= kLoosestLevel; ++level) {
        const auto ofLevel = [level](const CXToken& token) {
            return token.kind == CXToken::Operator &&
                   kOperators[static_cast<std::size_t>(token.index)].level == level;
        };
        if ((levels & (1u << level)) != 0 && !FoldLeftToRight(list, ofLevel)) {
            return false;
        }
    }
    return list.size() != 1 || ReduceOperand(list.front());
}

bool CXFormulaEval::ReduceOperand(CXToken& token) {
    if (token.kind == CXToken::Reference) {
        ReadReference(token);
        return true;
    }
    return token.kind == CXToken::Literal || token.kind == CXToken::Function;
}

void CXFormulaEval::ReadReference(CXToken& token) {
    token.kind = CXToken::Literal;
    token.flags = 0;
    if (token.cell == nullptr) {
        token.value = CXTokenValue();
        return;
    }
    CXCell& cell = *token.cell;
    if (cell.StandsForRange()) {
        cell.SetText(cell.GetFullAddress());
        token.flags = CXToken::kRangeFlag;
    }
    const std::optional<xl::FormedNumber> number = cell.GetFormedNumber();
    token.value = number ? CXTokenValue(*number) : CXTokenValue(cell.GetText());
}

bool CXFormulaEval::ApplyOperator(CXToken& left, CXToken& op, CXToken& right) {
    if (!ReduceOperand(left) || !ReduceOperand(right)) {
        return false;
    }
    if ((left.kind != CXToken::Literal && left.kind != CXToken::Function) || right.kind != CXToken::Literal ||
        op.kind != CXToken::Operator || op.index < kList || op.index > kLastCriterion) {
        return false;
    }
    const std::int64_t index = op.index;
    op.kind = CXToken::Literal;
    op.flags = 0;
    op.value = CXTokenValue();
    if (index == kCall) {
        return CallFunction(left, right, op);
    }
    // Only the operators that compute with numbers read them: reading a long list's text as a number would
    // copy it, fold after fold.
    const bool numeric = index >= kPower && index <= kLess && index != kNotEqual && index != kEqual;
    const double l = numeric ? left.GetNumber() : 0.0;
    const double r = numeric ? right.GetNumber() : 0.0;
    const auto truth = [](bool value) { return std::wstring(value ? L"TRUE" : L"FALSE"); };
    switch (index) {
    case kList: {
        // A list of n arguments is built from the left in n - 1 folds: each fold appends to what the left
        // operand has gathered instead of copying it, so that a long list costs its length once.
        const bool leftIsRange = left.IsRange();
        const bool rightIsRange = right.IsRange();
        if (left.list) {
            op.list = std::move(left.list);
        } else {
            op.list = std::make_unique<CXToken::ListParts>();
            op.list->texts = {left.SourceText()};
            op.list->arguments = {{left.JoinValues(), leftIsRange}};
        }
        op.list->texts.push_back(right.SourceText());
        op.list->arguments.push_back({right.JoinValues(), rightIsRange});
        op.value = CXTokenValue::List(left.value.TakeText(), op.list->arguments.back().value);
        break;
    }
    case kConcatenate:
        op.value = CXTokenValue(left.value.TakeText() + right.value.Text());
        break;
    case kPower:
        op.value = CXTokenValue::Calculated(std::pow(l, r));
        break;
    case kProduct:
        op.value = CXTokenValue::Calculated(l * r);
        break;
    case kQuotient:
        op.value = CXTokenValue::Calculated(r == 0.0 ? 0.0 : l / r);
        break;
    case kSum:
        op.value = CXTokenValue::Calculated(l + r);
        break;
    case kDifference:
        op.value = CXTokenValue::Calculated(l - r);
        break;
    case kAbsolute:
        op.value = CXTokenValue::Calculated(std::fabs(r));
        break;
    case kNotEqual:
        op.value = CXTokenValue(truth(left.JoinValues() != right.JoinValues()));
        break;
    case kAtLeast:
        op.value = CXTokenValue(truth(l >= r));
        break;
    case kAtMost:
        op.value = CXTokenValue(truth(l <= r));
        break;
    case kEqual:
        op.value = CXTokenValue(truth(left.JoinValues() == right.JoinValues()));
        break;
    case kGreater:
        op.value = CXTokenValue(truth(l > r));
        break;
    case kLess:
        op.value = CXTokenValue(truth(l < r));
        break;
    default: // the criterion operators
        op.value = CXTokenValue(std::wstring(kOperators[static_cast<std::size_t>(index)].text) + L"|" +
                                xl::ReplaceAll(right.JoinValues(), L",", L"|"));
        break;
    }
    return true;
}

int CXFormulaEval::ShiftReferences(int rowDelta, int columnDelta) {
    xl::WorkbookGuard guard(workbook_.lock);
    int rewritten = 0;
    for (CXToken& token : tokens_) {
        if (token.kind != CXToken::Reference) {
            continue;
        }
        const std::vector<std::wstring> corners = xl::SplitString(token.text, L":");
        if (corners.empty() || corners.size() > 2) {
            continue;
        }
        std::vector<std::wstring> moved;
        CXCell* first = nullptr;
        for (const std::wstring& corner : corners) {
            const std::size_t bang = corner.find(L'!');
            const std::wstring sheetPart =
                bang == std::wstring::npos ? std::wstring() : corner.substr(0, bang);
            const std::wstring cellPart = bang == std::wstring::npos ? corner : corner.substr(bang + 1);
            const bool keepColumn = cellPart.starts_with(L'$');
            const bool keepRow = cellPart.find(L'$', 1) != std::wstring::npos;
            const std::wstring sheetName = sheetPart.empty() ? sheet_.name : xl::TrimChar(sheetPart, L'\'');
            const auto cell =
                workbook_.CellOfRange(sheetName + L"!" + xl::RemoveAll(cellPart, L'$'),
                                      keepRow ? 1 : rowDelta + 1, keepColumn ? 1 : columnDelta + 1);
            if (!cell) {
                break;
            }
            moved.push_back((sheetPart.empty() ? std::wstring() : sheetPart + L"!") + cell->Address());
            if (first == nullptr) {
                first = cell.get();
            }
        }
        if (moved.size() != corners.size()) {
            continue;
        }
        token.text = xl::Join(moved, L":");
        token.cell = first;
        token.index = first->Id();
        ++rewritten;
    }
    return rewritten;
}

std::wstring CXFormulaEval::ToText() const {
    std::wstring text;
    for (const CXToken& token : tokens_) {
        if (IsOperator(token, kCall)) {
            continue;
        }
        const std::wstring source = token.SourceText();
        if (token.kind == CXToken::Literal && !xl::IsSimpleNumber(source)) {
            text += L"\"" + xl::ReplaceAll(source, L"\"", L"\"\"") + L"\"";
        } else {
            text += source;
        }
    }
    return text;
}

void CXFormulaEval::CalculatePrecedents() {
    xl::WorkbookGuard guard(workbook_.lock);
    // Cells stay where they are while formulas are calculated: plain pointers to them are enough here.
    struct Precedent {
        CXCell* cell;
        bool force;
    };
    struct Frame {
        CXCell* cell; // null for this formula's own frame
        bool force;
        std::vector<Precedent> precedents;
        std::size_t next = 0;
    };
    const auto precedentsOf = [this](const std::vector<CXToken>& tokens, bool force) {
        std::vector<Precedent> precedents;
        std::vector<CXCell*> cells;
        for (const CXToken& token : tokens) {
            if (token.kind != CXToken::Reference || token.cell == nullptr) {
                continue;
            }
            if (token.cell->StandsForRange()) {
                cells.clear();
                workbook_.CollectCells(token.cell->GetFullAddress(), false, cells);
                for (CXCell* cell : cells) {
                    precedents.push_back({cell, force});
                }
            } else {
                precedents.push_back({token.cell, false});
            }
        }
        return precedents;
    };

    std::unordered_set<const CXCell*> seen;
    std::vector<Frame> stack;
    stack.push_back({nullptr, recalcFlag_, precedentsOf(tokens_, recalcFlag_)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.precedents.size()) {
            Precedent precedent = frame.precedents[frame.next++];
            // A cell met again on the way is a cycle: its calculation is left to the nesting limit.
            if (!precedent.cell->NeedsCalculation(precedent.force) || !seen.insert(precedent.cell).second) {
                continue;
            }
            CXFormulaEval evaluator(precedent.cell->Sheet(), precedent.force);
            evaluator.Parse(xl::RemoveAll(precedent.cell->GetFormula(), L'$'));
            stack.push_back(
                {precedent.cell, precedent.force, precedentsOf(evaluator.tokens_, precedent.force)});
            continue;
        }
        const Frame done = std::move(frame);
        stack.pop_back();
        if (done.cell) {
            done.cell->Calculate(done.force);
        }
    }
}
