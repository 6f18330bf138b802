/*
 * Binds a cell to its XML element or to its own formula and value, and calculates that value on
 * demand. Readers such as GetText go through Calculate, which returns at once for a valid value
 * and otherwise evaluates the formula or copies the element's text into value_. Writers go through
 * SetText, SetNumber or SetFormula, which store first into the element, if there is one, and set
 * the validity. Value changes pass ChangingValue, so that the sheet's edit count moves before the
 * old value is lost. Locked methods call one another, so the workbook's lock must let one thread
 * take it repeatedly.
 */
#include "workbook/CXCell.h"

#include <algorithm>
#include <cstring>

#include "workbook/CXFormulaEval.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

// Calculations nested one in another on this workbook, and those of a cell whose calculation is in progress
// already (a reference cycle); the counts go down again on every way out.
class NestingScope {
public:
    // cyclic_ is read from the cell's count before that count is raised, and kept, so the
    // destructor takes back exactly what was added here.
    NestingScope(CXWorkbook& workbook, std::uint8_t& calculating)
        : workbook_(workbook), calculating_(calculating), cyclic_(calculating > 0) {
        // Only the outermost calculation starts the tally of cells read in cycles afresh; nested
        // ones go on adding to the same tally.
        if (workbook_.calculationNesting == 0) {
            workbook_.cellsReadInCycles = 0;
        }
        ++workbook_.calculationNesting;
        ++calculating_;
        workbook_.cyclicCalculations += cyclic_ ? 1 : 0;
    }
    ~NestingScope() {
        workbook_.cyclicCalculations -= cyclic_ ? 1 : 0;
        --calculating_;
        --workbook_.calculationNesting;
    }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    CXWorkbook& workbook_;
    std::uint8_t& calculating_;
    bool cyclic_;
};

// An element without "t" gives an empty value here, so an ordinary formula is simply not shared.
bool IsShared(pugi::xml_node formula) {
    return std::string_view(formula.attribute("t").value()) == "shared";
}

// Leaves the formula's text alone: the element becomes an ordinary formula holding whatever text
// it has. Removing an attribute that is not there does nothing.
void DropSharedAttributes(pugi::xml_node formula) {
    formula.remove_attribute("t");
    formula.remove_attribute("si");
    formula.remove_attribute("ref");
}

// Whether the UTF-8 text of an element is the wide text, compared without converting either when it is ASCII.
bool SameText(const char* stored, std::wstring_view text) {
    // Stored text that ends early differs at its NUL, so the loop never reads past it: "A1"
    // against A1+B1 stops at the third character.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0 || text[i] >= 0x80) {
            return xl::ToUtf8(text) == stored;
        }
        // A NUL inside the wide text is refused outright, since it would otherwise match the end
        // of the stored text.
        if (text[i] == 0 || stored[i] != static_cast<char>(text[i])) {
            return false;
        }
    }
    // The wide text may be just the beginning of the stored one, as A1 is of "A1+B1"; equality
    // needs the stored text to end here too.
    return stored[text.size()] == '\0';
}

// The text of the element's "v" child, empty without one; found without a string comparison per child,
// since the formulas read it millions of times.
const char* ValueText(pugi::xml_node element) {
    // The pointer returned leads into the document's own memory, so it has to be used before the
    // element's text is changed.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        const char* name = child.name();
        if (name[0] == 'v' && name[1] == '\0') {
            return child.child_value();
        }
    }
    return "";
}

// A new child goes after the existing ones, so a caller that needs "f" before "v" must create them
// in that order.
pugi::xml_node ChildOrAppend(pugi::xml_node element, const char* name) {
    pugi::xml_node child = element.child(name);
    return child ? child : element.append_child(name);
}

