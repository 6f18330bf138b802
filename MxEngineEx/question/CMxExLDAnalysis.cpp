// What a question test leaves besides its verdict: the evaluation records of the statistics histogram's PE
// entries, the pair ranking of the main phase, the positions of the questions in the measurement's samples,
// the statistics blocks of the measurement result, the auto markers and the MI data document.
#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/question/QuestionFile.h"
#include "MxEngineEx/question/QuestionRanking.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "MxEngineEx/sessions/MeasureXml.h"
#include "MxEngineEx/views/CMxExStat.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Size of the buffer SetAutoMarkers reads a stored entry into, terminating null included. The
// longest text that fits is therefore 2047 characters, and the length warning starts at 2048.
constexpr int kStoredValueChars = 2048;

void LogDropped(const std::wstring& text) {
    mx::ReportEvent("MxEngineEx", mx::EventType::Warning, mx::WideToUtf8(text));
}

// Reuses an existing child of that name, so asking twice for the same table does not give the
// document two of them.
pugi::xml_node ChildOrAppend(pugi::xml_node node, const char* name) {
    pugi::xml_node child = node.child(name);
    return child ? child : node.append_child(name);
}

// Fills a row of both the IE and the IEA table, which therefore share their columns. The caller
// counts n from 1 within each table.
void AppendEvaluationRow(pugi::xml_node table, int n, const PEEvalRecord& r) {
    pugi::xml_node item = table.append_child("item");
    AppendInteger(item, "n", n);
    AppendNumber(item, "cE1", r.E1c);
    AppendNumber(item, "cE2", r.E2c);
    AppendNumber(item, "cERc", r.ERc);
    AppendNumber(item, "cI1", r.I1c);
    AppendNumber(item, "cI2", r.I2c);
    AppendNumber(item, "cIRc", r.IRc);
    AppendNumber(item, "rE1", r.E1r);
    AppendNumber(item, "rE2", r.E2r);
    AppendNumber(item, "rERr", r.ERr);
    AppendNumber(item, "rI1", r.I1r);
    AppendNumber(item, "rI2", r.I2r);
    AppendNumber(item, "rIRr", r.IRr);
    AppendNumber(item, "Rc", r.Rc);
    AppendNumber(item, "Rr", r.Rr);
    AppendNumber(item, "dR", r.score);
    AppendText(item, "res", r.verdict);
}

// The IEQ and IEV tables share these columns. IEQ writes them once per record, while IEV repeats
// them for every item of the record.
void AppendEntryValues(pugi::xml_node item, const PEEvalRecord& r) {
    AppendNumber(item, "eE1", r.E1c);
    AppendNumber(item, "eE2", r.E2c);
    AppendNumber(item, "eERe", r.ERc);
    AppendNumber(item, "eI1", r.I1c);
    AppendNumber(item, "eI2", r.I2c);
    AppendNumber(item, "eIRe", r.IRc);
    AppendNumber(item, "eRe", r.Rc);
}

// |ERc| x 2 x IRc / sqrt(ERc^2 + IRc^2) + IRc; 0 for a record without change, where the formula has no value.
double PeakShare(const PEEvalRecord& r) {
    // The sign of ERc is dropped and that of IRc kept. With ERc = -3 and IRc = 4 the length is 5
    // and the result 3 x 2 x 4 / 5 + 4 = 8.8; with IRc = -4 it is -8.8.
    const double e = r.ERc;
    const double i = r.IRc;
    const double length = std::sqrt(e * e + i * i);
    return length == 0 ? 0.0 : std::fabs(e) * 2 * i / length + i;
}

// -1 for no answer, the sign for "YES", minus the sign for any other answer.
int SignedAnswerText(const std::wstring& answer, int sign) {
    // An empty answer gives 0, as does a sign of 0. WriteAnswerPairs takes 0 to mean that the
    // answer cannot be compared.
    if (answer.empty())
        return 0;
    return answer == L"YES" ? sign : -sign;
}

