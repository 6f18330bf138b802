// The question file: an XML document whose root holds the test's options, presets of engine variables and the
// questions in the order they are asked. Reading it gives a QuestionSet; sibling files of equal element
// sequence can be mixed position by position into one test.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MxEngineEx/question/LDQuestion.h"
#include "platform/variant/Variant.h"

// The group map's key of the closing questions of the group phase ("GQ" items without text).
constexpr std::uint64_t kClosingGroupKey = ~std::uint64_t{0};

// What one load of a question file gives.
struct QuestionSet {
    std::list<LDQuestion> questions; // the plain questions, in file order
    std::map<std::uint64_t, std::vector<LDQuestion>> groups;
    std::string fileFlags = "||";
    int answerMode = 0; // 0 automatic, 1 "AUDIO", 2 "MANUAL"
    std::wstring reportTemplate;
    std::wstring measureTemplate;
    std::map<std::string, int> yesNoDefaults;
    int scaleMin = 0;
    int scaleMax = 0;
    std::vector<std::wstring> buttonTexts;
    bool noGraphs = false;
    double summedDuration = 0; // of the plain questions
    double plannedDuration = 0;
    int plannedCount = 0;

    bool HasFileFlag(std::string_view name) const;
};

// What reading a question file needs of its surroundings.
struct QuestionFileContext {
    int smartMeasure = 0;   // how "imin"/"imax" delays are timed
    bool childCore = false; // a child core reads the options but no questions
    // The folder a relative picture or sound path is taken from ("/" at its end).
    std::wstring moduleFolder;
    // An engine variable id of a tag, 0 for none; an engine variable read as an integer; a variable write.
    std::function<int(const std::wstring& tag)> tagToId;
    std::function<int(int id)> engineInt;
    std::function<void(int id, const mx::Variant& value)> putVar;
    // The palette calibration from a colour question's picture (absolute path); true when it could be read.
    std::function<bool(const std::wstring& path)> calibrateColours;
    // The picture cache's prefetch of an existing picture (absolute path).
    std::function<void(const std::wstring& path)> prefetch;
    // The question window's generator: the "rnd2" pairs and the "rnd" N choices.
    std::mt19937* random = nullptr;
};

// The page of the main window's graph for a test of that many seconds: the next multiple of 5 above it.
double GraphPeriod(double summedDuration);

// Fills set from the document's root; false (set left empty) when the document has no root.
bool ReadQuestionDocument(const pugi::xml_document& document, QuestionFileContext& context, QuestionSet& set);

// Loads the file into document; with mix, sibling files (the name without its trailing digits, any suffix,
// the same extension) of the same signature are mixed into it position by position.
bool LoadQuestionDocument(pugi::xml_document& document, const std::wstring& path, bool mix);
// The root's name and, for every child element, ";" and its name, in upper case; empty without a root.
std::wstring DocumentSignature(const pugi::xml_document& document);
// The signature of the file, empty when it cannot be read.
std::wstring QuestionFileSignature(const std::wstring& path);

// The key of a group text: "7" gives 7, "7.3" and "7.3.2" give 7003.
std::uint64_t GroupKey(std::wstring_view text);

// A stored path ("\" separated) made absolute: one that begins with "\" or "/" or holds ":" is kept, any
// other gets the folder in front.
std::wstring AbsoluteQuestionPath(const std::wstring& path, const std::wstring& folder);
// Whether the stored path names an existing file.
bool QuestionFileExists(const std::wstring& path);

// The integer rule of question files: leading blanks, a sign and digits, 0 when there are none.
int ReadInteger(std::wstring_view text);
// The decimal rule: the first "," reads as "."; 0 when the text is not a number.
double ReadDecimal(std::wstring_view text);