#if MX_WORKBOOK_FULL
// A text as the string formula that stands for it: between double quotes, inner quotes doubled.
std::wstring QuotedFormula(const std::wstring& text) {
    // The text say "hi" becomes "say ""hi""", which evaluates to the text again.
    return L"\"" + xl::ReplaceAll(text, L"\"", L"\"\"") + L"\"";
}
#endif

} // namespace

// As with a map, asking for a name that is missing enters it with an empty text; use find to look
// without adding.
std::wstring& CXCellProperties::operator[](const std::wstring& name) {
    if (!table_) {
        table_ = std::make_unique<Table>();
    }
    return (*table_)[name];
}

// The iterator must be compared with end() of the same state of the cell: before the first
// property both come from None(), afterwards both from the cell's own table.
CXCellProperties::Table::iterator CXCellProperties::find(const std::wstring& name) {
    return table_ ? table_->find(name) : None().end();
}

std::size_t CXCellProperties::erase(const std::wstring& name) {
    return table_ ? table_->erase(name) : 0;
}

CXCellProperties::Table::iterator CXCellProperties::begin() {
    return table_ ? table_->begin() : None().begin();
}

CXCellProperties::Table::iterator CXCellProperties::end() {
    return table_ ? table_->end() : None().end();
}

CXCellProperties::Table::const_iterator CXCellProperties::begin() const {
    return table_ ? table_->cbegin() : None().cbegin();
}

CXCellProperties::Table::const_iterator CXCellProperties::end() const {
    return table_ ? table_->cend() : None().cend();
}

// One empty table serves all cells without properties, so their begin() and end() belong together
// and compare equal.
CXCellProperties::Table& CXCellProperties::None() {
    static Table none;
    return none;
}

void CXCellValue::Set(std::wstring_view text) {
    // Numbers are sorted out first, so a text that ExactNumber accepts needs no allocation and
    // Number() no parsing later.
    if (const auto number = xl::ExactNumber(text)) {
        Set(*number);
        return;
    }
    // From here the kind is Empty until the new buffer is complete: a failing allocation leaves an
    // empty value, not a pointer already freed. An empty text ends as no value at all.
    Clear();
    if (text.empty()) {
        return;
    }
    const std::string bytes = xl::ToUtf8(text);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // The count stands before the bytes and there is no NUL: "abc" takes 7 bytes, four for the
    // count 3 and three for the letters.
    text_ = new char[sizeof size + bytes.size()];
    std::memcpy(text_, &size, sizeof size);
    std::memcpy(text_ + sizeof size, bytes.data(), bytes.size());
    kind_ = Kind::Text;
}

void CXCellValue::Set(const xl::FormedNumber& number) {
    // The number shares its memory with the text pointer, so the old text has to be freed before
    // the number is written.
    Clear();
    kind_ = Kind::Number;
    form_ = number.form;
    number_ = number.number;
}

void CXCellValue::Clear() {
    // The union holds a pointer only for this kind; for a number the same bytes are a double and
    // must not be freed.
    if (kind_ == Kind::Text) {
        delete[] text_;
    }
    kind_ = Kind::Empty;
}

std::wstring CXCellValue::Text() const {
    switch (kind_) {
    case Kind::Empty:
        break;
    case Kind::Number:
        return xl::FormatNumber(xl::FormedNumber{number_, form_});
    case Kind::Text: {
        std::uint32_t size = 0;
        std::memcpy(&size, text_, sizeof size);
        return xl::FromUtf8(std::string_view(text_ + sizeof size, size));
    }
    }
    return {};
}

// A text is parsed anew on each call, while a number is handed out as it is held.
std::optional<double> CXCellValue::Number() const {
    switch (kind_) {
    case Kind::Empty:
        break;
    case Kind::Number:
        return number_;
    case Kind::Text: {
        std::uint32_t size = 0;
        std::memcpy(&size, text_, sizeof size);
        return xl::ReadNumber(std::string_view(text_ + sizeof size, size));
    }
    }
    return std::nullopt;
}

