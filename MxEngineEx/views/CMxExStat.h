// The hub's statistics histogram objects and its statistics listener. The five CMxExStatHist objects (first,
// second, third, histogram window, live; the facade hands them to hosts as GetStat(0, 1, 2, -1, -2)) give the
// chart library what it needs of its host: the framework's clock and engine, the session's files, the
// language's texts, the variables and the right-click menu. CMxExStat turns statistics events into the
// framework's statistics events for the hosts' tables.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CNewVarEvent.h"
#include "charts/MxStatHist/CMxStatHist.h"

class CMxExApp;

class CMxExStatHist : public CMxStatHist {
public:
    explicit CMxExStatHist(CMxExApp* hub) : app(hub), statInterface(this) {}

    // Seconds of the framework's clock.
    double GetTimer() override;
    CMxEngine21* GetEngine() override;
    void CloseFile(const wchar_t* key) override;
    bool WriteFile(const wchar_t* key, const void* data, unsigned len, bool flag, bool close) override;
    unsigned ReadFile(const wchar_t* key, void* buffer, unsigned len, bool flag) override;
    // A right click beside the histograms (row < 0) offers the histogram window's R and G curves.
    void OnRClick(int row, mx::POINT* pt) override;
    bool GetLang(const wchar_t* key, wchar_t* out, int size) override;
    // Into the open session, or into one of its own when none is open.
    bool SaveAsImage(unsigned index) override;
    // Engine variables for ids up to 487, framework variables from 488.
    int GetI1(int id, int index) override;
    float GetF1(int id, int index) override;

    // The "PE" text of the statistics blocks: at most size - 1 characters into out, terminated; the length
    // of the whole text (0, with nothing written, for no records, no buffer or no room).
    int GetPulsmarkXML(char* out, int size);

    CMxExApp* const app;
    CMxEngineExNS::CMxEngineExStatInterface statInterface;
};

class CMxExStat : public CNewVarEvent {
public:
    explicit CMxExStat(CMxExApp* hub);
    ~CMxExStat() override { StopListening(); }
    // Events of the statistics variables (169 to 312) raise MX_INFO_STAT_VAR; while a question test runs, and
    // once more after it ended, also the limit events.
    void OnNewVar(int id, int index) override;
    int GetCoreId() override;

    CMxExApp* const app;
    std::array<CMxExStatHist, 5> adapters;

private:
    std::atomic<bool> testWasRunning_{false};
};

// The "statx" text of a statistics histogram object's items: the length of the whole text; at most size - 1
// characters of it into out, terminated (nothing for a null out or a size of 0 or less).
int WriteStatXml(CMxStatHist& histogram, char* out, int size);

// "d:hh:mm:ss", "hh:mm:ss" or "mm:ss" of whole seconds, rounded.
std::wstring FormatDuration(double seconds);

// Pairs of hex digits as bytes; a pair that is not hex is 0, a last single digit is left out.
std::string BytesFromHex(std::wstring_view text);
// Each byte as two upper-case hex digits.
std::wstring HexOfBytes(const void* bytes, std::size_t count);
// size (cx, cy) at its aspect, as large as it fits into rect and centred there.
mx::RECT AspectFit(const mx::RECT& rect, int cx, int cy);
// (width, height) at the aspect (cx, cy): width kept, height following, scaled down to height when taller.
mx::SIZE AspectFit(int width, int height, int cx, int cy);
// Not null, not empty, decimal digits only.
bool DigitsOnly(const wchar_t* text);
