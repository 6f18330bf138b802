// The statistics histogram object. It watches one engine histogram variable while a measurement runs, keeps
// every captured histogram, turns them into blocks of result items at each stop, draws them in two hidden
// child windows (H: one panel per stop; T, titled "PE": the time series as a vector chart), writes them as
// XML and PNG files and answers the framework's questions about them.
//
// The class is also the host interface: its virtual functions are what the object needs of its host (clock,
// engine, file output, texts, right-click, variables), and the host overrides them in a subclass. The object
// never opens a file, reads a setting or owns an engine; the defaults here do nothing.
//
// Threads: everything runs on the host's GUI thread except OnNewVar, which may come on any thread; each
// window's data has its own lock. The files (WriteFile, CloseFile) are written with none of the object's
// locks held, so a host may raise the object's events under the lock its file output takes.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "platform/base/WinTypes.h"

#define MX_STATHIST_API __attribute__((visibility("default")))

class CMxEngine21;
class CMxStatHistBase;

class MX_STATHIST_API CMxStatHist {
public:
    static constexpr int kBins = 256;

    // One item of the H window's results (GetHistR).
    struct tagHIST_RESULT {
        double time;
        float raw[kBins];
        float aligned[kBins];
        float M, D, S, vMin, vMax;
        int xMax, xMaxA;
        float cFPS, mFPS;
    };

    // One item of the T window's results (GetLHist).
    struct tagLHIST {
        int block; // in the shown list
        int index; // in its block
        double time;
        double sDATE; // OLE dates (days since 1899-12-30)
        double eDATE;
        float M, D, S, vMin, vMax;
        int xMax, xMaxA;
        float cFPS, mFPS;
        int nq;
        double tSys;
        int id;
        wchar_t tag[64];
        mx::BYTE selected;
        int nGroup;
        int cMarker; // COLORREF, -1 none
        float bins[kBins];
    };

    // One statistics-block record: an item's place on the vector chart and the running values of its block.
    struct tagPE {
        float E;  // M / mFPS in the T window, else xMax / 255
        float I;  // (mFPS - 5 S) / mFPS, within 0..1
        float HP; // mean I / (mean E + mean I + spread of I + spread of E)
        float DP; // S / (M + 0.5)
        float Eavg, Iavg, Imax, Imin, Emax, Emin;
        double t;
        double tSys;
        int nq;
        int pos;  // GetPE: the item's place in its block; GetPulsmark(false): the records made before it
        int type; // GetPE: 1 red marker, 2 green marker, 3 other; GetPulsmark(false): -1
    };

    // The records of consecutive items that share one marker colour.
    struct tagPE_LIST {
        std::list<tagPE> records;
        int colour; // COLORREF
    };

    CMxStatHist();
    virtual ~CMxStatHist();
    // Handles are not copied: each one owns its implementation.
    CMxStatHist(const CMxStatHist&) = delete;
    CMxStatHist& operator=(const CMxStatHist&) = delete;

    // ---- host interface, in slot order ----
    // Seconds, never going back while a measurement runs; stamps every captured histogram.
    virtual double GetTimer();
    // Null disables capture and the engine result variables.
    virtual CMxEngine21* GetEngine() = 0;
    // Ends the output of key; called after the last line of an XML file.
    virtual void CloseFile(const wchar_t* key);
    // Appends len bytes to the output of key; close also ends it; flag is passed through (always true).
    // Answers whether the bytes were taken.
    virtual bool WriteFile(const wchar_t* key, const void* data, unsigned len, bool flag, bool close);
    virtual unsigned ReadFile(const wchar_t* key, void* buffer, unsigned len, bool flag);
    // A right button release in a view: row 0 (T), -(panel + 1) or -1000 (H); pt on the screen.
    virtual void OnRClick(int row, mx::POINT* pt);
    // The text of a language key into out (size characters); false leaves the caller's text.
    virtual bool GetLang(const wchar_t* key, wchar_t* out, int size);
    // T's picture of block index under "HIST_IMG_T", then H's under "HIST_IMG_H"; true when either was
    // written.
    virtual bool SaveAsImage(unsigned index);
    // The message a host sends a window to ask for its curve flags: 1125 (WM_USER + 101).
    virtual int MsgID();
    // Copies the source's data window by window, H from H and T from T, trimmed by mode (0 none, 1 and -1
    // one side, others both) to x and y seconds after the source's earliest snapshot; answers the number of
    // blocks in both windows' lists afterwards (0 from a source without windows).
    virtual int Clone(CMxStatHist& source, int mode, double x, double y);
    virtual int GetI1(int id, int index);
    // Variable 69 gives the default frame rate.
    virtual float GetF1(int id, int index);
    // Discards the captured data of both windows.
    virtual void Reset();

    // ---- operations ----
    // Makes both windows under parent (hidden), unless they exist; answers whether T exists.
    bool Create(mx::HWND parent, int id, bool drawingSuspended, const char* name);
    // Starts capture of histogram 128 (with MX_MODE_B) or 127 and its twin; always false.
    bool Start(bool clearH, bool markerColouring, double delay, double period);
    // Ends capture and stores one block in each window, writing "HIST_H"/"HIST_T" (+ index when not 0) and,
    // after a capture with index 0 or more, their pictures; discard drops everything instead. Always false.
    bool Stop(int index, bool discard);
    bool IsStarted();
    void OnNewVar(int id, int index);
    void SetMaxT(double seconds);
    double GetMaxT();
    // T's window length := tT; H's := tH when tH >= 0.
    void SetTBest(double tT, double tH);
    void setQuestion(int question);
    void SetGroup(int group);
    // T: clear empties the result list, otherwise builds it from the snapshots so far.
    void MakeBT(bool clear);
    // H: block < 0 gives the number of blocks, index < 0 that of items; else fills out with the item.
    int GetHistR(int block, int index, tagHIST_RESULT* out);
    int GetLHist(std::list<tagLHIST>& list);
    // Appends to list; answers its number of elements.
    int GetPE(std::list<tagPE_LIST>& list, bool all);
    // The records as one array from calloc, which the caller frees with free; null when there are none.
    tagPE* GetPulsmark(int* count, bool all);
    // The same records in a vector.
    std::vector<tagPE> GetPulsmark(bool all);
    bool RemoveHist(unsigned index);
    // 'H' or 'T' as the first character; null otherwise.
    mx::HWND GetWindow(const wchar_t* which);
    int GetID();
    void SetID(int id);
    // The colour of a marker code (-7..-4, -2, -1), grey for any other.
    static mx::DWORD GetMarkerColor(int code);

private:
    friend CMxStatHistBase& StatHistBase(CMxStatHist& handle);

    std::unique_ptr<CMxStatHistBase> impl_;
};