std::optional<xl::FormedNumber> CXCellValue::Formed() const {
    return kind_ == Kind::Number ? std::optional<xl::FormedNumber>(xl::FormedNumber{number_, form_})
                                 : std::nullopt;
}

// The address is normalised here and not in the constructor, which takes its text as it stands.
// The lock covers both the numbering and the entry in the sheet, so no two cells get the same
// identifier.
std::shared_ptr<CXCell> CXCell::CreateInSheet(CXWorksheet& sheet, const std::wstring& address) {
    CXWorkbook& workbook = *sheet.workbook;
    xl::WorkbookGuard guard(workbook.lock);
    auto cell = std::make_shared<CXCell>(sheet, NormalizeAddress(address), workbook.nextCellId++);
    sheet.EnterCell(cell);
    return cell;
}

std::shared_ptr<CXCell> CXCell::CreateInSheet(CXWorksheet& sheet, CXCellGrid::Position position) {
    CXWorkbook& workbook = *sheet.workbook;
    xl::WorkbookGuard guard(workbook.lock);
    auto cell = std::make_shared<CXCell>(sheet, position, workbook.nextCellId++);
    sheet.EnterCell(cell);
    return cell;
}

CXCell::CXCell(CXWorksheet& sheet, CXCellGrid::Position position, std::int64_t id)
    : sheet_(&sheet), id_(id), row_(position.row), column_(position.column) {}

// PlainPosition takes capitals only, so the address should be normalised already. For any other
// address row_ and column_ stay 0, which ValueChanging relies on to leave such cells out.
CXCell::CXCell(CXWorksheet& sheet, const std::wstring& address, std::int64_t id) : sheet_(&sheet), id_(id) {
    if (const auto position = CXCellGrid::PlainPosition(address)) {
        row_ = position->row;
        column_ = position->column;
    } else {
        otherAddress_ = std::make_unique<std::wstring>(address);
    }
}

std::wstring CXCell::Address() const {
    return otherAddress_ ? *otherAddress_ : CXWorkbook::ColumnName(column_) + xl::FormatInt(row_);
}

// A plain address needs no test, since it holds neither sign. The sheet's name is searched from
// its second character, so on a sheet named "A,B" every cell counts as standing for a range.
bool CXCell::StandsForRange() const {
    return (otherAddress_ && otherAddress_->find_first_of(L":,") != std::wstring::npos) ||
           sheet_->name.find_first_of(L":,", 1) != std::wstring::npos;
}

CXWorkbook& CXCell::Workbook() const {
    return *sheet_->workbook;
}

// Binds the element and nothing more: the shared index is read by ReadSharedFormula and the value
// by the next calculation. A frozen cell keeps the element it has.
void CXCell::AttachNode(pugi::xml_node element) {
    xl::WorkbookGuard guard(Workbook().lock);
    if (!IsFrozen()) {
        element_ = element;
    }
}

void CXCell::DetachNode() {
    xl::WorkbookGuard guard(Workbook().lock);
    element_ = pugi::xml_node();
    sharedIndex_ = -1;
    // valid_ and fixed_ stay as they are, so a valid cell remains valid with an empty value.
    // Unless it keeps its own value, texts stored later are dropped by StoreText.
    ChangingValue().Clear();
}

void CXCell::KeepOwnValue() {
    ownValue_ = true;
}

void CXCell::TakeValueOfElement() {
    xl::WorkbookGuard guard(Workbook().lock);
    const std::string_view type = element_.attribute("t").value();
    if (type == "s") {
        // For this type "v" holds an index into the shared strings, not the text; an index the
        // workbook does not hold gives an empty value.
        const auto shared =
            Workbook().sharedStrings.find(xl::LeadingInt(xl::FromUtf8(element_.child_value("v"))));
        ChangingValue().Set(shared == Workbook().sharedStrings.end() ? std::wstring() : shared->second);
    } else if (type == "inlineStr") {
        ChangingValue().Set(StringItemText(element_.child("is")));
    } else {
        TakeElementValue();
    }
    // The element's formula is not carried over. Validity is not set here either: the next
    // Calculate finds no element and, without a formula_, keeps this value and marks it valid.
    element_ = pugi::xml_node();
    sharedIndex_ = -1;
    ownValue_ = true;
}

