/*
 * Turns a finished EQ list into the ranking text and prints IE pair records next to the order of
 * their scores. RankEQRecords sorts the list once per method through RankingValue, adds up the
 * places each question takes, and writes the results back into the records it was given. The
 * records need their seven numbers filled beforehand, since nothing here computes them.
 * FormatIERecords leaves its list untouched and sorts pointers instead.
 */
#include "MxEngineEx/question/QuestionRanking.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/base/Text.h"

// The array repeats the order of kRankingMethods, so a method added or moved there must change
// here too. The index is not checked; RankEQRecords keeps it within the size of that table.
double RankingValue(const QuestionScore& score, std::size_t method) {
    const double values[] = {score.A, score.I, score.S, score.S1, score.At, score.It, score.M};
    return values[method];
}

std::wstring RankEQRecords(std::list<QuestionScore>& eq) {
    std::wstring text;
    // Pointers give the list access by position; the list itself is not changed in length or order
    // while they are used.
    std::vector<QuestionScore*> records;
    for (QuestionScore& score : eq)
        records.push_back(&score);
    for (std::size_t i = 0; i < records.size(); ++i)
        text += mx::FormatCW(L"%d\t%ls\r\n", static_cast<int>(i + 1), records[i]->questionText.c_str());
    text += L"\r\n\r\n\r\n\r\nR";
    for (const wchar_t* method : kRankingMethods)
        text += std::wstring(L"\t") + method;
    text += L"\r\n";

    // orders[m][h]: the list position of the record at position h of method m.
    std::vector<std::vector<std::size_t>> orders;
    for (std::size_t m = 0; m < std::size(kRankingMethods); ++m) {
        std::vector<std::pair<double, std::size_t>> keyed;
        for (std::size_t i = 0; i < records.size(); ++i)
            keyed.emplace_back(RankingValue(*records[i], m), i);
        // Pairs compare by value and then by position, which settles equal values. Values 3, 1, 2
        // give the order 1, 2, 0, so the rows show questions 2, 3, 1.
        std::stable_sort(keyed.begin(), keyed.end());
        std::vector<std::size_t>& order = orders.emplace_back();
        for (const auto& [value, position] : keyed)
            order.push_back(position);
    }
    std::map<int, int> sums; // question number -> rank sum
    for (std::size_t h = 0; h < records.size(); ++h) {
        text += std::to_wstring(h + 1);
        for (std::size_t m = 0; m < orders.size(); ++m) {
            const int number = static_cast<int>(orders[m][h] + 1);
            text += L"\t" + std::to_wstring(number);
            // The row number is the place: a question first in all seven methods sums to 7, one
            // third in all to 21.
            sums[number] += static_cast<int>(h + 1);
            records[h]->ranks[kRankingMethods[m]] = number;
        }
        text += L"\r\n";
    }

    // With the sum as the first member, the plain pair comparison already gives the final order.
    std::vector<std::pair<int, int>> final; // (sum, number): the smaller sum first, then the smaller number
    for (const auto& [number, sum] : sums)
        final.emplace_back(sum, number);
    std::sort(final.begin(), final.end());
    std::wstring joined;
    for (const auto& [sum, number] : final)
        joined += mx::FormatCW(joined.empty() ? L"%d (%d)" : L", %d (%d)", number, sum);
    text += L"\r\n\r\nR: " + joined + L"\r\n\r\n";

    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto found = sums.find(static_cast<int>(i + 1));
        records[i]->rankSum = found != sums.end() ? found->second : 0;
    }
    return text;
}

std::wstring RankingLegend() {
    // "I:  ? P5" as the reports have always printed it.
    return L"A:  P5 [ t' = t(max(P5)) ]\r\n"
           L"M:  P20 [ t' = t(max(P5)) ]\r\n"
           L"I:  ? P5\r\n"
           L"S:  A/( t(max(P5))-t(P5>0) )\r\n"
           L"S1: A/t(max(P5))\r\n"
           L"At: A/dt\r\n"
           L"It: I/dt\r\n";
}

std::wstring FormatIERecords(const std::list<PEEvalRecord>& records) {
    std::wstring text = L"\r\n\r\n\r\n\r\n";
    for (const PEEvalRecord& record : records)
        text += mx::FormatCW(L"\r\n\r\n############## %i\r\n", record.index + 1) + record.text;
    std::vector<const PEEvalRecord*> sorted;
    for (const PEEvalRecord& record : records)
        sorted.push_back(&record);
    // Records with equal scores stay in list order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PEEvalRecord* a, const PEEvalRecord* b) { return a->score > b->score; });
    std::wstring scores;
    for (const PEEvalRecord* record : sorted)
        scores += mx::FormatCW(L"%i (%0.3f)\t", record->index + 1, static_cast<double>(record->score));
    if (!scores.empty())
        scores.pop_back();
    return text + L"\n\n" + scores + L"\r\n";
}

std::wstring PETypeName(int type) {
    switch (type) {
    case 1:
        return L"RQ";
    case 2:
        return L"CQ";
    case 3:
        return L"GQ";
    case 4:
        return L"CUR";
    case 5:
        return L"EQ";
    default:
        return {};
    }
}
