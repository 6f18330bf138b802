// The built-in versions of the report workbooks' macros, run in mode "STF" between the two calculations of
// the pipeline.
#pragma once

class CXWorkbook;

class CXStfMacros {
public:
    explicit CXStfMacros(CXWorkbook& workbook) : workbook(workbook) {}

    // placeholder: filled when the workbook macros exist; until then mode "STF" calculates the workbook only.
    void RunStfMacros() {}

    CXWorkbook& workbook;
    // 1: a step resets the calculated values before it reads them.
    int valuesReset = 1;
};