// "%i:%i;" per entry, minutes and seconds of the rounded time, without the trailing ";".
std::wstring FormatAutoMarkerList(const std::list<double>& times) {
    std::wstring text;
    for (double time : times) {
        // Rounding comes before the split, so 59.6 becomes 60 and is written as "1:0", never as
        // "0:60". The seconds are not padded: 125.4 gives "2:5". Fractions of a second are lost in
        // the stored text.
        const long long seconds = std::llround(time);
        text += mx::FormatCW(L"%lld:%lld;", seconds / 60, seconds % 60);
    }
    while (!text.empty() && text.back() == L';')
        text.pop_back();
    return text;
}

// Reads the text FormatAutoMarkerList writes: "2:5;1:30" gives 125 and 90 seconds. A single number
// counts as plain seconds, so "90" gives 90 as well. Empty entries are passed over silently, and
// an entry with three or more fields is logged and left out while the rest are kept.
std::list<double> ParseAutoMarkerList(const std::wstring& text) {
    std::list<double> times;
    if (text.empty())
        return times;
    std::wstringstream pieces(text + L";");
    std::wstring piece;
    while (std::getline(pieces, piece, L';')) {
        std::vector<std::wstring> parts;
        std::wstringstream fields(piece);
        std::wstring field;
        while (std::getline(fields, field, L':'))
            parts.push_back(field);
        if (parts.size() == 2)
            times.push_back(ReadInteger(parts[0]) * 60.0 + ReadInteger(parts[1]));
        else if (parts.size() == 1)
            times.push_back(ReadInteger(parts[0]));
        else if (!piece.empty())
            LogDropped(L"auto markers: the entry \"" + piece + L"\" is not minutes:seconds; left out");
    }
    return times;
}

} // namespace

// Walks the log once and remembers only the latest control answer. That answer is not used up by a
// pairing: in the order CQ, RQ, RQ both relevant answers are compared with the same control. The
// list must therefore be in the order the answers were given.
void WriteAnswerPairs(pugi::xml_node table, const std::list<AnswerLogEntry>& answers) {
    // A negative time means that no control answer has been seen yet.
    double tc = -1;
    std::wstring controlAnswer;
    int controlSign = 0;
    int n = 0;
    for (const AnswerLogEntry& entry : answers) {
        if (entry.type == L"CQ") {
            tc = entry.reactionTime;
            controlAnswer = entry.answer;
            controlSign = entry.sign;
            continue;
        }
        // Relevant answers before the first control answer have no partner and get no row. They do
        // not use up a row number either, because n is raised only when a row is written.
        if (entry.type != L"RQ" || tc < 0)
            continue;
        const double tr = entry.reactionTime;
        const char* verdict = "DI";
        int xR = 1;
        // The times count as equal when they differ by at most a tenth of the larger one. With tc
        // = 2.0, a tr of 2.15 differs by 0.15 against a limit of 0.215 and gives INC; a tr of 3.0
        // differs by 1.0 against 0.3 and gives DI. With tc = 3.0 and tr = 2.0 the result is NDI.
        if (std::max(std::fabs(tc), std::fabs(tr)) / 10 >= std::fabs(tr - tc)) {
            verdict = "INC";
            xR = 0;
        } else if (tc > tr) {
            verdict = "NDI";
            xR = -1;
        }
        const int ic = SignedAnswerText(controlAnswer, controlSign);
        const int ir = SignedAnswerText(entry.answer, entry.sign);
        // 50 stands for two usable answers of opposite signed value, for instance "YES" with sign
        // 1 and "YES" with sign -1. The test for a missing answer comes first, since otherwise a
        // pair with only one usable answer would keep the 50.
        int both = 50;
        if (controlAnswer.empty() || entry.answer.empty() || ic == 0 || ir == 0)
            both = 0;
        else if (ic > 0 && ir > 0)
            both = 100;
        else if (ic < 0 && ir < 0)
            both = 0;
        pugi::xml_node item = table.append_child("item");
        AppendInteger(item, "n", ++n);
        AppendNumber(item, "tC", tc);
        AppendNumber(item, "tR", tr);
        AppendNumber(item, "dT", tr - tc);
        AppendText(item, "R", verdict);
        AppendInteger(item, "xR", xR);
        AppendText(item, "cAns", controlAnswer);
        AppendText(item, "rAns", entry.answer);
        AppendInteger(item, "tAns", both);
        AppendInteger(item, "icAns", ic);
        AppendInteger(item, "irAns", ir);
    }
}

