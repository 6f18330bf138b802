// The question file's reader and the mixing of sibling files.
#include "MxEngineEx/question/QuestionFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Root children that hold settings, which ReadItem therefore skips. AUDIO and MANUAL are absent
// from the list: they set the answer mode and are read as questions as well.
const char* const kReservedNames[] = {"nographs", "answers", "template", "mtemplate", "ynDef",
                                      "range",    "buttons", "setI",     "setF"};

bool IsReserved(std::string_view name) {
    return std::find(std::begin(kReservedNames), std::end(kReservedNames), name) != std::end(kReservedNames);
}

void Log(const std::wstring& text) {
    mx::ReportEvent("MxEngineEx", mx::EventType::Warning, mx::WideToUtf8(text));
}

std::wstring Wide(const char* text) {
    return mx::Utf8ToWide(text != nullptr ? text : "");
}

bool IsBlank(wchar_t c) {
    return c == L'\r' || c == L'\n' || c == L'\t' || c == L' ';
}

// A text of blanks gives an empty one; the second loop stops at begin, so the length cannot go
// below zero.
std::wstring Trim(std::wstring_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::wstring(text.substr(begin, end - begin));
}

// Gives at least one part, even for an empty text, so callers may read parts[0] untested. A
// separator at the end adds an empty last part: "1;" gives "1" and "".
std::vector<std::wstring> Split(std::wstring_view text, wchar_t separator) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.emplace_back(
            text.substr(start, at == std::wstring_view::npos ? std::wstring_view::npos : at - start));
        if (at == std::wstring_view::npos)
            return parts;
        start = at + 1;
    }
}

// The text of an element: its first text or CDATA child.
std::wstring ElementText(const pugi::xml_node& node) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return Wide(child.value());
    return {};
}

// The one generator of the process that picks text variants and mixes sibling files; loads of several cores
// may run at once.
std::mutex variantMutex;
// The generator has no lock of its own: callers hold variantMutex for as long as they draw from
// the reference.
std::mt19937& VariantGenerator() {
    static std::mt19937 generator(static_cast<std::uint32_t>(mx::GetTickCount64()));
    return generator;
}

