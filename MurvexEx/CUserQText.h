// A core's twelve question texts, each with a mark, behind the names MX_INFO_Q_TXT_01 to MX_INFO_Q_TXT_12:
// kept in "qText.txt" of the core's data folder (UTF-8, one entry a line, a leading "*" or TAB marks it),
// written after every change and read again whenever the file changed on disk.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "MxEngineEx/include/CMxEngineEx21.h"

class CUserQText {
public:
    struct Entry {
        bool marked = false;
        std::wstring text;
    };
    static constexpr int kEntries = 12;

    // Loads the file at once.
    CUserQText(int core, CMxEngineExNS::CMxEngineEx21* engine);

    // Reads the file: twelve entries at most, each line one entry; a missing file gives empty entries.
    void Load();
    // Writes all twelve entries, LF after each.
    void Save();
    // The text (VT_BSTR) or the mark (as 1 or 0 of the wanted type) of the entry the id names; the file is
    // read first when it changed. Empty for an id outside the twelve.
    mx::Variant GetValue(int id, mx::VARTYPE type);
    // A text sets the entry's text, anything else its mark (not 0: marked); then the file is written.
    // False for an id outside the twelve.
    bool PutValue(int id, const mx::Variant& value);

    // The data folder with a trailing "/"; empty while it cannot be made.
    std::wstring GetFolder();
    std::wstring FilePath();
    // The file's size x 10^7 + its modification time in 100 ns units; -1 when it does not exist.
    std::int64_t GetFileStamp();

    // The id of MX_INFO_Q_TXT_01; the twelve follow one another.
    static int FirstId(CMxEngineExNS::CMxEngineEx21& engine);

    // Space, TAB, LF, CR, FF and VT removed from the end, or from both ends.
    static std::string TrimRight(const std::string& text);
    static std::string TrimBoth(const std::string& text);

private:
    const int core_;
    CMxEngineExNS::CMxEngineEx21* const engine_;
    std::recursive_mutex lock_;
    std::wstring folder_;
    std::int64_t stamp_ = -1;
    std::map<int, Entry> entries_;
};

// The core's question text for the pane pack: empty, or false, for a core or id outside the range.
mx::Variant GetUserQText(int core, int id, mx::VARTYPE type);
bool PutUserQText(int core, int id, const mx::Variant& value);
