// The measurement's result document ("stat"): the statistics rows of the whole run and its halves, the
// histograms, the measurement and person information, the camera settings, the question evaluations and
// positions and the reference tables, each element in its fixed place.
#include <array>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "MxEngineEx/sessions/MeasureXml.h"
#include "MxEngineEx/views/CMxExStat.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace {

// Capacity of the buffer handed to the database for one text, terminator included, so at most 1023
// characters of it are used.
constexpr int kItemDataChars = 1024;
constexpr int kDocumentChars = 1024;
constexpr int kHistogramBins = 256;

struct StatRow {
    int id;
    const wchar_t* titleKey; // null: "INFO_STAT_" and the last part of the tag
    // Factor on all seven figures of the row, so 0.25 with scale 100 is written as 25. An id may
    // have two rows: 198 stands once with its own title and scale 100, and again with a derived
    // title and scale 1.
    float scale;
};

// Rows 1-49 of each statistics block; row 50 (P36) follows at the very end of the document.
const StatRow kStatRows[] = {
    {67, L"INFO_V4_FRAME_RATE_IN_FPS", 1},
    {68, L"INFO_V4_FRAME_RATE_OUTF_FPS", 1},
    {69, L"INFO_V4_FRAME_RATE_OUTR_FPS", 1},
    {307, L"INFO_STAT_P7_TEXT", 100},
    {306, L"INFO_STAT_P6_TEXT", 100},
    {198, L"INFO_STAT_F5X_TEXT", 100},
    {236, L"INFO_STAT_P19_TEXT", 100},
    {233, L"INFO_STAT_P16_TEXT", 100},
    {234, L"INFO_STAT_P17_TEXT", 100},
    {308, L"INFO_STAT_P8_TEXT", 100},
    {235, L"INFO_STAT_P18_TEXT", 100},
    {200, L"INFO_STAT_F6_TEXT", 100},
    {203, L"INFO_STAT_F9_TEXT", 100},
    {238, L"INFO_STAT_P21_TEXT", 1},
    {239, L"INFO_STAT_P22_TEXT", 1},
    {240, L"INFO_STAT_P23_TEXT", 1},
    {243, L"INFO_STAT_P26_TEXT", 1},
    {244, L"INFO_STAT_P27_TEXT", 1},
    {182, nullptr, 1},
    {183, nullptr, 1},
    {186, nullptr, 1},
    {187, nullptr, 1},
    {188, nullptr, 1},
    {189, nullptr, 1},
    {190, nullptr, 1},
    {191, nullptr, 1},
    {192, nullptr, 1},
    {195, nullptr, 1},
    {196, nullptr, 1},
    {197, nullptr, 1},
    {198, nullptr, 1},
    {199, nullptr, 1},
    {200, nullptr, 1},
    {201, nullptr, 1},
    {202, nullptr, 1},
    {203, nullptr, 1},
    {204, nullptr, 1},
    {205, nullptr, 1},
    {206, nullptr, 1},
    {207, nullptr, 1},
    {208, nullptr, 1},
    {209, nullptr, 1},
    {210, nullptr, 1},
    {211, nullptr, 1},
    {212, nullptr, 1},
    {213, nullptr, 1},
    {214, nullptr, 1},
    {246, L"INFO_STAT_29_TEXT", 100},
    {247, L"INFO_STAT_30_TEXT", 100},
};
constexpr StatRow kLastStatRow = {253, L"INFO_STAT_P36_TEXT", 1};

// Indexed by the number of the series set, so the order matters and the array needs an entry for
// each of the kSeriesSets sets.
const char* const kBlocks[] = {"M", "M1", "M2"};
const char* const kHistogramBlocks[] = {"FH", "FH1", "FH2"};
// The children of "FH_info" that only a histogram result fills, in their order.
const char* const kHistogramInfo[] = {"fpsMax", "M",  "S",  "vMin", "vMax", "xMax", "xMaxA", "err",   "lang",
                                      "N0",     "N1", "N2", "w",    "h",    "QT",   "Drop",  "smart", "ldq"};