// count must be at least 1, because count - 1 wraps around for 0; both callers come here with two
// or more choices.
std::size_t DrawIndex(std::mt19937& generator, std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

// The reading state of one load.
struct Reader {
    Reader(QuestionFileContext& c, QuestionSet& s) : context(c), set(s) {}

    QuestionFileContext& context;
    QuestionSet& set;
    // The number the next question without an "nq" attribute gets.
    int number = 1;
    // Times each text was drawn, over all questions of the load, so questions with the same list
    // of variants tend to show different ones.
    std::map<std::wstring, int> variantUses;
    std::map<int, std::vector<int>> pairChoices;            // "rnd2" by the group's first part
    std::map<std::uint64_t, std::vector<int>> oneOfChoices; // "rnd" N by GroupKey
    // Becomes true at the first question filed by its group and stays so; groupPrefix then holds
    // the first part of that question's group.
    bool groupSeen = false;
    std::wstring groupPrefix;
    // Stays false after a failed calibration, so the next colour question tries with its own
    // picture.
    bool calibrated = false;

    void ReadOptions(const pugi::xml_node& root);
    void ApplyPresets(const pugi::xml_node& root);
    void ReadItem(const pugi::xml_node& item);
    void ChooseVariant(LDQuestion& question);
    bool KeptBySelection(const LDQuestion& question);
    void Place(LDQuestion&& question);
};

// Writes the file's setI and setF elements into variables in file order, so the last preset of a
// variable wins. putVar is called without a test and must be set whenever a preset can name a
// variable.
void Reader::ApplyPresets(const pugi::xml_node& root) {
    for (pugi::xml_node item : root.children()) {
        const std::string_view name = item.name();
        const bool integer = name == "setI";
        if (!integer && name != "setF")
            continue;
        const std::wstring tag = Wide(item.attribute("tag").value());
        // Without a tagToId function each tag counts as unknown, and its preset is logged and
        // skipped.
        const int id = context.tagToId ? context.tagToId(tag) : 0;
        if (id == 0) {
            Log(L"Question file: the preset " + tag + L" names no variable; skipped");
            continue;
        }
        const std::wstring text = ElementText(item);
        // A question file may set any variable: what it sets is logged.
        if (integer) {
            Log(L"Question file: " + tag + L" := " + text);
            context.putVar(id, mx::Variant::Int(mx::VT_I4, ReadInteger(text)));
            continue;
        }
        // The frame-rate limits belong to the turbo mode while it runs.
        constexpr int kFpsMaxF = 72, kFpsMaxR = 73, kFpsTurbo = 74;
        if ((id == kFpsMaxF || id == kFpsMaxR) && context.engineInt && context.engineInt(kFpsTurbo) > 1)
            continue;
        Log(L"Question file: " + tag + L" := " + text);
        context.putVar(id, mx::Variant::Float(static_cast<float>(ReadDecimal(text))));
    }
}

// Copies the settings among the root's children into the set. Most elements may be missing: a
// missing range or buttons element leaves what the set already holds.
void Reader::ReadOptions(const pugi::xml_node& root) {
    // The added bars let HasFileFlag look for whole words, also for the first and last flag.
    set.fileFlags = std::string("|") + root.attribute("flags").value() + "|";
    if (root.child("AUDIO"))
        set.answerMode = 1;
    // Tested after AUDIO, so MANUAL decides when a file has both.
    if (root.child("MANUAL"))
        set.answerMode = 2;
    set.reportTemplate = ElementText(root.child("template"));
    set.measureTemplate = ElementText(root.child("mtemplate"));
    if (pugi::xml_node defaults = root.child("ynDef")) {
        std::string text;
        // Line feeds stay, as they separate the entries; dropping the other blanks makes " a , 5"
        // the entry "a,5".
        for (const char* c = defaults.text().get(); *c != '\0'; ++c)
            if (*c != ' ' && *c != '\t' && *c != '\r')
                text += *c;
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
            lines.push_back(text.substr(start, at - start));
        // A line feed at the end does not begin another line.
        if (start < text.size())
            lines.push_back(text.substr(start));
        // Fewer than nine lines are ignored as a whole, and the defaults in the set stay as they
        // are.
        if (lines.size() >= 9)
            for (const std::string& line : lines) {
                const std::size_t comma = line.find(',');
                // An entry needs exactly one comma; a line with none or with several is passed
                // over without touching the others.
                if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos)
                    continue;
                set.yesNoDefaults[line.substr(0, comma)] =
                    ReadInteger(mx::Utf8ToWide(line.substr(comma + 1)));
            }
    }
    // "1;7" gives a scale from 1 to 7, "5" gives 5 for both ends, and an empty element sets both
    // to -1.
    if (pugi::xml_node range = root.child("range")) {
        const std::wstring text = ElementText(range);
        if (text.empty()) {
            set.scaleMin = set.scaleMax = -1;
        } else {
            const std::vector<std::wstring> parts = Split(text, L';');
            set.scaleMin = ReadInteger(parts[0]);
            set.scaleMax = parts.size() >= 2 ? ReadInteger(parts[1]) : set.scaleMin;
        }
    }
    if (pugi::xml_node buttons = root.child("buttons"))
        set.buttonTexts = Split(ElementText(buttons), L'/');
    set.noGraphs = static_cast<bool>(root.child("nographs"));
}

