// libFuzzer target: any bytes as a workbook package, opened, calculated and written out as result XML. Bytes
// that begin as a zip archive are the package itself; any other bytes become one part of a valid package
// (chosen by the first byte: a sheet, the shared strings, the workbook part or its relationships), so that
// the XML readers behind the archive are reached too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "workbook/CXWorkbook.h"
#include "workbook/WorkbookText.h"
#include "workbook/ZipPackage.h"

namespace {

void WriteWrapped(const std::string& path, const std::uint8_t* data, std::size_t size) {
    xl::PackageParts parts;
    const auto add = [&](const std::string& name, const std::string& text) { parts[name] = {name, text}; };
    add("xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"X\" r:id=\"rId1\"/><sheet name=\"Y\" "
                           "r:id=\"rId2\"/></sheets></workbook>");
    add("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                                      "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\"/></Relationships>");
    add("xl/sharedstrings.xml", "<sst><si><t>a</t></si><si><r><t>b</t></r></si></sst>");
    add("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c>"
                                    "<c r=\"B1\"><f>Y!A1*2</f></c></row></sheetData></worksheet>");
    add("xl/worksheets/sheet2.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c></row>"
                                    "</sheetData></worksheet>");
    static const std::array<const char*, 4> kTargets = {"xl/worksheets/sheet1.xml", "xl/sharedstrings.xml",
                                                        "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
    add(kTargets[data[0] % kTargets.size()], std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    xl::WritePackage(xl::FromUtf8(path), parts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/workbook-package-fuzz-" + std::to_string(::getpid()) + ".xlsx";
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    } else if (size >= 1) {
        WriteWrapped(path, data, size);
    } else {
        return 0;
    }
    CXWorkbook workbook;
    if (workbook.Open(xl::FromUtf8(path))) {
        workbook.Calculate(false);
        workbook.WriteResultXml();
    }
    return 0;
}
