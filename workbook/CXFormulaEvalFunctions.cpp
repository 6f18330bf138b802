// The 26 worksheet functions behind the call operator, the argument model they share and the criterion test
// of SUMIF and COUNTIF.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cwchar>
#include <functional>
#include <optional>

#include "workbook/CXCell.h"
#include "workbook/CXFormulaEval.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/DateText.h"
#include "workbook/WorkbookText.h"

namespace {

// CallFunction compares these values with the index of the function token, and FunctionId in the
// header hands out the same numbers from its table. The enumerators count up from 1 without gaps,
// so one added or moved in the middle renumbers all that follow and must be matched in the table.
enum FunctionId : std::int64_t {
    kSum = 1,
    kMin,
    kMax,
    kAbs,
    kSqrt,
    kAverage,
    kIf,
    kDateValue,
    kTimeValue,
    kIfError,
    kHLookup,
    kVLookup,
    kStdev,
    kStdevP,
    kSumIf,
    kLarge,
    kSmall,
    kCountIf,
    kIndex,
    kConcatenate,
    kT,
    kLower,
    kUpper,
    kIfNa,
    kCell,
    kOffset,
};

// Errors travel as plain texts. IFERROR and IFNA recognise them by exact comparison, so a function
// that fails has to return these very constants.
const std::wstring kDivisionError = L"#DIV/0!";
const std::wstring kNotAvailable = L"#N/A";

// The argument literal of a call read the three ways the functions read it: as elements (the cells of a
// range, each argument of a list, or the one value), as fields (the argument text split at ","), and as the
// source texts of the arguments.
class FunctionArguments {
public:
    // Only references to the workbook and the argument token are kept, so both must outlive this
    // object; it is meant to live for one call.
    FunctionArguments(CXWorkbook& workbook, const CXToken& argument, bool recalcFlag)
        : workbook_(workbook), argument_(argument), recalcFlag_(recalcFlag) {}

    // The elements are read on first use and kept, so later calls neither calculate the cells
    // again nor collect the range a second time. When a range is refused, the cells collected for
    // it are still added and the refusal is only noted.
    const std::vector<std::wstring>& Elements() {
        if (!elements_) {
            elements_.emplace();
            VisitArguments(
                [this](const std::wstring& range) {
                    std::vector<CXCell*> cells;
                    if (!workbook_.CollectCells(range, false, cells)) {
                        refused_ = true;
                    }
                    for (CXCell* cell : cells) {
                        // Reading a cell calculates it when it is stale; only a forced calculation needs a
                        // call of its own.
                        if (recalcFlag_) {
                            cell->Calculate(true);
                        }
                        elements_->push_back(cell->GetText());
                    }
                },
                [this](const std::wstring& value) { elements_->push_back(value); });
        }
        return *elements_;
    }

    // A lone range stands here for the text of its first cell, or an empty text when it has no
    // cells. Any other argument gives its joined values, in which a range inside a list appears as
    // its address; the lookups rely on that to get their table from a field.
    std::wstring Text() {
        if (argument_.IsRange()) {
            return Elements().empty() ? std::wstring() : Elements().front();
        }
        return argument_.JoinValues();
    }

    const std::vector<std::wstring>& Fields() {
        if (!fields_) {
            fields_ = xl::SplitString(Text(), L",");
        }
        return *fields_;
    }

    // A missing field reads as an empty text, so optional arguments need no check. A function that
    // must tell a missing field from an empty one looks at the size of Fields.
    std::wstring Field(std::size_t i) { return i < Fields().size() ? Fields()[i] : std::wstring(); }
    std::vector<std::wstring> SourceTexts() const { return argument_.SourceTexts(); }
    // A range of the arguments could not be listed (the workbook counted the error).
    bool Refused() const { return refused_; }

    // The numbers of the non-empty elements; a text that is no number counts as 0. The cells of ranges give
    // their numbers without a text of each: the running limits of a chart read millions of them.
    std::vector<double> Numbers() {
        std::vector<double> numbers;
        // The reservation counts arguments, not cells; a range may append many more numbers than
        // this.
        numbers.reserve(argument_.list ? argument_.list->arguments.size() : 1);
        VisitArguments(
            [this, &numbers](const std::wstring& range) {
                if (!workbook_.CollectNumbers(range, recalcFlag_, numbers)) {
                    refused_ = true;
                }
            },
            [&numbers](const std::wstring& value) {
                // Empty values are left out rather than read as 0, which matters to AVERAGE: 4, an
                // empty text and 8 give 12 / 2 = 6, not 12 / 3 = 4.
                if (!value.empty()) {
                    numbers.push_back(xl::ReadNumber(value));
                }
            });
        return numbers;
    }

private:
    // The arguments in order: the text of each range, and each other value.
    template <typename OnRange, typename OnValue> void VisitArguments(OnRange onRange, OnValue onValue) {
        // An argument has one of three shapes: a single range, whose joined value is its address,
        // a list that may mix ranges and values, or one plain value. The order of the list is
        // kept, as ABS and SQRT take the first number.
        if (argument_.IsRange()) {
            onRange(argument_.JoinValues());
        } else if (argument_.list) {
            for (const CXToken::Argument& each : argument_.list->arguments) {
                if (each.range) {
                    onRange(each.value);
                } else {
                    onValue(each.value);
                }
            }
        } else {
            onValue(argument_.JoinValues());
        }
    }

