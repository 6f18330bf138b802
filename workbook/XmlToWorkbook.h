// Filling a workbook package from a data XML file and saving it over itself, so that a spreadsheet program
// opening it finds the data in its sheets and the two flag cells set (MxXLSM only).
#pragma once

#include <map>
#include <pugixml.hpp>
#include <string>

#include "workbook/FileAccess.h"

class CXWorkbook;

#if MX_WORKBOOK_FULL

struct processXML2XLSe_data_tag {
    pugi::xml_node element; // the table of the input that holds the sheet's records
    CXWorkbook* workbook;
    std::wstring sheetName; // upper case, alias applied
};

// True when the workbook was filled and saved; otherwise why not.
bool ProcessXml2Xls(const std::wstring& inputXmlPath, const std::wstring& workbookPath,
                    const std::map<std::wstring, std::wstring>& aliases, const xl::WaitBudget& budget,
                    std::string& failure);
void FillSheetFromXml(const processXML2XLSe_data_tag& data);

#endif
