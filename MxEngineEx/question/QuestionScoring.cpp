// Question scores and the M/A/I, dT and IE verdicts.
#include "MxEngineEx/question/QuestionScoring.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "platform/base/Text.h"

namespace {

// The attribute makes the compiler check the arguments against the format, counting the format as
// parameter 2 and the values from 3. Text passed for %s has to be narrow, because the formatted
// result is widened from UTF-8 afterwards.
void Append(std::wstring& report, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::wstring& report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    report += mx::Utf8ToWide(mx::FormatCV(format, args));
    va_end(args);
}

// The values of one field of every record, "%0.2f" each, tab separated.
template <class Field> std::string Column(const std::list<QuestionScore>& list, Field field) {
    std::string column;
    for (const QuestionScore& score : list) {
        // Each formatted number has at least four characters, so the column is empty just before
        // the first value and no tab leads the line.
        if (!column.empty())
            column += '\t';
        column += mx::FormatC("%0.2f", field(score));
    }
    return column;
}

// Differences up to a tenth of the larger absolute time count as equal, the limit included.
// Control 1.0 against relevant 1.05 gives 0.05 within 0.105, "INC"; against 1.2 it gives 0.2 over
// 0.12, "DI". Two zeros are "INC".
const char* JudgeTimes(double control, double relevant) {
    const double m = std::max(std::fabs(control), std::fabs(relevant)) / 10;
    if (m >= std::fabs(relevant - control))
        return "INC";
    return control > relevant ? "NDI" : "DI";
}

struct PartValues {
    float rate = 0; // ER + IR
    bool present = false;
};

// One part of an IE pair: its first and last records' E and I.
PartValues WritePart(const CMxStatHist::tagPE_LIST& part, const char* side, std::wstring& report) {
    PartValues values;
    // A part without items writes no line and keeps rate 0, and the caller still judges the pair
    // with that 0.
    if (part.records.empty())
        return values;
    const CMxStatHist::tagPE& first = part.records.front();
    const CMxStatHist::tagPE& last = part.records.back();
    const float er = first.E - last.E;
    const float ir = last.I - first.I;
    Append(report, "\tE1=%0.3f\tE2=%0.3f\tER%s=%0.3f", first.E, last.E, side, er);
    report += L"\r\n   ";
    Append(report, "\tI1=%0.3f\tI2=%0.3f\tIR%s=%0.3f", first.I, last.I, side, ir);
    values.rate = ir + er;
    values.present = true;
    return values;
}

} // namespace

QuestionType TypeOfCode(int code) {
    const long magnitude = std::labs(static_cast<long>(code));
    // Integer division drops the number within the type: 50012 and -50012 both give 5, a CQ.
    switch (magnitude / 10000) {
    case 4:
        return kRQ;
    case 5:
        return kCQ;
    case 6:
        return kGQ;
    case 7:
        return kEQ;
    default:
        return kOtherType;
    }
}

std::wstring QuestionCodeText(int code) {
    // Indexed by QuestionType, so the order must follow that enum. TypeOfCode does not return 4,
    // which leaves that "?" as a filler. Code 50012 becomes "12", a tab and "CQ".
    static const wchar_t* const names[kTypeCount] = {L"?", L"RQ", L"CQ", L"GQ", L"?", L"EQ"};
    const long magnitude = std::labs(static_cast<long>(code));
    return std::to_wstring(magnitude % 10000) + L"\t" + names[TypeOfCode(code)];
}