void WriteColourTable(pugi::xml_node root, const CMxExColourAnswers& colours) {
    if (colours.entered < 8)
        return;
    // The qN column depends only on the place in the palette, not on the answers: the first colour
    // carries 7 and the fourth carries 1.
    static constexpr int kOrder[8] = {7, 5, 3, 1, 2, 4, 6, 8};
    pugi::xml_node table = root.append_child("CLR");
    for (std::size_t i = 0; i < 8; ++i) {
        pugi::xml_node item = table.append_child("item");
        AppendInteger(item, "n", static_cast<long long>(i + 1));
        AppendInteger(item, "cR", colours.palette[i][0]);
        AppendInteger(item, "cG", colours.palette[i][1]);
        AppendInteger(item, "cB", colours.palette[i][2]);
        AppendInteger(item, "qN", kOrder[i]);
        // q1 and q2 are the places in the first and the second row; a colour that was not chosen
        // is written as -1.
        AppendInteger(item, "q1", colours.answers[i]);
        AppendInteger(item, "q2", colours.answers[8 + i]);
    }
}

std::string SerializeMIDocument(const pugi::xml_document& document) {
    std::ostringstream text;
    // The declaration is left out because AnalyseLdSession writes its own ahead of this text, and
    // XML allows only one.
    document.save(text, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return text.str();
}

// ---- evaluation records ----

void CMxExLD::CollectPEEvalRecords(const std::list<CMxStatHist::tagPE_LIST>& entries) {
    peEntryRecords.clear();
    for (const CMxStatHist::tagPE_LIST& entry : entries) {
        PEEvalRecord record;
        // Taken before the record is appended, so the index is the record's position in the list,
        // counted from 0.
        record.index = static_cast<int>(peEntryRecords.size());
        SetControlPart(record, entry);
        // Only the control values, the system times and the items belong to an entry record.
        record.tc1 = record.tc2 = 0;
        record.k1 = record.k2 = 0;
        peEntryRecords.push_back(std::move(record));
    }
}

// Appends without clearing, so ClearAnalysis has to empty the lists before the entries of a new
// test are added. The same values go to two places: histogramRecords, kept under the test lock,
// and evaluations_, which Evaluations() reads under mutex_ alone.
void CMxExLD::AddPEEvalRecord(const CMxStatHist::tagPE_LIST& entry) {
    PEEvalRecord record;
    record.index = static_cast<int>(histogramRecords.size());
    SetControlPart(record, entry);
    // A histogram entry has one pair of times, which fills both sides. G1 and R1 of the evaluation
    // are therefore equal, and so are G2 and R2.
    record.tr1 = record.tc1;
    record.tr2 = record.tc2;
    if (!entry.records.empty())
        record.typeName = PETypeName(entry.records.front().type);
    CMxExLDEvaluation evaluation;
    evaluation.question = record.typeName;
    evaluation.E1 = record.E1c;
    evaluation.E2 = record.E2c;
    evaluation.ERe = record.ERc;
    evaluation.I1 = record.I1c;
    evaluation.I2 = record.I2c;
    evaluation.IRe = record.IRc;
    evaluation.Re = record.Rc;
    evaluation.G1 = record.tc1;
    evaluation.G2 = record.tc2;
    evaluation.R1 = record.tr1;
    evaluation.R2 = record.tr2;
    evaluation.Sys1 = record.m1;
    evaluation.Sys2 = record.m2;
    // The record is moved away here, so the evaluation has to be filled before this point.
    histogramRecords.push_back(std::move(record));
    std::lock_guard lock(mutex_);
    evaluations_.push_back(std::move(evaluation));
}

std::wstring CMxExLD::FormatIERecords() {
    // The leading colons are needed: inside the class the plain name finds this member, which
    // takes no argument, and hides the free function.
    return ::FormatIERecords(iePairRecords);
}

void CMxExLD::ClearAnalysis() {
    // The records and the analysis flag rely on the caller holding the test lock. The three
    // containers below are also read without that lock, so they are cleared under mutex_.
    peEntryRecords.clear();
    histogramRecords.clear();
    iePairRecords.clear();
    analyse_ = false;
    std::lock_guard lock(mutex_);
    evaluations_.clear();
    positions_.clear();
    pairs_.clear();
}

CMxExColourAnswers CMxExLD::EnteredColourAnswers() {
    CMxExColourAnswers entered;
    // Held over the whole copy, so that the palette, both answer rows and the count belong to the
    // same moment.
    std::lock_guard windowLock(window.lock);
    const ColourState& colours = window.colours;
    for (std::size_t i = 0; i < entered.palette.size(); ++i) {
        // The palette holds the pixels' byte order, blue first.
        const ColourState::Colour& colour = colours.palette[i];
        entered.palette[i] = {colour[2], colour[1], colour[0]};
        entered.answers[i] = colours.table[0][i];
        entered.answers[8 + i] = colours.table[1][i];
    }
    entered.entered = colours.count;
    return entered;
}

// ---- positions and the pair ranking ----

QuestionScan CMxExLD::ScanSamples() {
    CMxExMeasure& measure = app->Measure();
    std::vector<PositionSample> copy;
    {
        // Only what the scan reads is copied, so the measurement waits the shortest time.
        std::lock_guard lock(measure.RingLock());
        copy = PositionSamples(measure.MeasurementRing());
    }
    return ScanQuestionPositions(copy);
}

// Merging leaves the entries already in the table as they are, whereas RankQuestions replaces the
// table. The scan finishes before mutex_ is taken, so the ring lock and mutex_ are not held
// together.
void CMxExLD::BuildQuestionPositions() {
    QuestionScan scan = ScanSamples();
    std::lock_guard lock(mutex_);
    positions_.merge(scan.entries);
}

std::vector<RankedTriple> CMxExLD::RankQuestions() {
    // Held to the end, because the references built below match the history by position and a
    // change in between would shift them. The locks are taken in the order window, ring, mutex_;
    // code that needs more than one of them must keep that order to avoid a deadlock.
    std::lock_guard windowLock(window.lock);
    QuestionScan scan = ScanSamples();
    CMxExMeasure& measure = app->Measure();
    std::vector<double> references;
    for (const LDQuestion& question : window.history) {
        const std::shared_ptr<CMxExMeasureRef> reference = measure.QuestionRef(question.number);
        // A question without a reference, or whose reference lacks this value, still adds a 0, so
        // that references keeps one entry per history entry.
        double value = 0;
        if (reference != nullptr) {
            const auto found = reference->values.find(MX_VAR_STAT_RES_HTCV);
            value = found != reference->values.end() ? found->second : 0.0;
        }
        references.push_back(value);
    }
    PairScoring scoring = ScoreQuestionPairs({scan.dp, window.history, measure.QuestionRefCount(), references,
                                              YesNoTable(window.set.yesNoDefaults)});
    RankBySortPairs(scoring);
    std::lock_guard lock(mutex_);
    positions_ = std::move(scan.entries);
    // A ranking whose counts disagree has no pair records: none of an earlier test's may stand in for them.
    pairs_ = std::move(scoring.pairs);
    return scoring.triples;
}

std::list<QuestionPairRecord> CMxExLD::QuestionPairs() const {
    std::lock_guard lock(mutex_);
    return pairs_;
}

// ---- statistics blocks ----

void CMxExLD::WriteQuestionStat(int index, pugi::xml_node target) {
    // A negative index calls the method again for 0, 1 and 2, so a block that is left out does not
    // stop the others.
    if (index < 0) {
        for (int i = 0; i < 3; ++i)
            WriteQuestionStat(i, target);
        return;
    }
    // Only elements and documents can take the copied block. An empty node handle has neither type
    // and is turned away here too.
    if (index > 2 || !(target.type() == pugi::node_element || target.type() == pugi::node_document))
        return;
    CMxStatHist& histogram = app->Stat().adapters[static_cast<std::size_t>(index)];
    // The buffer takes the whole text, however long: the length is asked first and asked again after the
    // write, in case the histogram gained items meanwhile.
    std::string text(static_cast<std::size_t>(std::max(WriteStatXml(histogram, nullptr, 0), 0)) + 1, '\0');
    int length = 0;
    while (true) {
        length = WriteStatXml(histogram, text.data(), static_cast<int>(text.size()));
        if (length <= 0)
            return;
        if (static_cast<std::size_t>(length) < text.size())
            break;
        text.assign(static_cast<std::size_t>(length) + 1, '\0');
    }
    // Cuts off the terminating null and any unused rest, so that the parser sees only the text.
    text.resize(static_cast<std::size_t>(length));
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size())) {
        LogDropped(mx::FormatCW(L"statistics block %d: the statistics text is not XML; left out", index + 1));
        return;
    }
    pugi::xml_node first = document.first_child();
    if (!first)
        return;
    // These are the node kinds that have a name to set; another kind is copied unchanged. Index 0
    // becomes "statX1", which keeps the three blocks apart under one target.
    if (first.type() == pugi::node_element || first.type() == pugi::node_pi ||
        first.type() == pugi::node_declaration)
        first.set_name(mx::FormatC("statX%d", index + 1).c_str());
    target.append_copy(first);
}