void CXCell::ReadSharedFormula() {
    xl::WorkbookGuard guard(Workbook().lock);
    // A cell bound anew (a second element of the same address) follows only what its new element says.
    sharedIndex_ = -1;
    const pugi::xml_node formula = element_.child("f");
    if (!formula || !IsShared(formula) || !formula.attribute("si")) {
        return;
    }
    const int index = xl::LeadingInt(xl::FromUtf8(formula.attribute("si").value()));
    // The element with "ref" is the master of the group. Its sharedIndex_ stays -1, and that is
    // how GetFormula and LeaveSharedFormula tell it from its followers.
    if (formula.attribute("ref")) {
        // The shared pointer for the table comes from the sheet's own lookup, and the cell is
        // registered only if the sheet finds this very cell under the address.
        if (auto self = sheet_->FindCell(Address()); self.get() == this) {
            sheet_->sharedFormulas[index] = std::move(self);
        }
    } else {
        sharedIndex_ = index;
    }
}

// With an element only its "f" counts, even if formula_ still holds a text from before the cell
// was bound.
bool CXCell::HasFormula() const {
    return element_ ? static_cast<bool>(element_.child("f")) : formula_ != nullptr;
}

bool CXCell::NeedsCalculation(bool force) const {
    if (IsFrozen() || !HasFormula()) {
        return false;
    }
    // A valid value is computed again only under force, and then only if the current forced pass
    // has not reached this cell yet.
    return !IsValid() || (force && forcedPass_ != static_cast<std::uint32_t>(Workbook().forcedPass));
}

void CXCell::MakeStale() {
    xl::WorkbookGuard guard(Workbook().lock);
    if (!IsFrozen()) {
        SetValid(false);
    }
}

// Once fixed_ is set, IsValid no longer looks at the generation. A value made valid in generation
// 4 would revive in generation 5, so its staleness is written into valid_ first.
void CXCell::Fix() {
    xl::WorkbookGuard guard(Workbook().lock);
    // A value that a reset has made stale stays stale: the cell is frozen once it is calculated.
    SetValid(IsValid());
    fixed_ = true;
}

// The workbook makes all values stale by raising one number, without visiting the cells: a stamp
// from an earlier generation no longer matches.
bool CXCell::IsValid() const {
    return valid_ && (fixed_ || validSince_ == static_cast<std::uint32_t>(Workbook().resetGeneration));
}

void CXCell::ValueChanging() {
    // Only the cells of plain addresses are read through ranges. The cells that stand for ranges take their
    // own address as their value on every reading, which must not make the numbers kept of the sheet stale.
    if (column_ > 0 && IsValid()) {
        ++sheet_->valueEdits;
    }
}

CXCellValue& CXCell::ChangingValue() {
    ValueChanging();
    return value_;
}

void CXCell::SetValid(bool valid) {
    if (!valid) {
        // Comes before valid_ is overwritten, since ValueChanging has to see the old state.
        ValueChanging();
    }
    valid_ = valid;
    validSince_ = static_cast<std::uint32_t>(Workbook().resetGeneration);
}