// Entry k belongs to the variable MX_INFO_USERINFO_ID + k. Both loops over this array run to 6, so
// a new name needs a matching id and a change in both.
const char* const kUserInfo[] = {"mID", "mNAME", "mBD", "mGENDER", "mAGE", "mCOMMENTS"};

// A missing tag becomes an empty text, which is what WriteStatRow tests before it writes a row.
std::wstring Tag(int id) {
    const wchar_t* tag = CMxEngine21::Tag(id);
    return tag != nullptr ? tag : L"";
}

std::wstring TextVar(CMxExHub& hub, int id) {
    return VariantToText(hub.GetVar(id, 0, mx::VT_BSTR, 1));
}

int IntVar(CMxExHub& hub, int id) {
    return VariantToInt(hub.GetVar(id, 0, mx::VT_INT, 1));
}

// Quotes would end the texts where the report workbooks put them.
std::wstring RowTitle(const wchar_t* text, int id) {
    // No translation was found. Two variables have a built-in title; the others get an empty one,
    // and their row is still written.
    if (text == nullptr) {
        if (id == MX_VAR_STAT_RES_P29)
            return L"P29(DP)";
        if (id == MX_VAR_STAT_RES_P30)
            return L"p30(HP)";
        return L"";
    }
    std::wstring title = text;
    for (wchar_t& c : title) {
        if (c == L'\'' || c == L'"')
            c = L'?';
    }
    return title;
}

} // namespace

// Creates the fixed elements, then lets each writer fill its own. The short rows go to result and
// the full series rows to log; a caller may pass one document for both. The locks are taken inside
// the single steps, so sampling can go on between them and the parts need not show the same
// instant.
bool CMxExMeasure::BuildResultXml(pugi::xml_document& result, pugi::xml_document& log, bool decimate) {
    Busy busy(completionCount);
    pugi::xml_node stat = XmlChildOrAppend(result, "stat");
    // Created before anything is filled, so their order does not depend on the order of the
    // writers: Video_info is filled first but stands after FH_info. The code below reaches them
    // with child(), which gives a null node for a missing element, and pugixml silently drops what
    // is appended to that.
    for (const char* name : {"M", "M1", "M2", "FH", "FH1", "FH2", "FH_info", "LOGML", "IEQ", "Video_info",
                             "PE", "PulseHRA", "PulseHRF"})
        XmlChildOrAppend(stat, name);
    // 0 means every row. With decimation a step of 4 keeps rows 0, 4, 8 and so on; a turbo value
    // of 0 becomes 1, which again keeps every row.
    int step = 0;
    if (decimate) {
        step = app->Engine().GetI1(MX_VAR_FPS_TURBO);
        if (step == 0)
            step = 1;
    }
    // With one document for both, short and full rows would land in the same elements, so the
    // series writers leave out the short ones.
    const bool sameDocument = &result == &log;

    WriteVideoInfo(stat.child("Video_info"));
    app->QuestionTest().WriteQuestionStat(-1, stat);
    // Must come before the histogram loop, which looks up the "item" made here and fills its empty
    // children.
    WriteInfoItem(stat.child("FH_info"));
    for (int block = 0; block < kSeriesSets; ++block) {
        for (const StatRow& row : kStatRows)
            WriteStatRow(block, stat.child(kBlocks[block]), row.id, row.titleKey, row.scale);
    }
    for (int window = 0; window < 3; ++window) {
        CMxStatHist::tagHIST_RESULT histogram{};
        // Without a histogram the block stays empty, and for window 0 the histogram children of
        // "FH_info" stay empty too.
        if (app->Stat().adapters[window].GetHistR(0, 0, &histogram) <= 0)
            continue;
        if (window == 0)
            WriteHistogramInfo(stat.child("FH_info").child("item"), histogram);
        pugi::xml_node block = stat.child(kHistogramBlocks[window]);
        for (int bin = 0; bin < kHistogramBins; ++bin) {
            pugi::xml_node item = block.append_child("item");
            AppendNumber(item, "h", histogram.raw[bin]);
            AppendNumber(item, "ha", histogram.aligned[bin]);
        }
    }
    WriteBlockSeries(result, log, step, sameDocument);
    {
        // The record is rebuilt under this lock, so holding it across the three tables keeps them
        // from one build. The scope ends before the sample series are written, which can take
        // long.
        std::lock_guard lock(measureLock_);
        wholeRef.WriteReferenceTable(XmlChildOrAppend(stat, "htRef"));
        wholeRef.WriteCorrelationTable(XmlChildOrAppend(stat, "htCor"));
        wholeRef.WriteVerdictTable(XmlChildOrAppend(stat, "htStat"));
    }
    WriteSampleSeries(result, log, step, sameDocument);
    // Rebuilds the positions that WriteQuestionPositions reads on the next line.
    app->QuestionTest().BuildQuestionPositions();
    WriteQuestionPositions(XmlChildOrAppend(stat, "logPV"));
    WriteEvaluations(stat.child("IEQ"));
    // Comes after the whole measurement's tables, so in the shared "htCor" and "htRef" elements
    // the questions' rows follow those of the whole run.
    WriteQuestionRefs(result);
    // Written last in time, but the blocks already exist, so each row lands inside its own block
    // behind the rows of the first loop.
    for (int block = 0; block < kSeriesSets; ++block)
        WriteStatRow(block, stat.child(kBlocks[block]), kLastStatRow.id, kLastStatRow.titleKey,
                     kLastStatRow.scale);
    return true;
}