// Works in three passes: the first positive p5, its peak, and the area under it. For p5 of 0, 2,
// 5, 4 at t = 0, 1, 2, 3 the response starts at 1 and peaks at 2, so A = 5, I = 2 + 5 + 4 = 11, S
// = 5 / 1 and S1 = 5 / 2.
void ComputeQuestionScore(QuestionScore& score) {
    score.A = score.I = score.S = score.S1 = score.M = 0;
    score.sign = 0;
    if (score.samples.empty())
        return;
    const double t0 = score.samples.front().t;
    double tp = 0;
    for (const ResponseSample& sample : score.samples)
        if (sample.p5 > 0) {
            tp = sample.t;
            break;
        }
    double tmax = 0, pmax = 0, p20max = 0;
    float running = 0;
    for (const ResponseSample& sample : score.samples)
        if (sample.p5 > running) {
            running = sample.p5;
            tmax = sample.t;
            pmax = sample.p5;
            p20max = sample.p20;
        }
    double integral = 0;
    // Each interval is weighted with the p5 at its end. A single sample has no interval and leaves
    // the integral 0; std::next is valid here because an empty list has already returned.
    for (auto previous = score.samples.begin(), it = std::next(previous); it != score.samples.end();
         previous = it++)
        integral += (it->t - previous->t) * it->p5;
    double d1 = tmax - tp;
    double d2 = tmax - t0;
    // The peak may be the first positive sample or the first sample of all. A thirtieth of a
    // second then stands in for the zero distance, so the divisions below stay finite.
    if (d1 == 0)
        d1 = 1.0 / 30;
    if (d2 == 0)
        d2 = 1.0 / 30;
    score.A = pmax;
    score.I = integral;
    score.S = score.A / d1;
    score.S1 = score.A / d2;
    score.M = p20max;
}

// One mean is taken over all three types together, which keeps RQ, CQ and EQ values on a common
// scale. With durations of 10 and 20 seconds the mean is 15, so an A of 4 becomes 6 in the short
// question and 3 in the long one. When no record has samples or the mean is 0, At and It stay as
// they were.
void NormalizeByDuration(QuestionLists& lists) {
    double sum = 0;
    int count = 0;
    for (int type : {kRQ, kCQ, kEQ})
        for (const QuestionScore& score : lists[type])
            if (!score.samples.empty()) {
                // A record with a single sample adds duration 0 but still counts, which lowers the
                // mean.
                sum += std::fabs(score.samples.back().t - score.samples.front().t);
                ++count;
            }
    if (count == 0 || sum / count == 0)
        return;
    const double mean = sum / count;
    for (int type : {kRQ, kCQ, kEQ})
        for (QuestionScore& score : lists[type]) {
            if (score.samples.empty())
                continue;
            const double dt = std::fabs(score.samples.back().t - score.samples.front().t);
            // One record can have duration 0 while the mean is positive, hence the separate check.
            score.At = dt != 0 ? mean * score.A / dt : 0;
            score.It = dt != 0 ? mean * score.I / dt : 0;
        }
}

QuestionScore TypeAverage(const std::list<QuestionScore>& list) {
    QuestionScore average;
    // An empty list gives all zeros and avoids dividing by its size.
    if (list.empty())
        return average;
    for (const QuestionScore& score : list) {
        average.A += score.A;
        average.I += score.I;
        average.S += score.S;
        average.S1 += score.S1;
        average.At += score.At;
        average.It += score.It;
        average.M += score.M;
    }
    const double n = static_cast<double>(list.size());
    average.A /= n;
    average.I /= n;
    average.S /= n;
    average.S1 /= n;
    average.At /= n;
    average.It /= n;
    return average;
}

// The share is taken of the larger value: 50 against 44 gives 12 % and "DI", 50 against 46 gives 8
// % and "INC". Exactly 10 % counts as a difference, unlike the limit in JudgeTimes. If the larger
// value is 0 or below, the share is set to 0 and the result is "INC".
std::string CompareShare(double relevant, double control, bool absolute) {
    const double larger =
        absolute ? std::max(std::fabs(relevant), std::fabs(control)) : std::max(relevant, control);
    const double share = larger > 0 ? std::fabs(relevant - control) * 100 / larger : 0;
    if (share >= 10)
        return relevant > control ? "DI" : "NDI";
    return "INC";
}

