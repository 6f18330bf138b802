// libFuzzer target: any text as a cell formula, evaluated in a small workbook, and as a shared formula moved
// by a row and a column.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unistd.h>

#include "workbook/CXCell.h"
#include "workbook/CXFormulaEval.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"
#include "workbook/ZipPackage.h"

namespace {

// Writes the two-sheet package that the formulas run against and returns its path. The process id
// in the name keeps fuzzers running side by side from overwriting each other's file.
std::wstring PackagePath() {
    const std::string path = "/tmp/workbook-formula-fuzz-" + std::to_string(::getpid()) + ".xlsx";
    xl::PackageParts parts;
    const auto add = [&](const std::string& name, const std::string& text) { parts[name] = {name, text}; };
    add("xl/workbook.xml",
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"X\" r:id=\"rId1\"/><sheet name=\"Y\" "
        "r:id=\"rId2\"/></sheets></workbook>");
    add("xl/_rels/workbook.xml.rels",
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/></Relationships>");
    // The cells give references different things to meet: a number, a decimal comma, a text, a
    // formula over A1 and B1, and in A2 a formula that refers to itself.
    add("xl/worksheets/sheet1.xml",
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2,5</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>abc</t></is></c><c r=\"D1\"><f>A1+B1</f></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f>A2+1</f></c><c "
        "r=\"B2\"><v>45000.75</v></c></row></sheetData></worksheet>");
    add("xl/worksheets/sheet2.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>10</v></c></row>"
                                    "</sheetData></worksheet>");
    xl::WritePackage(xl::FromUtf8(path), parts);
    return xl::FromUtf8(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::wstring path = PackagePath();
    static std::unique_ptr<CXWorkbook> workbook;
    // Not counted on the very first call, where the missing workbook ends the test early, so calls
    // 1 to 500 share one workbook and call 501 opens the next.
    static int uses = 0;
    // A fresh workbook now and then, so that the cells the formulas create do not pile up.
    if (!workbook || ++uses % 500 == 0) {
        workbook = std::make_unique<CXWorkbook>();
        workbook->Open(path);
    }
    // Built from pointer and size because the input has no terminating zero and may hold zero
    // bytes.
    const std::wstring formula = xl::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    const auto cell = workbook->GetCell(L"X!Z9");
    cell->SetValue(L"=" + formula);
    // Storing only marks the value stale; this read makes the cell evaluate the formula.
    cell->GetText();
    CXFormulaEval evaluator(*workbook->sheets.begin()->second, true);
    // Takes the text without the equals sign, and must run before the shift, which works on what
    // was parsed.
    evaluator.Parse(formula);
    evaluator.ShiftReferences(1, 1);
    evaluator.ToText();
    return 0;
}