// Sets the text to show. With fewer than two lines that is the whole text and variantIndex keeps
// its 0, on which the picture's name depends later.
void Reader::ChooseVariant(LDQuestion& question) {
    question.text = question.fullText;
    if (question.variants.size() < 2)
        return;
    const std::size_t count = question.variants.size();
    std::size_t chosen = 0;
    {
        std::lock_guard lock(variantMutex);
        // Draws at most as many times as there are variants and stops at a text not drawn before
        // in this load. When all draws hit used texts, the last one drawn stays. Each draw counts
        // as a use, also the rejected ones.
        for (std::size_t draw = 0; draw < count; ++draw) {
            chosen = DrawIndex(VariantGenerator(), count);
            if (variantUses[*std::next(question.variants.begin(), static_cast<long>(chosen))]++ == 0)
                break;
        }
    }
    question.variantIndex = static_cast<int>(chosen);
    question.text = *std::next(question.variants.begin(), static_cast<long>(chosen));
}

// Decides whether a question of a random choice stays in the test. Questions of one choice are
// read one after another, so the first of them makes the draw and the others look it up in
// pairChoices or oneOfChoices. Without a generator, or with a group that has no dot or starts with
// one, the question is kept.
bool Reader::KeptBySelection(const LDQuestion& question) {
    const std::size_t dot = question.group.find(L'.');
    if (dot == std::wstring::npos || dot == 0 || context.random == nullptr)
        return true;
    const std::vector<std::wstring> parts = Split(question.group, L'.');
    if (question.HasFlag("rnd2")) {
        if (parts.size() != 2)
            return true;
        const int family = ReadInteger(parts[0]);
        const int k = ReadInteger(parts[1]);
        if (family < 0 || k < 1)
            return true;
        std::vector<int>& choices = pairChoices[family];
        if (choices.empty())
            choices.reserve(100);
        // Each draw adds two opposite entries, so members 1 and 2 exclude each other, then 3 and
        // 4, and so on. For k = 1 the loop makes four entries; with r = 1 first they begin 1, 0,
        // which keeps member 1 and drops member 2. Member 2 finds the same entries and draws
        // nothing new for its pair.
        while (choices.size() <= static_cast<std::size_t>(k) + 1) {
            const int r = std::uniform_int_distribution<int>(0, 1)(*context.random);
            choices.push_back(r != 0 ? 1 : 0);
            choices.push_back(r == 0 ? 1 : 0);
        }
        return choices[static_cast<std::size_t>(k - 1)] == 1;
    }
    // Here the group has three parts, a.b.k, where k is the question's position among n choices.
    // With any other number of parts the flag has no effect and the question is kept.
    for (int n = 3; n <= 19; ++n) {
        if (!question.HasFlag("rnd" + std::to_string(n)) || parts.size() != 3)
            continue;
        const int a = ReadInteger(parts[0]);
        const int b = ReadInteger(parts[1]);
        const int k = ReadInteger(parts[2]);
        if (a < 0 || b < 0)
            return true;
        if (k < 1 || k > n) {
            // No such position exists among the n choices: the question stays in the test.
            Log(L"Question file: the group " + question.group + L" lies outside its rnd" +
                std::to_wstring(n) + L" choice; the question is kept");
            return true;
        }
        // GroupKey gives the third part no weight, so 2.3.1 and 2.3.2 both have the key 2003 and
        // share one choice.
        std::vector<int>& choices = oneOfChoices[GroupKey(question.group)];
        if (choices.empty()) {
            // Draws n values and keeps the position of the largest, the first of equal ones. With
            // n = 3 and the values 500, 9000, 9000 the choices are 0, 1, 0, so the question with k
            // = 2 stays and the other two go.
            std::uniform_int_distribution<int> draw(0, 10000 * n);
            int best = -1;
            std::size_t bestAt = 0;
            for (int i = 0; i < n; ++i) {
                const int value = draw(*context.random);
                if (value > best) {
                    best = value;
                    bestAt = static_cast<std::size_t>(i);
                }
            }
            choices.assign(static_cast<std::size_t>(n), 0);
            choices[bestAt] = 1;
        }
        return choices[static_cast<std::size_t>(k - 1)] == 1;
    }
    return true;
}

