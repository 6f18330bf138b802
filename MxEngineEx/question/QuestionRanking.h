// The ranking of a question test's EQ list by the seven numbers of each question, and the listing of the
// IE pair records, as the ranking text ("QTE") carries them.
#pragma once

#include <list>
#include <string>

#include "MxEngineEx/question/QuestionScoring.h"

// The seven methods in their column order.
inline constexpr const wchar_t* kRankingMethods[] = {L"A", L"I", L"S", L"S1", L"At", L"It", L"M"};

// The number of a record that method (its column) ranks by.
double RankingValue(const QuestionScore& score, std::size_t method);

// The ranking text of the EQ list: the questions, the method columns, one row per position with the
// question each method puts there, and the final order by rank sum. Fills the records' ranking maps and
// rank sums. Each method orders the records by its number ascending, equal numbers by list position.
std::wstring RankEQRecords(std::list<QuestionScore>& eq);
// The legend of the ranking text, seven lines.
std::wstring RankingLegend();
// The IE pair records with their report lines, then the records by score, largest first.
std::wstring FormatIERecords(const std::list<PEEvalRecord>& records);
// The type name of a PE item's type code ("RQ", "CQ", "GQ", "CUR", "EQ"; empty for any other).
std::wstring PETypeName(int type);