std::wstring CXCell::GetFormula() const {
    xl::WorkbookGuard guard(Workbook().lock);
    if (!element_) {
        return formula_ ? NormalizeFormulaText(xl::FromUtf8(formula_.get())) : std::wstring();
    }
    const pugi::xml_node formula = element_.child("f");
    if (!formula) {
        return {};
    }
    // A follower's element usually carries no formula text of its own, so the text is derived from
    // the master's each time it is asked for.
    if (sharedIndex_ >= 0 && IsShared(formula)) {
        // The master must hold the formula itself: a cell that follows one in turn (possible only in a
        // damaged sheet) gives no formula, so followers never lead round in a circle.
        const auto master = sheet_->sharedFormulas.find(sharedIndex_);
        return master == sheet_->sharedFormulas.end() || master->second->sharedIndex_ >= 0
                   ? std::wstring()
                   : GetSharedFormulaText(*master->second);
    }
    return NormalizeFormulaText(xl::FromUtf8(formula.child_value()));
}

std::wstring CXCell::GetSharedFormulaText(const CXCell& master) const {
    const std::wstring text = NormalizeFormulaText(master.GetFormula());
    // Too long to be calculated anyway: not worth moving for every follower.
    if (text.size() > xl::kMaxFormulaLength) {
        return text;
    }
    CXFormulaEval evaluator(*sheet_, true);
    evaluator.Parse(text);
    const CXWorkbook& workbook = Workbook();
    // The distances run from the master to this cell: for a master in B2 and a follower in D5 they
    // are 3 rows and 2 columns.
    const int rowDelta = xl::RowOfAddress(Address()) - xl::RowOfAddress(master.Address());
    const int columnDelta = workbook.ColumnNumber(Address()) - workbook.ColumnNumber(master.Address());
    // A result of 0 gives the master's text back as it stands, without writing it out again from
    // the parsed form.
    if (evaluator.ShiftReferences(rowDelta, columnDelta) == 0) {
        return text;
    }
    return NormalizeFormulaText(evaluator.ToText());
}

void CXCell::LeaveSharedFormula() {
    pugi::xml_node formula = element_.child("f");
    if (!formula || !IsShared(formula)) {
        return;
    }
    // Only a master owes something to other cells; a follower goes straight on to dropping its
    // attributes below.
    if (sharedIndex_ < 0 && formula.attribute("ref")) {
        const int index = xl::LeadingInt(xl::FromUtf8(formula.attribute("si").value()));
        const auto master = sheet_->sharedFormulas.find(index);
        if (master != sheet_->sharedFormulas.end() && master->second.get() == this) {
            std::vector<CXCell*> followers;
            // A master keeps no list of its followers, so the whole sheet is searched for cells
            // that carry its index.
            for (CXCell* cell : sheet_->CellsInAddressOrder()) {
                if (cell->sharedIndex_ == index) {
                    followers.push_back(cell);
                }
            }
            for (const auto& follower : followers) {
                // The text is derived while this element still holds the old formula, which is why
                // callers run this method before they touch "f".
                const std::wstring own = follower->GetSharedFormulaText(*this);
                pugi::xml_node followerFormula = follower->element_.child("f");
                DropSharedAttributes(followerFormula);
                followerFormula.text().set(xl::ToUtf8(own).c_str());
                follower->sharedIndex_ = -1;
            }
            sheet_->sharedFormulas.erase(master);
        }
    }
    // A follower's derived text is not written into its element here: StoreInElement and
    // SetFormula replace or remove the "f" right afterwards.
    DropSharedAttributes(formula);
    sharedIndex_ = -1;
    ++sheet_->formulaEdits;
}

void CXCell::SetValue(const std::wstring& text) {
    xl::WorkbookGuard guard(Workbook().lock);
    // SetFormula makes no such test itself, so a frozen cell is protected from formulas here.
    if (IsFrozen()) {
        return;
    }
    if (!text.starts_with(L'=')) {
        SetText(text);
        return;
    }
    SetFormula(text);
#if MX_WORKBOOK_FULL
    sheet_->changed = true;
#endif
}

void CXCell::SetText(const std::wstring& text) {
    xl::WorkbookGuard guard(Workbook().lock);
    if (IsFrozen()) {
        return;
    }
    StoreText(text);
    // The stored text counts as the result, so a formula the cell still has is not evaluated until
    // the value goes stale again.
    SetValid(true);
}