std::string FormatMaxResult(QuestionLists& lists, bool opposite, VerdictTally& tally, std::wstring& report) {
    // Fills At and It in the caller's lists. The three verdicts below do not use them, but
    // RankingValue reads them from the records.
    NormalizeByDuration(lists);
    const QuestionScore r = TypeAverage(lists[kRQ]);
    const QuestionScore c = TypeAverage(lists[kCQ]);
    const std::string m = CompareShare(r.M, c.M, true);
    const std::string a = CompareShare(r.A, c.A, false);
    const std::string i = CompareShare(r.I, c.I, false);
    // Changes what is printed, both averages and single values; the verdicts above were already
    // decided on the unchanged numbers.
    auto shown = [&](double value) { return opposite ? 100 - value : value; };
    const int nr = static_cast<int>(lists[kRQ].size());
    const int nc = static_cast<int>(lists[kCQ].size());
    auto block = [&](const char* title, const char* tag, double rValue, double cValue, auto field,
                     const std::string& verdict, const char* verdictTag) {
        // The block is built in its own text so that the decimal point conversion does not touch
        // what the report already holds.
        std::wstring text;
        Append(text,
               "\r\n\r\n######################## %s\r\nRQ(%s)\t%0.2f\t%i\r\nRQ(%s) "
               "stat:\t%s\r\n\r\nCQ(%s)\t%0.2f\t%i\r\n"
               "CQ(%s) stat:\t%s\r\n\r\n",
               title, tag, rValue, nr, tag, Column(lists[kRQ], field).c_str(), tag, cValue, nc, tag,
               Column(lists[kCQ], field).c_str());
        report += LocalizeDecimalPoint(text);
        Append(report, "\r\nLD(%s)\t%s\r\n", verdictTag, verdict.c_str());
    };
    block(
        "max result", "m", r.M, c.M, [](const QuestionScore& s) { return s.M; }, m, "M");
    block(
        "average result", "a", shown(r.A), shown(c.A), [&](const QuestionScore& s) { return shown(s.A); }, a,
        "a");
    block(
        "integrated result", "i", shown(r.I), shown(c.I), [&](const QuestionScore& s) { return shown(s.I); },
        i, "i");
    // Each verdict counts separately, so this method puts three votes into the tally that
    // EvaluateIEPairs folds in.
    ++tally[m];
    ++tally[a];
    ++tally[i];
    return m;
}

std::string FormatDTResult(const std::list<AnswerLogEntry>& answers, VerdictTally& tally,
                           std::wstring& report) {
    report += L"\r\n\r\n######################## dT result\r\n";
    // A negative time means no control answer is waiting. A later CQ replaces an earlier one, an
    // RQ uses it up, and other types leave it waiting: CQ 1.0, CQ 2.0, RQ 3.0, RQ 4.0 form the
    // single pair 2.0 and 3.0, and the last RQ is skipped.
    double tc = -1;
    int pair = 1;
    double sumControl = 0, sumRelevant = 0;
    for (const AnswerLogEntry& answer : answers) {
        if (answer.type == L"CQ") {
            tc = answer.reactionTime;
        } else if (answer.type == L"RQ") {
            if (tc < 0) {
                tc = -1;
                continue;
            }
            const double tr = answer.reactionTime;
            Append(report, "Q%i:\tTc=%0.3f\tTr=%0.3f\t%s\r\n", pair, tc, tr, JudgeTimes(tc, tr));
            ++pair;
            sumControl += tc;
            sumRelevant += tr;
            tc = -1;
        }
    }
    // The summary differs from the pairs: a positive relevant sum is never "DI", as both this method and
    // IE have always judged it.
    const double m = std::max(std::fabs(sumRelevant), std::fabs(sumControl)) / 10;
    std::string verdict;
    if (m >= std::fabs(sumRelevant - sumControl))
        verdict = "INC";
    else if (sumControl > sumRelevant)
        verdict = "NDI";
    else
        verdict = sumRelevant <= 0 ? "DI" : "NDI";
    ++tally[verdict];
    Append(report, "\r\ndT result:\tsTc=%0.3f\tsTr=%0.3f\t%s\r\n", sumControl, sumRelevant, verdict.c_str());
    return verdict;
}