// Returns false and writes nothing when the id has no tag. BuildResultXml ignores the result, so
// such a row is simply absent.
bool CMxExMeasure::WriteStatRow(int block, pugi::xml_node element, int id, const wchar_t* titleKey,
                                float scale) {
    const std::wstring tag = Tag(id);
    if (tag.empty())
        return false;
    std::wstring key = titleKey != nullptr ? titleKey : L"";
    if (titleKey == nullptr) {
        // Derives the title key from the last part of the tag: a tag ending in "_F1" gives
        // "INFO_STAT_F1". A tag without an underscore is used whole.
        const std::size_t underscore = tag.rfind(L'_');
        key = L"INFO_STAT_" + (underscore == std::wstring::npos ? tag : tag.substr(underscore + 1));
    }
    // Loaded once, so the null test and the call use the same pointer even if the language is
    // exchanged meanwhile.
    CMxEngineExNS::CMxEngineExLangInterface* language = app->lang.load();
    const wchar_t* text = language != nullptr ? language->Get(key.c_str(), nullptr) : nullptr;

    pugi::xml_node item = element.append_child("item");
    AppendText(item, "title", RowTitle(text, id));
    const char* const kFigures[] = {"M", "S", "Mx", "BMin", "CMin", "BMax", "CMax"};
    for (int k = 0; k < 7; ++k) {
        // The figure ids are consecutive from MX_INFO_M_M on, so the order of kFigures must follow
        // the order of those ids.
        const float value = GetValue(MX_INFO_M_M + k, id, block) * scale;
        AppendNumber(item, kFigures[k], value);
    }
    AppendText(item, "id", tag);
    return true;
}