// ---- auto markers ----

std::wstring CMxExLD::AutoMarkerKey(const std::wstring& document) {
    // The whole path, so that videos of one name in two folders keep their own markers.
    return document.empty() ? L"*null" : mx::NormalizePath(document);
}

std::wstring CMxExLD::AutoMarkers(bool rq) {
    std::lock_guard lock(mutex_);
    return FormatAutoMarkerList(rq ? autoMarkerTimesRQ_ : autoMarkerTimesCQ_);
}

// The entry holds both lists as control/relevant. From "0:30;1:10/2:5" the control part is
// "0:30;1:10" and the relevant part "2:5". Only the part chosen by rq is replaced, and the other
// is written back as it was read.
void CMxExLD::SetAutoMarkers(bool rq, std::wstring list) {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    const std::wstring key = AutoMarkerKey(app->CurrentDocument());
    std::wstring stored(kStoredValueChars, L'\0');
    if (settings != nullptr)
        settings->GetProfileStringEx(L"AutoMarkers", key.c_str(), stored.data(), kStoredValueChars, L"");
    // Cuts the buffer at the first null; the unused characters would otherwise become part of the
    // lists.
    stored.resize(std::wcslen(stored.c_str()));
    const std::size_t slash = stored.find(L'/');
    std::wstring cq = stored.substr(0, slash);
    std::wstring relevant;
    // Without a slash the whole text is the control list and the relevant list is empty. Anything
    // after a second slash is dropped.
    if (slash != std::wstring::npos)
        relevant = stored.substr(slash + 1, stored.find(L'/', slash + 1) - slash - 1);
    (rq ? relevant : cq) = std::move(list);
    const std::wstring value = cq + L"/" + relevant;
    if (value.size() >= kStoredValueChars)
        LogDropped(L"auto markers: the lists of " + key + L" are longer than the settings keep");
    if (settings != nullptr)
        settings->WriteProfileStringEx(L"AutoMarkers", key.c_str(), value.c_str());
    // Both lists in memory are replaced, not only the changed one. Recorded times of the other
    // kind that StoreAutoMarkers has not yet saved give way to what the settings held.
    std::lock_guard lock(mutex_);
    autoMarkerTimesCQ_ = ParseAutoMarkerList(cq);
    autoMarkerTimesRQ_ = ParseAutoMarkerList(relevant);
}