void CXCell::SetNumber(const xl::FormedNumber& number) {
    xl::WorkbookGuard guard(Workbook().lock);
    if (IsFrozen()) {
        return;
    }
    // An element holds text, so the number is written out for it in its form. A cell with neither
    // an element nor a value of its own goes the same way, and StoreText drops the text.
    if (element_ || !ownValue_) {
        StoreText(xl::FormatNumber(number));
    } else {
        ChangingValue().Set(number);
    }
    SetValid(true);
}

void CXCell::StoreText(const std::wstring& text) {
    if (!element_) {
        // A cell of its own value keeps the formula, as MxSTF does with an element.
        if (ownValue_) {
            ChangingValue().Set(text);
        }
        return;
    }
    StoreInElement(text);
    // The copy is read back from the element and not taken from the argument, because storing may
    // alter the text: 1,5 can be written as 1.5.
    TakeElementValue();
}

void CXCell::StoreInElement(const std::wstring& text) {
#if MX_WORKBOOK_FULL
    // Typed: numbers as numbers, any other text as the string formula of itself. The style stays.
    LeaveSharedFormula();
    ++sheet_->formulaEdits;
    // Without "t" the file format reads the value as a number, which suits the first branch below;
    // the second adds the type for text.
    element_.remove_attribute("t");
    element_.remove_child("is");
    if (IsNumericText(text, L'.') || IsNumericText(text, L',')) {
        element_.remove_child("f");
        ChildOrAppend(element_, "v").text().set(xl::ToUtf8(xl::ReplaceAll(text, L",", L".")).c_str());
    } else {
        element_.append_attribute("t").set_value("str");
        // The old "v" goes as well, so that the new "f" and "v" are appended in the order the
        // format asks for, formula before value.
        element_.remove_child("v");
        element_.remove_child("f");
        element_.append_child("f").text().set(xl::ToUtf8(QuotedFormula(text)).c_str());
        element_.append_child("v").text().set(xl::ToUtf8(text).c_str());
    }
    sheet_->changed = true;
#else
    // Value only: the formula, the type and the style stay as the template has them.
    ChildOrAppend(element_, "v").text().set(xl::ToUtf8(text).c_str());
#endif
}

void CXCell::SetFormula(const std::wstring& text) {
    xl::WorkbookGuard guard(Workbook().lock);
    // Comes before the early returns, so an unchanged formula is calculated again too. On a fixed
    // cell the flag stays, and the next calculation freezes it anew.
    SetValid(false);
    const std::wstring_view formula = std::wstring_view(text).substr(text.starts_with(L'=') ? 1 : 0);
    if (!element_) {
        // The macros write the same formulas into the same cells chart after chart: a text the cell holds
        // already stays as it is (the value is stale all the same).
        if (!ownValue_) {
            return;
        }
        if (formula_ && SameText(formula_.get(), formula)) {
            return;
        }
        const std::string bytes = xl::ToUtf8(formula);
        // The buffer is left unfilled because the copy below writes all of it, the closing NUL
        // included; SameText depends on that NUL.
        formula_ = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
        std::memcpy(formula_.get(), bytes.c_str(), bytes.size() + 1);
        ++sheet_->formulaEdits;
        return;
    }
    LeaveSharedFormula();
#if MX_WORKBOOK_FULL
    element_.remove_attribute("t");
#endif
    pugi::xml_text stored = ChildOrAppend(element_, "f").text();
    // An "f" that was just appended has no text yet, so it is written and counted even when the
    // formula is empty.
    if (!stored || !SameText(stored.get(), formula)) {
        stored.set(xl::ToUtf8(formula).c_str());
        ++sheet_->formulaEdits;
    }
}