    CXWorkbook& workbook_;
    const CXToken& argument_;
    bool recalcFlag_;
    // Being unset means not read yet, which an empty vector could not express: a range without
    // cells would be read again at each call.
    std::optional<std::vector<std::wstring>> elements_;
    std::optional<std::vector<std::wstring>> fields_;
    // Set while Elements or Numbers reads a range, and never cleared, so the answer is only final
    // after the function has done its reading. CallFunction therefore asks after the switch.
    bool refused_ = false;
};

double Sum(const std::vector<double>& numbers) {
    double sum = 0.0;
    for (const double x : numbers) {
        sum += x;
    }
    return sum;
}

// The population form divides the squared deviations by n, the sample form by n - 1, so they need
// at least one and two numbers to avoid dividing by zero. For 2, 4, 4, 4, 5, 5, 7, 9 the mean is 5
// and the squares add up to 32: the population form gives sqrt(32 / 8) = 2, the sample form
// sqrt(32 / 7), about 2.138.
std::wstring StandardDeviation(const std::vector<double>& numbers, bool population) {
    const std::size_t n = numbers.size();
    if (n < (population ? 1u : 2u)) {
        return kDivisionError;
    }
    const double mean = Sum(numbers) / static_cast<double>(n);
    double squares = 0.0;
    for (const double x : numbers) {
        squares += (mean - x) * (mean - x);
    }
    return xl::FormatNumber(std::sqrt(squares / static_cast<double>(population ? n : n - 1)));
}

// A serial date-time number read from a date or time text, else from the leading number.
double SerialNumber(const std::wstring& element) {
    const std::optional<double> parsed = xl::ParseDateTimeText(element);
    return parsed ? *parsed : xl::ReadNumber(element);
}

// The row count of HLOOKUP and the column of VLOOKUP: hexadecimal after "0x", else decimal.
int LookupOffset(const std::wstring& field) {
    if (field.starts_with(L"0x")) {
        const std::wstring digits = field.substr(2);
        const long value = std::wcstol(digits.c_str(), nullptr, 16);
        // The value is clamped before it is narrowed, because long may be wider than int. "0x1F"
        // gives 31.
        return static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    }
    return xl::LeadingInt(field);
}

// The comparison is by exact text. It decides the condition of IF and the fourth field of VLOOKUP.
bool IsFalseField(const std::wstring& field) {
    return field == L"FALSE" || field == L"0";
}

// Values of a sorted first column compare as numbers when both are numbers, else as texts without case.
int CompareLookupValues(const std::wstring& a, const std::wstring& b) {
    // Both sides must be numbers for a numeric comparison; as texts, "10" would sort before "9".
    // Callers may rely only on the sign of the result.
    if (xl::IsSimpleNumber(a) && xl::IsSimpleNumber(b)) {
        const double x = xl::ReadNumber(a);
        const double y = xl::ReadNumber(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return xl::AsciiUpper(a).compare(xl::AsciiUpper(b));
}

} // namespace

// False means only that the tokens are not a function and a literal. A function that fails still
// returns true and carries its error as the value. Only the value of the result is written here;
// its other members stay as the caller set them.
bool CXFormulaEval::CallFunction(const CXToken& function, const CXToken& argument, CXToken& result) {
    if (function.kind != CXToken::Function || argument.kind != CXToken::Literal) {
        return false;
    }
    FunctionArguments args(workbook_, argument, recalcFlag_);
    // A failed lookup both counts an error in the workbook and yields the error text, so call this
    // once for each miss.
    const auto lookupMiss = [this] {
        ++workbook_.errorCount;
        return kNotAvailable;
    };
    // The reference of INDEX and OFFSET: the first field when it is one (a range argument's value is its
    // address), else the source text of the first argument; on the formula's own sheet when it names none.
    const auto referenceText = [&] {
        // For a lone range the first field is the text of its first cell, not an address, which is
        // why the source text is needed as a fallback. On a sheet named Data, "$A$1" becomes
        // "Data!A1".
        const std::vector<std::wstring> texts = args.SourceTexts();
        std::wstring reference = IsReference(args.Field(0)) ? args.Field(0)
                                 : texts.empty()            ? std::wstring()
                                                            : texts.front();
        reference = xl::RemoveAll(reference, L'$');
        return reference.find(L'!') == std::wstring::npos ? sheet_.name + L"!" + reference : reference;
    };
    // No cell gives an empty text, so an OFFSET that leaves the sheet shows nothing instead of an
    // error. A found cell is brought up to date before its text is taken.
    const auto textOf = [](const std::shared_ptr<CXCell>& cell) {
        if (!cell) {
            return std::wstring();
        }
        cell->Calculate(false);
        return cell->GetText();
    };

    std::wstring value;
    switch (function.index) {
    case kSum:
        value = xl::FormatNumber(Sum(args.Numbers()));
        break;
    case kMin:
    case kMax: {
        const std::vector<double> numbers = args.Numbers();
        const bool min = function.index == kMin;
        // The test for an empty list comes first because min_element and max_element would return
        // the end iterator, which must not be dereferenced.
        value = xl::FormatNumber(numbers.empty() ? 0.0
                                 : min           ? *std::min_element(numbers.begin(), numbers.end())
                                                 : *std::max_element(numbers.begin(), numbers.end()));
        break;
    }
    case kAbs:
    case kSqrt: {
        const std::vector<double> numbers = args.Numbers();
        // Only the first number counts, and without one the function works on 0.
        const double x = numbers.empty() ? 0.0 : numbers.front();
        value = xl::FormatNumber(function.index == kAbs ? std::fabs(x) : std::sqrt(x));
        break;
    }
    case kAverage: {
        const std::vector<double> numbers = args.Numbers();
        value = numbers.empty() ? kDivisionError
                                : xl::FormatNumber(Sum(numbers) / static_cast<double>(numbers.size()));
        break;
    }
    case kStdev:
    case kStdevP:
        value = StandardDeviation(args.Numbers(), function.index == kStdevP);
        break;
    case kDateValue:
    case kTimeValue: {
        double sum = 0.0;
        std::size_t count = 0;
        for (const std::wstring& element : args.Elements()) {
            if (!element.empty()) {
                const double serial = SerialNumber(element);
                // DATEVALUE keeps the whole days and TIMEVALUE the part of a day: 45000.75 gives
                // 45000 and 0.75. Subtracting the floor keeps the time between 0 and 1 for
                // negative serials too: -1.25 gives -1.25 + 2 = 0.75.
                sum += function.index == kDateValue ? std::floor(serial) : serial - std::floor(serial);
                ++count;
            }
        }
        if (count == 0) {
            // Only DATEVALUE counts its empty argument as an error of the workbook.
            if (function.index == kDateValue) {
                ++workbook_.errorCount;
            }
            value = kDivisionError;
        } else {
            // Several elements give the mean of their dates or times; empty ones were not counted.
            value = xl::FormatNumber(sum / static_cast<double>(count));
        }
        break;
    }
    case kIf: {
        // Both branches are already values at this point, so this only picks a text. Without a
        // third field, a false condition gives an empty text.
        const std::wstring chosen = IsFalseField(args.Field(0)) ? args.Field(2) : args.Field(1);
        value = xl::IsSimpleNumber(chosen) ? xl::FormatNumber(xl::ReadNumber(chosen)) : chosen;
        break;
    }
    case kIfError: {
        const std::wstring first = args.Field(0);
        const bool error = args.Fields().empty() || first == kNotAvailable || first == kDivisionError;
        value = error ? args.Field(1) : first;
        break;
    }
    case kIfNa:
        // With a single field there is no replacement to offer, so the text is passed on whole,
        // even when it is the error.
        value = args.Fields().size() <= 1        ? args.Text()
                : args.Field(0) == kNotAvailable ? args.Field(1)
                                                 : args.Field(0);
        break;
    case kHLookup: {
        if (args.Fields().size() != 4) {
            value = lookupMiss();
            break;
        }
        CXCell* match = nullptr;
        std::vector<CXCell*> cells;
        workbook_.CollectCells(args.Field(1), false, cells);
        for (CXCell* cell : cells) {
            if (cell->GetText() == args.Field(0)) {
                match = cell;
                break;
            }
        }
        // The address of the matched cell serves as the range and the count starts at the match
        // itself: a count of 1 reads the match, 2 the cell below it.
        value = match ? textOf(workbook_.CellOfRange(match->GetFullAddress(), LookupOffset(args.Field(2)), 1))
                      : lookupMiss();
        break;
    }
    case kVLookup: {
        const std::size_t count = args.Fields().size();
        const int column = LookupOffset(args.Field(2));
        if ((count != 3 && count != 4) || column < 1) {
            value = lookupMiss();
            break;
        }
        // The first column of the range, top to bottom: an exact match, or in a sorted column the last value
        // not above the looked-up one.
        const bool exact = count == 4 && IsFalseField(args.Field(3));
        // CollectCells delivers the cells of the whole range, so the left edge is needed to pick
        // out the column that is searched.
        const int firstColumn = workbook_.ParseRange(args.Field(1)).left;
        CXCell* match = nullptr;
        std::vector<CXCell*> cells;
        workbook_.CollectCells(args.Field(1), false, cells);
        for (CXCell* cell : cells) {
            if (cell->Column() != firstColumn) {
                continue;
            }
            const std::wstring text = cell->GetText();
            if (exact) {
                if (text == args.Field(0)) {
                    match = cell;
                    break;
                }
            } else if (!text.empty()) {
                // This relies on ascending order: the first larger value ends the search and the
                // match stays on the last one passed. Looking up 25 in 10, 20, 30 keeps 10, then
                // 20, and stops at 30. A value below the first entry leaves no match. Among equal
                // entries the last one wins here, while the exact search takes the first.
                if (CompareLookupValues(text, args.Field(0)) > 0) {
                    break;
                }
                match = cell;
            }
        }
        value = match ? textOf(workbook_.CellOfRange(match->GetFullAddress(), 1, column)) : lookupMiss();
        break;
    }
    case kSumIf:
    case kCountIf: {
        std::vector<std::wstring> criterionValues;
        std::vector<std::wstring> summed;
        // Only SUMIF with a third field adds up other cells than it tests; otherwise the tested
        // values themselves are summed.
        const bool sumsOther = function.index == kSumIf && args.Fields().size() >= 3;
        if (!workbook_.GetValues(args.Field(0), criterionValues) ||
            (sumsOther && !workbook_.GetValues(args.Field(2), summed))) {
            value = kNotAvailable;
            break;
        }
        const std::wstring criterion = args.Field(1);
        if (function.index == kSumIf && !sumsOther) {
            summed = criterionValues;
        }
        double total = 0.0;
        // Tested and summed values are paired by position, and a position beyond the summed ones
        // adds 0. With 1, 5, 9 tested against ">4" and 10, 20 to sum, 5 adds 20 and 9 adds
        // nothing, so the total is 20.
        for (std::size_t i = 0; i < criterionValues.size(); ++i) {
            if (MatchCriterion(criterionValues[i], criterion)) {
                total += function.index == kCountIf ? 1.0
                         : i < summed.size()        ? xl::ReadNumber(summed[i])
                                                    : 0.0;
            }
        }
        value = xl::FormatNumber(total);
        break;
    }
    case kLarge:
    case kSmall: {
        std::vector<std::wstring> texts;
        if (!workbook_.GetValues(args.Field(0), texts)) {
            value = kNotAvailable;
            break;
        }
        std::vector<double> numbers;
        for (const std::wstring& text : texts) {
            numbers.push_back(xl::ReadNumber(text));
        }
        std::sort(numbers.begin(), numbers.end());
        const std::int64_t n = static_cast<std::int64_t>(numbers.size());
        const std::int64_t k = xl::LeadingInt(args.Field(1));
        double x = 0.0;
        // The list is ascending, so SMALL counts from the front and LARGE from the back: in 3, 7,
        // 9 with k = 1, SMALL reads index 0, which is 3, and LARGE index 3 - 1 = 2, which is 9. A
        // k outside 1 to n gives 0, and the check also guards the indexing.
        if (k >= 1 && k <= n) {
            x = numbers[static_cast<std::size_t>(function.index == kSmall ? k - 1 : n - k)];
        }
        value = xl::FormatNumber(x);
        break;
    }
    case kIndex: {
        // A row or column left out counts as 1, the first of the reference.
        const int row = args.Fields().size() > 1 ? xl::LeadingInt(args.Field(1)) : 1;
        const int column = args.Fields().size() > 2 ? xl::LeadingInt(args.Field(2)) : 1;
        value = textOf(workbook_.CellOfRange(referenceText(), row, column));
        break;
    }
    case kOffset: {
        const std::wstring reference = referenceText();
        std::wstring sheet;
        const CXRect rect = workbook_.ParseRange(reference, &sheet);
        // The sums are made in 64 bits so that a large offset cannot overflow, and are narrowed
        // only after the bounds check below. Only the top left corner of the reference counts: C5
        // moved by -2 rows and 1 column gives row 3, column 4, which is D3.
        const std::int64_t row = static_cast<std::int64_t>(rect.top) + xl::LeadingInt(args.Field(1));
        const std::int64_t column = static_cast<std::int64_t>(rect.left) + xl::LeadingInt(args.Field(2));
        std::shared_ptr<CXCell> target;
        if (row >= 1 && column >= 1 && row <= INT32_MAX && column <= INT32_MAX) {
            target = workbook_.GetCell(workbook_.FullAddress(
                xl::TrimChar(sheet, L'\''), static_cast<int>(row), static_cast<int>(column)));
        }
        value = textOf(target);
        break;
    }
    case kCell: {
        value = L"0";
        // The source texts are used because the position of the reference is wanted, not the
        // content of its cell. The text after "row" or "col" is taken as the reference, so C7
        // gives 7 or 3; without such a pair the result stays 0.
        const std::vector<std::wstring> texts = args.SourceTexts();
        for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
            if (texts[i] == L"row" || texts[i] == L"col") {
                const CXRect rect = workbook_.ParseRange(texts[i + 1]);
                value = xl::FormatInt(texts[i] == L"row" ? rect.top : rect.left);
                break;
            }
        }
        break;
    }
    case kConcatenate:
        value = xl::Join(args.Fields(), L"");
        break;
    case kT:
        // T, LOWER and UPPER join the elements, so a range contributes all the cells read from it,
        // whereas CONCATENATE joins the fields.
        value = xl::Join(args.Elements(), L"");
        break;
    case kLower:
        value = xl::AsciiLower(xl::Join(args.Elements(), L""));
        break;
    case kUpper:
        value = xl::AsciiUpper(xl::Join(args.Elements(), L""));
        break;
    default:
        // An index outside the table reports success and leaves the result exactly as the caller
        // passed it.
        return true;
    }
    // A call that could not read all of its cells gives no plausible value.
    result.value = CXTokenValue(args.Refused() ? kNotAvailable : value);
    return true;
}

// A criterion comes in two forms: an operator mark and an operand separated by "|", or a text that
// may begin with an ordinary operator. Both are brought to one mark and one operand before the
// comparison, so "≥|5" and ">=5" test the same.
bool CXFormulaEval::MatchCriterion(const std::wstring& value, const std::wstring& criterion) {
    // The first prefix that fits is taken, so the two-character operators must stand before the
    // single ones. Otherwise "<=5" would be read as "<" with the operand "=5".
    static const std::pair<std::wstring_view, wchar_t> kPrefixes[] = {
        {L"<=", L'\u2264'}, {L">=", L'\u2265'}, {L"<>", L'\u2260'},
        {L"<", L'\u2039'},  {L">", L'\u203A'},  {L"=", L'\u2550'},
    };
    const std::vector<std::wstring> parts = xl::SplitString(criterion, L"|");
    wchar_t op = L'\u2550';
    std::wstring operand = criterion;
    if (parts.size() >= 2) {
        // In the form with "|" the operator must be exactly one character. Anything else becomes a
        // null mark, which reaches the default case and matches nothing.
        op = parts[0].size() == 1 ? parts[0][0] : L'\0';
        operand = parts[1];
    } else {
        // Without an operator a criterion means equality, as in any spreadsheet.
        for (const auto& [prefix, mark] : kPrefixes) {
            if (criterion.starts_with(prefix)) {
                op = mark;
                operand = criterion.substr(prefix.size());
                break;
            }
        }
    }
    // This choice affects only equality and inequality: two numbers are compared with a tolerance
    // of 1e-9, since they may carry rounding, and anything else as exact text with case. The
    // ordering operators use the numbers read from both texts in either case.
    const bool numbers = xl::IsSimpleNumber(value) && xl::IsSimpleNumber(operand);
    const double x = xl::ReadNumber(value);
    const double y = xl::ReadNumber(operand);
    switch (op) {
    case L'\u2260':
        return numbers ? std::fabs(x - y) > 1e-9 : value != operand;
    case L'\u2550':
        return numbers ? std::fabs(x - y) <= 1e-9 : value == operand;
    case L'\u2265':
        return x >= y;
    case L'\u2264':
        return x <= y;
    case L'\u203A':
        return x > y;
    case L'\u2039':
        return x < y;
    default:
        return false;
    }
}