// Splits the saved camera flags into lines and each line at its tabs: "Gain", "5" and "auto"
// become the name, value and flag of one item.
void CMxExMeasure::WriteVideoInfo(pugi::xml_node element) {
    std::wstring flags;
    {
        // Copied under the lock, so the parsing and the XML work below run without it.
        std::lock_guard lock(measureLock_);
        flags = savedCameraFlags_;
    }
    std::size_t begin = 0;
    // The comparison includes the end position, so a last line without a line break is read too.
    // An empty text or a trailing break yields one empty line, which has a single field and makes
    // no item.
    while (begin <= flags.size()) {
        std::size_t end = flags.find(L'\n', begin);
        if (end == std::wstring::npos)
            end = flags.size();
        const std::wstring line = flags.substr(begin, end - begin);
        std::vector<std::wstring> fields;
        for (std::size_t at = 0;;) {
            const std::size_t tab = line.find(L'\t', at);
            // Empty fields are kept, so a line with an empty value still has its flag in the third
            // place.
            fields.push_back(line.substr(at, tab == std::wstring::npos ? std::wstring::npos : tab - at));
            if (tab == std::wstring::npos)
                break;
            at = tab + 1;
        }
        // A line needs a name and a value. A missing flag is written empty, and fields after the
        // third are ignored.
        if (fields.size() >= 2) {
            pugi::xml_node item = element.append_child("item");
            AppendText(item, "name", fields[0]);
            AppendText(item, "value", fields[1]);
            AppendText(item, "flag", fields.size() >= 3 ? fields[2] : std::wstring());
        }
        begin = end + 1;
    }
}