void CMxExLD::StoreAutoMarkers() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    const std::wstring key = AutoMarkerKey(app->CurrentDocument());
    std::wstring value;
    {
        // The lock covers only the formatting, so other threads do not wait for the settings. Two
        // empty lists are stored as "/", which SetAutoMarkers reads back as two empty parts.
        std::lock_guard lock(mutex_);
        value = FormatAutoMarkerList(autoMarkerTimesCQ_) + L"/" + FormatAutoMarkerList(autoMarkerTimesRQ_);
    }
    settings->WriteProfileStringEx(L"AutoMarkers", key.c_str(), value.c_str());
}

// ---- the MI data ----

bool CMxExLD::AnalyseLdSession() {
    pugi::xml_document document;
    pugi::xml_node root = ChildOrAppend(document, "stat");
    pugi::xml_node tables[8];
    // The order matters, because the code below addresses the tables by index: 2 is IE, 5 is IEV,
    // 7 is YNQ. All eight are made up front and so appear even when empty, unlike IEQset and CLR.
    const char* names[8] = {"def", "stat", "IE", "IEA", "IEQ", "IEV", "YN", "YNQ"};
    for (int i = 0; i < 8; ++i)
        tables[i] = ChildOrAppend(root, names[i]);
    // A copy, so no lock is held while the document is built. pairByIndex below points into this
    // list, which must stay unchanged until the question rows are written.
    const std::list<QuestionPairRecord> pairs = QuestionPairs();
    if (!pairs.empty()) {
        pugi::xml_node set = root.append_child("IEQset");
        for (const QuestionPairRecord& p : pairs) {
            pugi::xml_node item = set.append_child("item");
            AppendInteger(item, "ng", p.index + 1);
            AppendNumber(item, "ie1", p.ie1);
            AppendNumber(item, "ie2", p.ie2);
            AppendNumber(item, "ie", p.ie);
            AppendInteger(item, "yn1", p.yn1);
            AppendInteger(item, "yn2", p.yn2);
            AppendInteger(item, "yn", p.yn);
            AppendNumber(item, "p1", p.p1);
            AppendNumber(item, "p2", p.p2);
            AppendNumber(item, "r1", p.r1);
            AppendNumber(item, "r2", p.r2);
            AppendNumber(item, "final", p.final);
            AppendNumber(item, "PN", p.PN);
            AppendNumber(item, "RN", p.RN);
        }
    }

    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    {
        pugi::xml_node item = tables[0].append_child("item");
        AppendText(item, "tag", "name");
        AppendNumber(item, "quality", testQuality_);
        CMxEngineExNS::CMxEngineExLangInterface* lang = app->lang.load();
        const wchar_t* language = lang != nullptr ? lang->Get(L"lang", nullptr) : nullptr;
        AppendText(item, "lang", std::wstring(language != nullptr ? language : L"zq"));
        wchar_t path[4096] = {};
        const bool file =
            db != nullptr && db->GetSessionFilePath(L"MI_XLS", path, static_cast<int>(std::size(path)));
        AppendInteger(item, "file", file ? 1 : 0);
        AppendText(item, "version", VariantToText(app->GetVar(MX_VAR_APP_VER, 0, mx::VT_BSTR, 1)));
    }
    int n = 0;
    for (const PEEvalRecord& record : iePairRecords)
        AppendEvaluationRow(tables[2], ++n, record);
    n = 0;
    for (const PEEvalRecord& record : histogramRecords)
        AppendEvaluationRow(tables[3], ++n, record);
    n = 0;
    for (const PEEvalRecord& record : peEntryRecords) {
        pugi::xml_node item = tables[4].append_child("item");
        AppendInteger(item, "n", ++n);
        AppendEntryValues(item, record);
        AppendNumber(item, "tSys1", record.m1);
        AppendNumber(item, "tSys2", record.m2);
    }
    n = 0;
    // The first item of the first record that has items sets the zero point for the whole table;
    // it is not reset per record. With a base of 12.5, an item at 14.0 gets t = 1.5 even in a
    // later record.
    bool haveBase = false;
    double base = 0;
    for (const PEEvalRecord& record : peEntryRecords) {
        ++n;
        for (const CMxStatHist::tagPE& pe : record.items) {
            if (!haveBase) {
                base = pe.t;
                haveBase = true;
            }
            pugi::xml_node item = tables[5].append_child("item");
            AppendInteger(item, "n", n);
            AppendEntryValues(item, record);
            AppendNumber(item, "t", pe.t - base);
            AppendInteger(item, "nq", pe.nq);
            AppendInteger(item, "type", pe.type);
            AppendNumber(item, "I", pe.I);
            AppendNumber(item, "E", pe.E);
            AppendNumber(item, "DP", pe.DP);
            AppendNumber(item, "HP", pe.HP);
            AppendNumber(item, "P", PeakShare(record));
            AppendNumber(item, "tSys", pe.tSys);
        }
    }

    std::map<int, const QuestionPairRecord*> pairByIndex;
    for (const QuestionPairRecord& p : pairs)
        pairByIndex[p.index] = &p;
    const double quality = VariantToFloat(app->GetVar(MX_INFO_CHQ_TEST_VALUE, 0, mx::VT_R4, 1));
    n = 0;
    // Not a const loop: the ranking found in the window is written back into the stored question,
    // which happens even when the document is not saved in the end.
    for (QuestionScore& q : lists[kEQ]) {
        ++n;
        LDQuestion& question = q.question;
        {
            std::lock_guard windowLock(window.lock);
            // The ranking map is keyed by the number counted from 1, while the pair records are
            // looked up with n - 1. A question without an entry keeps the ranking values it
            // already had.
            const auto ranked = window.rankingMap.find(n);
            if (ranked != window.rankingMap.end()) {
                question.rankingA = ranked->second.a;
                question.rankingB = ranked->second.b;
                question.rank = ranked->second.rank;
            }
        }
        pugi::xml_node item = tables[1].append_child("item");
        AppendInteger(item, "n", n);
        AppendText(item, "question", q.questionText);
        for (std::size_t m = 0; m < std::size(kRankingMethods); ++m) {
            const std::string name = mx::WideToUtf8(kRankingMethods[m]);
            AppendNumber(item, name.c_str(), RankingValue(q, m));
            AppendInteger(item, ("r" + name).c_str(), q.ranks[kRankingMethods[m]]);
        }
        AppendInteger(item, "rate", q.rankSum);
        AppendInteger(item, "sign", q.sign);
        AppendNumber(item, "quality", quality);
        AppendText(item, "nQuestion", q.answerValueText);
        AppendInteger(item, "rndQ", question.variantIndex + 1);
        AppendText(item, "group", question.group);
        AppendNumber(item, "rateA", question.rankingA);
        AppendNumber(item, "rateB", question.rankingB);
        AppendNumber(item, "rateV", question.rank);
        const auto pair = pairByIndex.find(n - 1);
        if (pair != pairByIndex.end()) {
            AppendNumber(item, "preIE", pair->second->baseValue);
            AppendNumber(item, "preYN", pair->second->yesNoValue);
            AppendNumber(item, "preRS", pair->second->blendedValue);
        } else {
            // Empty columns keep the row's layout the same for questions without a pair record.
            for (const char* name : {"preIE", "preYN", "preRS"})
                AppendText(item, name, "");
        }
        AppendText(item, "qt", question.shortText);
        AppendInteger(item, "nYN", question.answerValue);
        // Answer code 6 is a Yes; 7 and no answer read as "NO", the two texts the workbook knows.
        AppendText(item, "YN", question.answerCode == 6 ? "YES" : "NO");
    }

    // The table has to be completed before the next line copies it into the document.
    BuildQuestionPositions();
    WritePositionsBlock(root, QuestionPositions());
    WriteAnswerPairs(tables[6], answers);
    n = 0;
    for (const AnswerLogEntry& entry : answers) {
        pugi::xml_node item = tables[7].append_child("item");
        AppendInteger(item, "n", ++n);
        AppendNumber(item, "t", entry.reactionTime);
        AppendText(item, "tag", entry.type);
        AppendText(item, "ans", entry.answer);
        // xans is the bare answer and rans takes the question's sign into account: "NO" with sign
        // -1 gives xans -1 and rans 1. No answer gives 0 in both.
        const int xans = entry.answer.empty() ? 0 : entry.answer == L"YES" ? 1 : -1;
        AppendInteger(item, "xans", xans);
        AppendInteger(item, "rans", xans * entry.sign);
        AppendNumber(item, "tSys", entry.answerTime);
        AppendInteger(item, "nAns", entry.value);
        AppendInteger(item, "sign", entry.sign);
    }
    WriteColourTable(root, EnteredColourAnswers());

    if (!app->Measure().CanSaveResults() || db == nullptr)
        return true;
    const std::string text = SerializeMIDocument(document);
    if (text.empty())
        return true;
    static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // The declaration must go first, and the document is not written if that fails. The size is
    // one less than the array's, so its terminating null stays out of the file.
    const bool written = db->WriteFile(L"MI_XML", kDeclaration, sizeof kDeclaration - 1, true) &&
                         db->WriteFile(L"MI_XML", text.data(), static_cast<unsigned>(text.size()), true);
    if (!written)
        LogDropped(L"MI data: the session did not take the document");
    // Reached after a failed write as well, so the file does not stay open.
    db->CloseFile(L"MI_XML", true, true);
    return true;
}
