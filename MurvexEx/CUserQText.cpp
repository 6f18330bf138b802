/*
 * Keeps a fixed set of texts, each with a mark, in memory and mirrors them one per line in
 * qText.txt in the core's data folder. An id selects an entry by its distance from the first id,
 * and the value type selects its text or its mark. Reads compare the file's stamp with the
 * remembered one and load again when they differ; writes change one entry and rewrite the whole
 * file. Methods call each other while holding lock_, so it must stay recursive.
 */
#include "MurvexEx/CUserQText.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CoreDataFolder.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Text.h"

namespace {

constexpr const char* kBlanks = " \t\n\r\f\v";
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeAtUnixEpoch = 116444736000000000LL;

bool MarksEntry(char c) {
    return c == '*' || c == '\t';
}

CUserQText* QuestionsOf(int core) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || core < 0 || core >= static_cast<int>(app->m_cores.size()))
        return nullptr;
    return app->m_cores[static_cast<std::size_t>(core)]->questions.get();
}

} // namespace

CUserQText::CUserQText(int core, CMxEngineExNS::CMxEngineEx21* engine) : core_(core), engine_(engine) {
    Load();
}

// Looked up once per process with the first caller's engine and then reused for every engine.
// Entry k has the id first + k, so first + 3 is entries_[3], the fourth line of the file.
int CUserQText::FirstId(CMxEngineExNS::CMxEngineEx21& engine) {
    static const int first = [&engine] {
        engine.Tag2Id(L"MX_INFO_Q_TXT_12", true);
        return engine.Tag2Id(L"MX_INFO_Q_TXT_01", true);
    }();
    return first;
}

std::string CUserQText::TrimRight(const std::string& text) {
    const std::size_t last = text.find_last_not_of(kBlanks);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string CUserQText::TrimBoth(const std::string& text) {
    const std::string right = TrimRight(text);
    const std::size_t first = right.find_first_not_of(kBlanks);
    return first == std::string::npos ? std::string() : right.substr(first);
}

std::wstring CUserQText::GetFolder() {
    std::lock_guard guard(lock_);
    // Only a folder that was found is kept; an empty result is asked for again on the next call.
    if (folder_.empty() && engine_ != nullptr)
        folder_ = CoreDataFolder(*engine_);
    return folder_;
}

std::wstring CUserQText::FilePath() {
    const std::wstring folder = GetFolder();
    return folder.empty() ? std::wstring() : folder + L"qText.txt";
}

// Folds size and modification time into one number, in which a byte weighs as much as a second: 3
// bytes modified one second after the Unix epoch give kFileTimeAtUnixEpoch + 40000000. A file that
// cannot be examined gives -1.
std::int64_t CUserQText::GetFileStamp() {
    const std::wstring path = FilePath();
    struct stat facts {};
    if (path.empty() || ::stat(mx::WideToUtf8(path).c_str(), &facts) != 0)
        return -1;
    const std::int64_t modified = kFileTimeAtUnixEpoch +
                                  static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 10000000LL +
                                  facts.st_mtim.tv_nsec / 100;
    return static_cast<std::int64_t>(facts.st_size) * 10000000LL + modified;
}

void CUserQText::Load() {
    std::lock_guard guard(lock_);
    // Without a file this stays -1, which equals GetFileStamp's answer, so reads do not load again
    // until a file appears.
    stamp_ = -1;
    entries_.clear();
    const std::wstring path = FilePath();
    std::ifstream file(mx::WideToUtf8(path), std::ios::binary);
    if (path.empty() || !file)
        return;
    // A line is one entry however long, so that a long text never pushes the later ones onto the wrong
    // questions.
    std::string line;
    for (int k = 0; k < kEntries && std::getline(file, line); ++k) {
        // The mark is looked for before trimming: "*Yes" is a marked "Yes", while " *Yes" is an
        // unmarked "*Yes".
        const bool marked = !line.empty() && MarksEntry(line.front());
        entries_[k] = {marked, mx::Utf8ToWide(TrimBoth(marked ? line.substr(1) : line))};
    }
    file.close();
    stamp_ = GetFileStamp();
}

void CUserQText::Save() {
    std::lock_guard guard(lock_);
    const std::wstring path = FilePath();
    if (path.empty())
        return;
    std::string text;
    for (int k = 0; k < kEntries; ++k) {
        const Entry& entry = entries_[k];
        const std::string trimmed = TrimBoth(mx::WideToUtf8(entry.text));
        // An unmarked text that starts like a mark goes after a space, which reading trims again.
        if (entry.marked)
            text += "*";
        else if (!trimmed.empty() && MarksEntry(trimmed.front()))
            text += " ";
        // An empty entry still writes its line break, since the line number decides which entry a
        // text belongs to.
        text += trimmed + "\n";
    }
    std::ofstream file(mx::WideToUtf8(path), std::ios::binary | std::ios::trunc);
    if (!file)
        return;
    file << text;
    file.close();
    // Taken after close, when the buffered text is in the file, so that the next GetValue does not
    // take this write for an outside change.
    stamp_ = GetFileStamp();
}

mx::Variant CUserQText::GetValue(int id, mx::VARTYPE type) {
    const int k = engine_ != nullptr ? id - FirstId(*engine_) : -1;
    if (k < 0 || k >= kEntries)
        return {};
    std::lock_guard guard(lock_);
    if (GetFileStamp() != stamp_)
        Load();
    const Entry& entry = entries_[k];
    if (type == mx::VT_BSTR)
        return mx::Variant::Text(entry.text);
    return VariantFromInt(entry.marked ? 1 : 0, type);
}

bool CUserQText::PutValue(int id, const mx::Variant& value) {
    const int k = engine_ != nullptr ? id - FirstId(*engine_) : -1;
    if (k < 0 || k >= kEntries)
        return false;
    std::lock_guard guard(lock_);
    Entry& entry = entries_[k];
    // A string replaces the text and leaves the mark; any other type sets the mark and leaves the
    // text.
    if (value.vt() == mx::VT_BSTR)
        entry.text = value.bstrVal();
    else
        entry.marked = VariantToInt(value) != 0;
    Save();
    return true;
}

mx::Variant GetUserQText(int core, int id, mx::VARTYPE type) {
    CUserQText* questions = QuestionsOf(core);
    return questions != nullptr ? questions->GetValue(id, type) : mx::Variant();
}

bool PutUserQText(int core, int id, const mx::Variant& value) {
    CUserQText* questions = QuestionsOf(core);
    return questions != nullptr && questions->PutValue(id, value);
}