// Files the finished question in the plain list or under a group key. File order matters: the
// first grouped question closes the plain phase and hands its delay to the last plain question
// read so far.
void Reader::Place(LDQuestion&& question) {
    // A "GQ" without text and text delay that follows a grouped question goes to the closing
    // group, whatever its own group says.
    if (question.text.empty() && question.textDelay == 0 && question.kind == L"GQ" && groupSeen) {
        set.groups[kClosingGroupKey].push_back(std::move(question));
        return;
    }
    if (question.group.empty()) {
        // Plain questions alone add to the duration. A length of 0 or less counts as 15 seconds:
        // delay 5 and length 20 add 25, delay 5 and length 0 add 20.
        set.summedDuration += question.delay + (question.length > 0 ? question.length : 15.0);
        set.questions.push_back(std::move(question));
        return;
    }
    const std::wstring family = Split(question.group, L'.')[0];
    if (!groupSeen) {
        groupSeen = true;
        groupPrefix = family;
        if (!set.questions.empty())
            set.questions.back().pauseAfter = question.delay;
    }
    // Must follow the copy into pauseAfter above, which still needs the delay. Questions of the
    // first family lose theirs; other families keep it.
    if (family == groupPrefix)
        question.delay = 0;
    const std::uint64_t key = GroupKey(question.group);
    set.groups[key].push_back(std::move(question));
}