namespace {

// E, I and their changes over one part's first and last item, with the items' times, question numbers and
// system times.
struct PartFields {
    float E1 = 0, E2 = 0, ER = 0, I1 = 0, I2 = 0, IR = 0;
    double t1 = 0, t2 = 0;
};

// Needs an entry with at least one item, because front and back are read unchecked; both callers
// test this first. Besides returning the part it writes the numbers and system times straight into
// the record, so the order of the calls decides whose values remain.
PartFields ReadPart(const CMxStatHist::tagPE_LIST& entry, PEEvalRecord& record) {
    PartFields part;
    const CMxStatHist::tagPE& first = entry.records.front();
    const CMxStatHist::tagPE& last = entry.records.back();
    part.E1 = first.E;
    part.E2 = last.E;
    part.ER = first.E - last.E;
    part.I1 = first.I;
    part.I2 = last.I;
    part.IR = last.I - first.I;
    part.t1 = first.t;
    part.t2 = last.t;
    record.k1 = first.nq;
    record.k2 = last.nq;
    record.m1 = first.tSys;
    record.m2 = last.tSys;
    return part;
}

// The relevant part of an IE pair record; its numbers and system times replace the control part's when it
// has items.
void SetRelevantPart(PEEvalRecord& record, const CMxStatHist::tagPE_LIST& entry) {
    if (entry.records.empty())
        return;
    const PartFields part = ReadPart(entry, record);
    record.E1r = part.E1;
    record.E2r = part.E2;
    record.ERr = part.ER;
    record.I1r = part.I1;
    record.I2r = part.I2;
    record.IRr = part.IR;
    record.Rr = part.IR + part.ER;
    record.tr1 = part.t1;
    record.tr2 = part.t2;
}

std::wstring TrimTabsAndBreaks(const std::wstring& text) {
    // Characters in the middle are kept; only the ends are cut, so "\tNDI\r\n" becomes "NDI". Text
    // made up of these characters alone gives an empty string.
    const std::size_t begin = text.find_first_not_of(L"\t\r\n");
    if (begin == std::wstring::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(L"\t\r\n") - begin + 1);
}

} // namespace

void SetControlPart(PEEvalRecord& record, const CMxStatHist::tagPE_LIST& entry) {
    // Copied before the empty check, so an entry without items also clears items left from earlier
    // use.
    record.items = entry.records;
    if (entry.records.empty())
        return;
    const PartFields part = ReadPart(entry, record);
    record.E1c = part.E1;
    record.E2c = part.E2;
    record.ERc = part.ER;
    record.I1c = part.I1;
    record.I2c = part.I2;
    record.IRc = part.IR;
    record.Rc = part.IR + part.ER;
    record.tc1 = part.t1;
    record.tc2 = part.t2;
}