void CMxExMeasure::WriteInfoItem(pugi::xml_node element) {
    CMxExHub& var = *app;
    pugi::xml_node item = element.append_child("item");
    const DateTime now = LocalNow();
    AppendText(item, "dt",
               mx::FormatC("%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                           now.minute, now.second));
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    // Child name and database key differ for the last pair: "comment" is read from "comments".
    for (const auto& [child, key] : {std::pair{"name", L"name"}, {"bd", L"bd"}, {"comment", L"comments"}}) {
        wchar_t text[kItemDataChars] = {};
        // Without a database, or when the read fails, the text is emptied, so nothing half-written
        // reaches the document.
        if (db == nullptr || !db->GetItemData(key, text, kItemDataChars))
            text[0] = L'\0';
        // Ends the text even if the database filled the whole buffer, since the wstring below is
        // built up to the terminator.
        text[kItemDataChars - 1] = L'\0';
        AppendText(item, child, std::wstring(text));
    }
    // Empty placeholders that fix the place of these children before "mID" and "doc".
    // WriteHistogramInfo finds them by name, so a name must be the same in both places.
    for (const char* name : kHistogramInfo)
        item.append_child(name);
    for (int k = 0; k < 6; ++k)
        AppendText(item, kUserInfo[k], TextVar(var, MX_INFO_USERINFO_ID + k));
    std::wstring document = app->CurrentDocument();
    if (document.size() > kDocumentChars - 1)
        document.resize(kDocumentChars - 1);
    AppendText(item, "doc", document);
    AppendText(item, "version", TextVar(var, MX_VAR_APP_VER));
    AppendInteger(item, "turbo", IntVar(var, MX_VAR_FPS_TURBO));
}

// Fills children that WriteInfoItem made and appends none itself. BuildResultXml calls it for
// window 0 only.
void CMxExMeasure::WriteHistogramInfo(pugi::xml_node item, const CMxStatHist::tagHIST_RESULT& histogram) {
    CMxExHub& var = *app;
    CMxEngine21& engine = app->Engine();
    SetNumber(item.child("fpsMax"), histogram.mFPS);
    SetNumber(item.child("M"), histogram.M);
    SetNumber(item.child("S"), histogram.S);
    SetNumber(item.child("vMin"), histogram.vMin);
    SetNumber(item.child("vMax"), histogram.vMax);
    SetInteger(item.child("xMax"), histogram.xMax);
    SetInteger(item.child("xMaxA"), histogram.xMaxA);
    // The error is what the test quality lacks to 100: a quality of 97.5 gives 2.5.
    SetNumber(item.child("err"),
              100.0f - VariantToFloat(var.GetVar(MX_INFO_CHQ_TEST_QUALITY, 0, mx::VT_R4, 1)));
    CMxEngineExNS::CMxEngineExLangInterface* language = app->lang.load();
    const wchar_t* code = language != nullptr ? language->Get(L"lang", nullptr) : nullptr;
    // "zq" stands in when there is no language interface, or when its code is null or empty.
    SetText(item.child("lang"), code != nullptr && *code != L'\0' ? std::wstring(code) : std::wstring(L"zq"));
    SetInteger(item.child("N0"), IntVar(var, MX_VAR_N0));
    SetInteger(item.child("N1"), IntVar(var, MX_VAR_N1));
    SetInteger(item.child("N2"), IntVar(var, MX_VAR_N2));
    int width = 0;
    int height = 0;
    engine.GetI(MX_VAR_SIZE, width, height);
    SetInteger(item.child("w"), width);
    SetInteger(item.child("h"), height);
    SetInteger(item.child("QT"), IntVar(var, MX_INFO_QTEST));
    SetInteger(item.child("Drop"), IntVar(var, MX_VAR_NDROP));
    const int smart = IntVar(var, MX_INFO_SMART_MEASURE);
    SetText(item.child("smart"), std::string(smart == 1 ? "min" : smart == 2 ? "max" : "off"));
    const std::wstring path = app->QuestionTest().QuestionFilePath();
    // Keeps only the file name, whichever slash the path uses: "a\b/c.txt" gives "c.txt". A path
    // without a slash is kept whole.
    const std::size_t slash = path.find_last_of(L"\\/");
    SetText(item.child("ldq"), slash == std::wstring::npos ? path : path.substr(slash + 1));
    for (int k = 0; k < 6; ++k)
        SetText(item.child(kUserInfo[k]), TextVar(var, MX_INFO_USERINFO_ID + k));
    std::wstring document = app->CurrentDocument();
    if (document.size() > kDocumentChars - 1)
        document.resize(kDocumentChars - 1);
    SetText(item.child("doc"), document);
}

// One item per question, in the order of the position table. The names become element names, so
// they must be valid in XML; the question's key is not written separately.
void CMxExMeasure::WriteQuestionPositions(pugi::xml_node element) {
    for (const auto& [question, named] : app->QuestionTest().QuestionPositions()) {
        pugi::xml_node item = element.append_child("item");
        for (const auto& [name, value] : named)
            AppendNumber(item, name.c_str(), value);
    }
}

void CMxExMeasure::WriteEvaluations(pugi::xml_node element) {
    int number = 0;
    for (const CMxExLDEvaluation& entry : app->QuestionTest().Evaluations()) {
        pugi::xml_node item = element.append_child("item");
        // Numbers the evaluations from 1 in list order; this is not a question number taken from
        // the entry.
        AppendInteger(item, "n", ++number);
        AppendText(item, "qt", entry.question);
        AppendNumber(item, "eE1", entry.E1);
        AppendNumber(item, "eE2", entry.E2);
        AppendNumber(item, "eERe", entry.ERe);
        AppendNumber(item, "eI1", entry.I1);
        AppendNumber(item, "eI2", entry.I2);
        AppendNumber(item, "eIRe", entry.IRe);
        AppendNumber(item, "eRe", entry.Re);
        AppendNumber(item, "tG1", entry.G1);
        AppendNumber(item, "tG2", entry.G2);
        AppendNumber(item, "tR1", entry.R1);
        AppendNumber(item, "tR2", entry.R2);
        AppendNumber(item, "tSys1", entry.Sys1);
        AppendNumber(item, "tSys2", entry.Sys2);
    }
}

// Adds the tables of every question's record, in ascending question order. All questions share the
// same three elements, one after the other.
void CMxExMeasure::WriteQuestionRefs(pugi::xml_document& document) {
    std::map<int, std::shared_ptr<CMxExMeasureRef>> references;
    {
        // Only the map is copied under the lock. The shared pointers keep the records alive while
        // their tables are written without it, even if the measurement drops them meanwhile.
        std::lock_guard lock(measureLock_);
        references = questionRefs_;
    }
    pugi::xml_node stat = XmlChildOrAppend(document, "stat");
    for (const auto& [question, reference] : references) {
        reference->WriteCorrelationTable(XmlChildOrAppend(stat, "htCor"));
        reference->WriteReferenceTable(XmlChildOrAppend(stat, "htRef"));
        reference->WriteValueTable(XmlChildOrAppend(stat, "htVar"));
    }
}