// Turns one element into a question and files it. The steps depend on each other: the kind decides
// the sign, the variant decides the picture's name and the reading time, and the random selection
// comes before anything a dropped question must not cause, such as a prefetch or a used number.
void Reader::ReadItem(const pugi::xml_node& item) {
    const std::string_view name = item.name();
    if (IsReserved(name))
        return;
    LDQuestion question;
    question.number = number;
    question.kind = Wide(item.name());
    // A plain "Q" takes its kind from the number of ungrouped questions so far: the first becomes
    // CQ, the next RQ, and so on. Grouped questions do not move this alternation.
    if (question.kind == L"Q")
        question.kind = set.questions.size() % 2 == 1 ? L"RQ" : L"CQ";

    // XML does not define the names laquo and raquo, so the two quotation marks are put in here.
    const std::wstring raw = ElementText(item);
    question.fullText =
        Trim(mx::ReplaceAll(mx::ReplaceAll(raw, L"&laquo;", L"\u00AB"), L"&raquo;", L"\u00BB"));
    // Each line of the text is one variant. The list is filled before ChooseVariant, which draws
    // from it.
    for (const std::wstring& line : Split(question.fullText, L'\n'))
        question.variants.push_back(Trim(line));
    ChooseVariant(question);

    auto attribute = [&](const char* key) { return Wide(item.attribute(key).value()); };
    question.header = attribute("hdr");
    question.shortText = attribute("qt");
    const bool explicitNumber = static_cast<bool>(item.attribute("nq"));
    if (explicitNumber)
        question.number = ReadInteger(attribute("nq"));
    question.startDelay = ReadDecimal(attribute("sdelay"));
    const std::wstring delay = attribute("delay");
    // In modes 1 and 2 of smartMeasure, taken without its sign, the question waits by interval and
    // its kind follows the mode, not the word in the file. In other modes the delay is fixed: 10
    // seconds while there is no ungrouped question yet, 5 after that.
    if (delay == L"imin" || delay == L"imax") {
        const int mode = std::abs(context.smartMeasure);
        if (mode == 1 || mode == 2) {
            question.delay = question.startDelay;
            question.delayKind = mode == 1 ? L"imin" : L"imax";
        } else {
            question.delay = set.questions.empty() ? 10.0 : 5.0;
        }
    } else {
        question.delay = ReadDecimal(delay);
    }
    question.length = ReadDecimal(attribute("length"));
    question.textDelay = ReadDecimal(attribute("text_delay"));
    question.textLength = ReadDecimal(attribute("text_length"));
    question.sound = attribute("snd");
    question.group = attribute("group");
    question.type = attribute("type");
    question.flags = std::string("|") + item.attribute("flags").value() + "|";
    question.divide = ReadInteger(attribute("divide"));
    // An explicit sign wins, even 0; otherwise RQ gives -1, CQ gives 1 and other kinds 0. A "Q"
    // has already become one of the two here.
    question.sign = item.attribute("sign")   ? ReadInteger(attribute("sign"))
                    : question.kind == L"RQ" ? -1
                    : question.kind == L"CQ" ? 1
                                             : 0;

    // A dropped question uses up no number and asks for no picture, but the text drawn for it
    // still counts in variantUses.
    if (!KeptBySelection(question))
        return;

    question.picture = mx::ReplaceAll(attribute("img"), L"/", L"\\");
    // Variants after the first have their own picture: with variantIndex 1, "a.png" becomes
    // "a_2.png". The first variant uses the name as given.
    if (question.variantIndex > 0) {
        const std::size_t dot = question.picture.rfind(L'.');
        const std::wstring suffix = L"_" + std::to_wstring(question.variantIndex + 1);
        if (dot == std::wstring::npos)
            question.picture += suffix;
        else
            question.picture.insert(dot, suffix);
    }
    // Only a picture that exists is prefetched; the path is built as for the calibration below.
    if (!question.picture.empty() && context.prefetch) {
        const std::wstring path = AbsoluteQuestionPath(question.picture, context.moduleFolder);
        if (QuestionFileExists(path))
            context.prefetch(path);
    }

    // A text length of 0 is replaced by a reading time of 2.5 seconds per 30 characters, so 60
    // characters give 5 seconds. A negative one stays, as it has its own meaning.
    if (question.textLength == 0)
        question.textLength = static_cast<double>(question.text.size()) * 2.5 / 30.0;
    // The reading time is added to the question's length: 20 seconds and 60 characters give 25. It
    // has to happen before Place, which sums the lengths.
    if (question.length >= 0 && question.textLength > 0)
        question.length += question.textLength;
    question.phase = 0;
    question.progress = 0.0;
    question.startTime = -1.0;
    question.endOfMainPhase = 0;

    if (question.type == L"colors" && !calibrated && context.calibrateColours)
        calibrated = context.calibrateColours(AbsoluteQuestionPath(question.picture, context.moduleFolder));
    Place(std::move(question));
    // A question with its own "nq" does not use up a number: three questions with "nq" 10 on the
    // second get 1, 10 and 2.
    if (!explicitNumber)
        ++number;
}

// Lists the files that can be mixed with path: path itself first, then the files of its folder
// that start with the same stem and have the same signature. The list is empty when the name has
// no extension.
std::vector<std::wstring> SiblingFiles(const std::wstring& path, const std::wstring& signature) {
    std::vector<std::wstring> found{path};
    const std::size_t dot = path.rfind(L'.');
    const std::size_t slash = path.find_last_of(L"\\/");
    // The dot must lie behind the last separator; otherwise it belongs to a folder's name.
    if (dot == std::wstring::npos || dot < 1 || (slash != std::wstring::npos && dot < slash))
        return {};
    std::wstring base = path.substr(0, dot);
    const std::wstring extension = path.substr(dot);
    // Digits at the end are the file's number in its series: "test12.xml" has the stem "test",
    // which "test3.xml" starts with too.
    while (!base.empty() && base.back() >= L'0' && base.back() <= L'9')
        base.pop_back();
    const std::filesystem::path fsBase = mx::ToFsPath(base);
    // A bare file name has no parent path, and the iterator needs a folder to open.
    const std::filesystem::path folder = fsBase.parent_path().empty() ? "." : fsBase.parent_path();
    const std::wstring stem = mx::FromFsPath(fsBase.filename());
    std::vector<std::wstring> candidates;
    std::error_code error;
    // With the error code nothing is thrown: a folder that cannot be opened or read further ends
    // the loop, and the candidates found until then are used.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::wstring name = mx::FromFsPath(it->path().filename());
        // The length test keeps stem and extension from matching the same characters. The stem is
        // compared by exact case, the extension without regard to it.
        if (name.size() < stem.size() + extension.size() || name.compare(0, stem.size(), stem) != 0 ||
            !mx::EndsWithNoCase(name, extension))
            continue;
        const std::wstring candidate = mx::FromFsPath(it->path());
        // path already heads the list; a second entry would give it twice the chance in the mix.
        if (mx::EqualsNoCase(mx::NormalizePath(candidate), mx::NormalizePath(path)))
            continue;
        candidates.push_back(candidate);
    }
    // A directory gives its entries in no fixed order; sorting gives each file the same index
    // whatever that order is.
    std::sort(candidates.begin(), candidates.end());
    for (const std::wstring& candidate : candidates)
        if (QuestionFileSignature(candidate) == signature)
            found.push_back(candidate);
    return found;
}