// Judges each pair, then the sums, then the relevant sum shifted by the tally, and returns that
// last verdict. The other methods must have tallied before this call, since their counts steer the
// shift. Its own verdict is not added to the tally.
std::string EvaluateIEPairs(const std::list<CMxStatHist::tagPE_LIST>& entries, VerdictTally& tally,
                            std::wstring& report, std::list<PEEvalRecord>* pairRecords) {
    if (entries.size() < 2)
        return {};
    report += L"\r\n\r\n######################## IE result\r\n";
    constexpr float kEqual = 0.01f;
    int pair = 1;
    float sumControl = 0, sumRelevant = 0;
    // Entries are taken as control, relevant, control, relevant. The second condition makes the
    // step of two safe and leaves out an unpaired last entry: five entries give two pairs.
    for (auto it = entries.begin(); it != entries.end() && std::next(it) != entries.end();
         std::advance(it, 2)) {
        // Marks where this pair's lines begin, so the same text can be cut out for its record
        // below.
        const std::size_t pairStart = report.size();
        Append(report, "\r\nQc%i:", pair);
        const float rc = WritePart(*it, "c", report).rate;
        Append(report, "\r\nQr%i:", pair);
        const float rr = WritePart(*std::next(it), "r", report).rate;
        sumControl += rc;
        sumRelevant += rr;
        Append(report, "\r\n\tRc=%0.3f\tRr=%0.3f\tdR=%0.3f", rc, rr, rr - rc);
        // The tolerance is a fixed 0.01 here, not a share of the values. A larger relevant value
        // means "NDI", the reverse of the direction in JudgeTimes.
        const wchar_t* pairVerdict = std::fabs(rr - rc) <= kEqual ? L"\tINC\r\n"
                                     : rr > rc                    ? L"\tNDI\r\n"
                                                                  : L"\tDI\r\n";
        report += pairVerdict;
        if (pairRecords != nullptr) {
            PEEvalRecord record;
            // The size before appending is the record's position, so numbering continues when the
            // caller passes a list that already has records.
            record.index = static_cast<int>(pairRecords->size());
            SetControlPart(record, *it);
            // SetControlPart has copied the control items; pair records do not keep them.
            record.items.clear();
            // Must follow SetControlPart, whose question numbers and system times it replaces when
            // the relevant part has items.
            SetRelevantPart(record, *std::next(it));
            record.verdict = TrimTabsAndBreaks(pairVerdict);
            record.text = report.substr(pairStart);
            pairRecords->push_back(std::move(record));
        }
        ++pair;
    }
    Append(report, "\r\nIE result:\tsRc=%0.3f\tsRr=%0.3f\tsdR=%0.3f", sumControl, sumRelevant,
           sumRelevant - sumControl);
    // "DI" needs a relevant sum that is neither above the control sum nor positive: -1 against 2
    // is "DI", 1 against 2 is "NDI".
    const char* ie = std::fabs(sumRelevant - sumControl) <= kEqual ? "INC"
                     : sumRelevant > sumControl                    ? "NDI"
                     : sumRelevant > 0                             ? "NDI"
                                                                   : "DI";
    Append(report, "\t%s\r\n\r\n", ie);

    // Indexing the map adds a missing verdict with count 0, which is why the tally cannot be
    // const.
    const int nNDI = tally["NDI"];
    const int nDI = tally["DI"];
    // The absolute value makes the direction depend on the counts alone: more "NDI" raises the
    // sum, more "DI" lowers it, by a tenth of its size per vote. A sum of -2 with one "NDI" and
    // three "DI" becomes -2 + 0.1 * 2 * (1 - 3) = -2.4; against a control sum of -2.2 that ends as
    // "DI".
    const float folded = sumRelevant + 0.1f * std::fabs(sumRelevant) * static_cast<float>(nNDI - nDI);
    std::string verdict;
    std::string reason;
    // The order matters: near equality is tested first, so a positive sum within 0.01 of the
    // control sum is still "INC". The comparison with the control sum is reached just for sums of
    // 0 or below.
    if (std::fabs(folded - sumControl) <= kEqual) {
        verdict = "INC";
        reason = mx::FormatC("\t( |sdR'| < %0.4f )", static_cast<double>(kEqual));
    } else if (folded > 0) {
        verdict = "NDI";
        reason = "\t(sRr' > 0)";
    } else if (folded > sumControl) {
        verdict = "NDI";
        reason = "\t(sRc < sRr')";
    } else {
        verdict = "DI";
        reason = "\t(sRc > sRr')";
    }
    Append(report, "sRr'= %0.3f + 0.1 * |%0.3f| * ( %d - %d ) = %0.3f\tDI=%d\tNDI=%d%s\r\n", sumRelevant,
           sumRelevant, nNDI, nDI, folded, nDI, nNDI, reason.c_str());
    Append(report, "IE final:\tsRc=%0.3f\tsRr'=%0.3f\tsdR'=%0.3f\r\n", sumControl, folded,
           folded - sumControl);
    return verdict;
}