bool CXCell::Calculate(bool force) {
    CXWorkbook& workbook = Workbook();
    xl::WorkbookGuard guard(workbook.lock);
    // A frozen value is valid as well: most calls find the value up to date.
    if (IsValid() && (!force || fixed_)) {
        return true;
    }
    if (force) {
        // One forced recalculation computes each cell once, however many ranges lead to it.
        if (workbook.calculationNesting == 0) {
            ++workbook.forcedPass;
        } else if (forcedPass_ == static_cast<std::uint32_t>(workbook.forcedPass) && IsValid()) {
            return true;
        }
        forcedPass_ = static_cast<std::uint32_t>(workbook.forcedPass);
        SetValid(false);
    }
    // A refused cell stays stale, so a later call at a lower nesting can still compute it. A cycle
    // of references ends here at the latest.
    if (workbook.calculationNesting >= xl::kMaxCalculationNesting) {
        return false;
    }
    // Created after the refusals, so that only calculations really begun are counted, and kept
    // until whichever return ends the method.
    NestingScope nesting(workbook, calculating_);

    const std::string_view type = element_ ? element_.attribute("t").value() : "";
    // Such a cell is converted on its first calculation: the text moves into "v" and the type
    // becomes "str". The text is looked up before "v" is overwritten, and with the new type "v" is
    // not taken for an index next time.
    if (type == "s" || type == "inlineStr") {
        std::wstring text;
        if (type == "s") {
            const auto shared =
                workbook.sharedStrings.find(xl::LeadingInt(xl::FromUtf8(element_.child_value("v"))));
            text = shared == workbook.sharedStrings.end() ? std::wstring() : shared->second;
        } else {
            text = StringItemText(element_.child("is"));
            element_.remove_child("is");
        }
        ChildOrAppend(element_, "v").text().set(xl::ToUtf8(text).c_str());
        element_.attribute("t").set_value("str");
        ChangingValue().Set(text);
        SetValid(true);
        return true;
    }
    bool evaluated = false;
    if (HasFormula()) {
        std::wstring formula = GetFormula();
        // The dollar signs matter only when references are moved, which GetFormula has done by now
        // for a follower.
        if (formula.find(L'$') != std::wstring::npos) {
            formula = xl::RemoveAll(formula, L'$');
        }
        if (formula.size() > xl::kMaxFormulaLength) {
            // SetText also marks the value valid, so the overlong formula is not tried again on
            // each reading.
            SetText(L"#N/A");
            return true;
        }
        if (!formula.empty()) {
            // Evaluation starts from an empty value, so nothing of the previous result is left
            // behind.
            ClearValue();
            CXFormulaEval evaluator(*sheet_, force);
            evaluator.Parse(formula);
            // The count includes this calculation. Past the set depth the precedents are
            // calculated first, before Evaluate is entered.
            if (workbook.calculationNesting > xl::kPrecalculationDepth) {
                evaluator.CalculatePrecedents();
            }
            evaluator.Evaluate(*this);
            evaluated = true;
        }
    }
    // Reached without a formula or with an empty one: an element's value is copied, while a cell
    // without an element keeps the value it has.
    if (!evaluated && element_) {
        TakeElementValue();
    }
    SetValid(true);
    return true;
}

void CXCell::TakeElementValue() {
    ChangingValue().Set(xl::FromUtf8(ValueText(element_)));
}

std::wstring CXCell::GetText() {
    xl::WorkbookGuard guard(Workbook().lock);
    if (!Calculate(false)) {
        return {};
    }
    std::wstring text = value_.Text();
    // A number such as 1,5 is handed out as 1.5, but the stored value keeps its comma; texts that
    // are no simple number keep theirs too.
    if (text.find(L',') != std::wstring::npos && xl::IsSimpleNumber(text)) {
        std::replace(text.begin(), text.end(), L',', L'.');
    }
    return text;
}