// Larger files are no question files: reading them would only take the memory.
constexpr std::uintmax_t kLargestFile = 16u << 20;

// True with the whole document loaded; false leaves document empty. When the size cannot be read
// the load is tried all the same, and its own failure is logged.
bool LoadFile(pugi::xml_document& document, const std::wstring& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(mx::ToFsPath(path), error);
    if (!error && size > kLargestFile) {
        document.reset();
        Log(L"Question file " + path + L" is too large to be one (" + std::to_wstring(size) + L" bytes)");
        return false;
    }
    const pugi::xml_parse_result result = document.load_file(mx::ToFsPath(path).c_str());
    if (!result) {
        // Nothing of a file read in part is used.
        document.reset();
        Log(L"Question file " + path + L" cannot be read: " + Wide(result.description()));
    }
    return static_cast<bool>(result);
}

} // namespace

bool QuestionSet::HasFileFlag(std::string_view name) const {
    return fileFlags.find("|" + std::string(name) + "|") != std::string::npos;
}

// Gives the next multiple of 5 above the duration, also when it is one already: 12 gives 15, 15
// gives 20 and 0 gives 5.
double GraphPeriod(double summedDuration) {
    return std::floor(summedDuration / 5 + 1) * 5;
}

// Fills the set from a loaded document: presets go to the variables first, then the options to the
// set, then the elements become questions in file order. A child core gets presets and options but
// no questions. The Reader lives for this call, so random choices and used variants do not carry
// over to the next load. False, with nothing changed, when there is no root element.
bool ReadQuestionDocument(const pugi::xml_document& document, QuestionFileContext& context,
                          QuestionSet& set) {
    const pugi::xml_node root = document.document_element();
    if (!root)
        return false;
    Reader reader(context, set);
    reader.ApplyPresets(root);
    reader.ReadOptions(root);
    if (!context.childCore)
        for (pugi::xml_node item : root.children())
            if (item.type() == pugi::node_element)
                reader.ReadItem(item);
    set.plannedDuration = set.summedDuration;
    set.plannedCount = static_cast<int>(set.questions.size());
    // Any group doubles the planned values: 8 ungrouped questions of 200 seconds in all give 16
    // and 400. The grouped questions are not counted themselves.
    if (!set.groups.empty()) {
        set.plannedDuration *= 2;
        set.plannedCount *= 2;
    }
    return true;
}

