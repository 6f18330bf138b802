// A crafted measurement result XML with inputs worked out by hand, for the feature tests and the evaluator's
// XML forms.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace mxai::test {

inline std::string Row(std::initializer_list<const char*> cells) {
    std::string row = "<row>";
    for (const char* cell : cells) {
        row += std::string("<cell>") + cell + "</cell>";
    }
    return row + "</row>";
}

struct ResultXmlShape {
    int ftRowsWithB = 9;     // FT rows (i, 10 i) for i = 1 .. this
    int ftRowsWithOnlyA = 0; // then rows (i) with a first cell alone
    int fhCells = 5;         // cells of the FH_info row; 0 leaves FH_info out
    bool log = true;
};

// "M": rows 2 to 4 are filler; row 5 (the fourth child) holds 120, 45, 7; rows r = 6 .. 14 hold r, "r,5",
// 10 r in columns B, C, D; rows 22 and 23 hold 51, 102, "25,5" and 255, "high".
// "log": six rows whose series over indices 3 .. 5 are F (1, 2, 3), G (3, 2, 1), H (1, -4, 3), I (0.5,
// 0, 2.5) and, from C rising by 0, 0, 1, 2, 3 against a flat D, the difference series (1, 2, 3); C's first
// three values are equal, so the window series are constant. Column J copies F and is not read.
inline std::string ResultXml(const ResultXmlShape& shape = {}) {
    std::string m = "<M>" + Row({"name", "b", "c", "d"}) + Row({"x"}) + Row({}) + Row({"120", "45", "7"});
    const char* const commaCells[] = {"6,5", "7,5", "8,5", "9,5", "10,5", "11,5", "12,5", "13,5", "14,5"};
    for (int r = 6; r <= 14; ++r) {
        const std::string b = std::to_string(r);
        const std::string d = std::to_string(10 * r);
        m += Row({"row", b.c_str(), commaCells[r - 6], d.c_str()});
    }
    for (int r = 15; r <= 21; ++r) {
        m += Row({"filler", "999", "999", "999"});
    }
    m += Row({"a", "51", "102", "25,5"}) + Row({"b", "255", "high"}) + Row({"after", "1", "1", "1"}) + "</M>";

    std::string ft = "<FT>";
    int i = 1;
    for (; i <= shape.ftRowsWithB; ++i) {
        const std::string a = std::to_string(i);
        const std::string b = i == 3 ? std::string("30,0") : std::to_string(10 * i);
        ft += Row({a.c_str(), b.c_str()});
    }
    for (int k = 0; k < shape.ftRowsWithOnlyA; ++k, ++i) {
        ft += Row({std::to_string(i).c_str()});
    }
    ft += "</FT>";

    std::string fh;
    if (shape.fhCells > 0) {
        fh = "<FH_info><row>";
        for (int c = 0; c < shape.fhCells; ++c) {
            fh += "<cell>1</cell>";
        }
        fh += "</row></FH_info>";
    }

    std::string log;
    if (shape.log) {
        //                A    B    C    D    E    F    G    H    I      J
        log = "<log>" + Row({"0", "t", "0", "0", "e", "5", "0", "7", "9", "5"}) +
              Row({"1", "t", "0", "0", "e", "-2", "0", "7", "9", "-2"}) +
              Row({"2", "t", "0", "0", "e", "9", "0", "7", "9", "9"}) +
              Row({"3", "t", "1", "0", "e", "1", "3", "1", "0,5", "1"}) +
              Row({"4", "t", "3", "0", "e", "2", "2", "-4", "0", "2"}) +
              Row({"5", "t", "6", "0", "e", "3", "1", "3", "2,5", "3"}) + "</log>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stat>" + m + ft + fh + log + "</stat>";
}

// The inputs of ResultXml() with its default shape.
inline std::vector<double> ResultXmlFeatures() {
    std::vector<double> f = {0.45, 0.07, 0.0};
    for (int r = 6; r <= 14; ++r) {
        f.push_back(r / 100.0);
        f.push_back((r + 0.5) / 100.0);
        f.push_back(10.0 * r / 100.0);
    }
    f.insert(f.end(), {51.0 / 255.0, 102.0 / 255.0, 25.5 / 255.0, 1.0, 0.0, 0.0});
    // FT: A = 1 .. 9 and B = 10 .. 90; P = (10 - 1) / 2 = 4 splits them into rows 2 .. 5 and 6 .. 10:
    // ((70 - 25) - (7 - 2.5) + 1) / 2.
    f.insert(f.end(), {50.0, 5.0, 20.75});
    // Pairs above 0.4, each counted both ways: F-G, F-diff, G-diff (|r| = 1), F-I, G-I, I-diff (2 / sqrt 7),
    // H-I (8 / sqrt 91); H against F, G and diff gives 2 / sqrt 52 and is left out.
    f.push_back(2.0 * (3.0 + 3.0 * 2.0 / std::sqrt(7.0) + 8.0 / std::sqrt(91.0)) / 100.0);
    return f;
}

} // namespace mxai::test