std::optional<double> CXCell::GetNumber() {
    xl::WorkbookGuard guard(Workbook().lock);
    if (!Calculate(false)) {
        return std::nullopt;
    }
    // GetText would only turn decimal commas into points, which ReadNumber does as well.
    return value_.Number();
}

std::optional<xl::FormedNumber> CXCell::GetFormedNumber() {
    xl::WorkbookGuard guard(Workbook().lock);
    if (!Calculate(false)) {
        return std::nullopt;
    }
    return value_.Formed();
}

void CXCell::ClearValue() {
    if (element_) {
        // The "v" is emptied and not removed, so its place among the element's children stays the
        // same.
        ChildOrAppend(element_, "v").text().set("");
    }
    ChangingValue().Clear();
}

std::wstring CXCell::GetFullAddress() const {
    return xl::Upper(sheet_->name + L"!" + Address());
}

std::wstring StringItemText(pugi::xml_node item) {
    // The pieces are joined in UTF-8 and converted once: runs "Net " and "sales" give Net sales.
    std::string text = item.child("t").child_value();
    for (pugi::xml_node run = item.child("r"); run; run = run.next_sibling("r")) {
        text += run.child("t").child_value();
    }
    return xl::FromUtf8(text);
}

std::wstring NormalizeFormulaText(std::wstring formula) {
    static const std::pair<const wchar_t*, const wchar_t*> kPieces[] = {
        {L"\"=\"&", L"0\u2550"},  {L"\"<>\"&", L"0\u2260"}, {L"\">\"&", L"0\u203A"}, {L"\"<\"&", L"0\u2039"},
        {L"\">=\"&", L"0\u2265"}, {L"\"<=\"&", L"0\u2264"}, {L"_xlfn.", L""},
    };
    // Every piece holds a quote or an underscore: most formulas hold neither and are read as they stand.
    if (formula.find_first_of(L"\"_") == std::wstring::npos) {
        return formula;
    }
    // SUMIF(A1:A9,">="&B1) becomes SUMIF(A1:A9,0≥B1). The order of the pieces does not matter,
    // since each criterion begins with its own quote: "="& is not found inside ">="&.
    for (const auto& [from, to] : kPieces) {
        formula = xl::ReplaceAll(formula, from, to);
    }
    return formula;
}

bool IsNumericText(const std::wstring& text, wchar_t separator) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        ++i;
    }
    int digits = 0;
    bool separatorSeen = false;
    bool exponentSeen = false;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= L'0' && c <= L'9') {
            ++digits;
        } else if (c == separator && !separatorSeen && !exponentSeen) {
            separatorSeen = true;
        } else if ((c == L'e' || c == L'E') && !exponentSeen && digits > 0 && i + 1 < text.size()) {
            const wchar_t next = text[i + 1];
            if (next == L'+' || next == L'-') {
                ++i;
            } else if (next < L'0' || next > L'9') {
                return false;
            }
            exponentSeen = true;
        } else {
            return false;
        }
    }
    // A sign or a separator alone is no number, while .5 and 5. are.
    return digits > 0;
}

std::wstring NormalizeAddress(const std::wstring& text) {
    const std::wstring upper = xl::Upper(text);
    const std::vector<std::wstring> parts = xl::SplitString(upper, L":");
    if (parts.size() < 2) {
        return upper;
    }
    // SHEET1!5:7 is split into the prefix SHEET1! and the rows 5 and 7, giving SHEET1!A5:ZZ7. A
    // range such as B2:C3 fails the number test and is returned in capitals only.
    const std::size_t bang = parts[0].find(L'!');
    const std::wstring prefix = bang == std::wstring::npos ? std::wstring() : parts[0].substr(0, bang + 1);
    const std::wstring first = parts[0].substr(prefix.size());
    if (xl::IsSimpleNumber(first) && xl::IsSimpleNumber(parts[1])) {
        return prefix + L"A" + first + L":ZZ" + parts[1];
    }
    return upper;
}