// With mix, builds one document from several files of the same structure, taking each position
// from a file drawn at random. Without siblings the file is loaded alone. False when path gives no
// signature, has no extension or one of the files fails to load.
bool LoadQuestionDocument(pugi::xml_document& document, const std::wstring& path, bool mix) {
    if (!mix)
        return LoadFile(document, path);
    const std::wstring signature = QuestionFileSignature(path);
    if (signature.empty())
        return false;
    const std::vector<std::wstring> files = SiblingFiles(path, signature);
    if (files.size() < 2)
        return !files.empty() && LoadFile(document, path);
    // The nodes in positions point into these documents, so the documents must stay in place until
    // the copying is done.
    std::vector<pugi::xml_document> sources(files.size());
    std::vector<pugi::xml_node> positions;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // One unreadable file ends the mix; the caller's document has not been touched by then.
        if (!LoadFile(sources[i], files[i]))
            return false;
        positions.push_back(sources[i].document_element().first_child());
    }
    document.reset();
    pugi::xml_node root = document.append_child(sources[0].document_element().name());
    // The process's generator, seeded once: loads within one tick of the clock mix differently all the same.
    std::lock_guard lock(variantMutex);
    // All files advance together, so child i of the result is child i of one of them. Equal
    // signatures mean the same element names in the same order, which makes the positions fit. The
    // first file sets the number of steps, and a file already at its end adds nothing when drawn.
    while (positions[0]) {
        const pugi::xml_node chosen = positions[DrawIndex(VariantGenerator(), positions.size())];
        if (chosen)
            root.append_copy(chosen);
        for (pugi::xml_node& position : positions)
            position = position.next_sibling();
    }
    return true;
}

// Names and order of the root's child elements, in upper case: a root "test" with Q, Q and RQ
// gives "TEST;Q;Q;RQ". Texts and attributes do not enter, so files with different questions can
// match.
std::wstring DocumentSignature(const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    if (!root)
        return {};
    std::wstring signature = Wide(root.name());
    for (pugi::xml_node child : root.children())
        if (child.type() == pugi::node_element)
            signature += L";" + Wide(child.name());
    return mx::UpperCase(signature);
}

// Empty for a file that cannot be loaded or has no root element; callers take that as no match.
std::wstring QuestionFileSignature(const std::wstring& path) {
    pugi::xml_document document;
    if (!LoadFile(document, path))
        return {};
    return DocumentSignature(document);
}

// Two or three parts give first * 1000 + second, as the factor falls from 1000 to 1 and then to 0:
// "2.5" and "2.5.9" are both 2005, while "7" is 7. Second parts must stay below 1000 to keep keys
// apart, since "1.1000" equals "2.0".
std::uint64_t GroupKey(std::wstring_view text) {
    const std::vector<std::wstring> parts = Split(text, L'.');
    std::uint64_t factor = parts.size() >= 2 ? 1000 : 1;
    std::uint64_t key = 0;
    for (const std::wstring& part : parts) {
        // Negative parts wrap around in the unsigned sum, which is well defined and gives the same
        // key each time.
        key += factor * static_cast<std::uint64_t>(static_cast<std::int64_t>(ReadInteger(part)));
        factor /= 1000;
    }
    return key;
}

// The two texts are joined as they are, so folder must end with a separator. A path that starts
// with a separator or holds a colon is returned unchanged.
std::wstring AbsoluteQuestionPath(const std::wstring& path, const std::wstring& folder) {
    if (path.empty() || path[0] == L'\\' || path[0] == L'/' || path.find(L':') != std::wstring::npos)
        return path;
    return folder + path;
}

// False for an empty path and for a folder; with the error code a failed query gives false instead
// of throwing.
bool QuestionFileExists(const std::wstring& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(mx::ToFsPath(path), error);
}

// long is wider than int on some platforms; clamping keeps a large value at the limit instead of
// cutting its upper bits.
int ReadInteger(std::wstring_view text) {
    const long value = mx::ParseLongC(text);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// Accepts a decimal comma as well: "2,5" is read as 2.5. Only the first comma is replaced.
double ReadDecimal(std::wstring_view text) {
    std::wstring copy(text);
    if (const std::size_t comma = copy.find(L','); comma != std::wstring::npos)
        copy[comma] = L'.';
    return mx::ParseDoubleC(copy);
}
