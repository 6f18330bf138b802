// The hub's command dispatcher: it runs the framework's commands (ids 44002-57609, named ID_... in the symbol
// table) and answers, for any id, whether the host shows the command's item, whether it is enabled and
// checked, and the text it carries. The host passes every command it does not run itself to OnMenu and asks
// GetMenuState before it shows a menu.
//
// Every command runs between two MX_INFO_MENU events, index id before and id + 65536 after its action, and
// the time it ended is kept per id. A command whose precondition fails (a child core, a locked camera, no
// capture window) still counts as run. A command whose item is disabled while the settings are locked is not
// run then either: whoever calls OnMenu (the host, the control file, the flat host interface) cannot get past
// the lock.
//
// GUI thread only: commands open dialogs and popup menus and work the framework main window's timers.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

class CMxExApp;
class CMxExCapWnd;

class CMxExMenu {
public:
    // The three answers of GetMenuState.
    struct State {
        int& enabled;  // -1: no such item (an empty slot); 0: disabled; other: enabled
        int& checked;  // bit 0: the check mark; visibility items report 2 (hidden) or 3 (shown)
        wchar_t* text; // 256 characters with the terminator, or null
        // Copies at most 255 characters, terminated; nothing without a buffer.
        void SetText(std::wstring_view value) const;
    };

    // How a command's state rule treats the text: cleared first, left as the caller set it, or written by the
    // rule itself.
    enum class Text { Empty, Untouched, Own };

    struct Command {
        int first;
        int last;
        // The command's item is disabled while the settings are locked, and so is its action.
        bool lockable;
        Text text;
        void (*action)(CMxExMenu& menu, int id);
        void (*state)(CMxExMenu& menu, int id, const State& state);
    };

    static constexpr int kMenuEventIndexDone = 65536;
    // The measurement toggle, which the measurement interface's Start runs too.
    static constexpr int ID_ACTION_MEASUREMENT = 44364;
    // A window of the live AI started on the operator's request.
    static constexpr int ID_ACTION_MEASUREMENT_AI = 44367;
    // The live AI configurations 0-19: ID_AICFG_0 + i.
    static constexpr int ID_AICFG_0 = 47100;
    static constexpr int kAiConfigCommands = 20;
    // The current image set, saved by the automatic capture.
    static constexpr int ID_FILE_IMAGECAPTURE = 44006;
    static constexpr int kTextChars = 256;
    // The main window's timer of the reset command's deferred click (a double click restarts the file too).
    static constexpr unsigned kResetTimer = 108;

    explicit CMxExMenu(CMxExApp* hub);
    virtual ~CMxExMenu();
    CMxExMenu(const CMxExMenu&) = delete;
    CMxExMenu& operator=(const CMxExMenu&) = delete;

    // True when the id is a command and the framework main window exists.
    bool OnMenu(int id);
    // The caller sets enabled and checked to 0 and the text to empty first; a rule writes only what it names.
    bool GetMenuState(int id, int& enabled, int& checked, wchar_t* text);
    // The framework main window's timers 1-100 (the delayed opening of video device id - 1; true) and 108
    // (the reset timer's single click; false); false for other ids.
    bool OnTimer(unsigned id);

    // ---- commands that other parts call as well ----
    // Stops the video source; clearDocument also forgets the core's stored document.
    void StopVideo(bool clearDocument);
    // Starts a recording into a new session when none runs, else stops it.
    void ToggleRecording();
    // Finishes a running measurement, else starts one for the database's current item.
    void ToggleMeasurement();
    // Restarts a played file at 0 s (restartFile), reloads the question file and resets the graph's time.
    void ResetTimer(bool restartFile);
    // Starts the histogram window's recording into a session, or stops it and saves its pictures.
    void ResetHist();
    // Loads default set id - 44400 (44499: the first whose name holds "mix_zq").
    void ApplyDefaultSet(int id);
    // The current language's text for a property dialog's English caption; other captions unchanged.
    std::wstring TranslateDialogName(const std::wstring& caption);
    // "x" becomes "x.png"; names that end in ".png", ".jpg", ".tif" or ".bmp" (in any case) stay.
    static std::wstring MaskExportPath(std::wstring path);

    // ---- the conditions of the state rules ----
    CMxExApp& Hub() const { return *app_; }
    bool Locked() const;
    bool ChildCore() const;
    // Null without a capture window.
    CMxExCapWnd* CapWnd() const;
    bool CameraLocked() const;
    bool Ready() const;
    bool Stopping() const;
    bool Recording() const;
    bool MeasurementRunning() const;
    // The tick at the end of the command's last run; 0 when it never ran.
    std::uint64_t LastRun(int id) const;

    // Framework variables and engine variables through the hub's variable object.
    int VarInt(int id, int index = 0) const;
    float VarFloat(int id, int index = 0) const;
    void PutInt(int id, int value, int index = 0);
    void PutFloat(int id, float value);
    // The framework main window's timers.
    void SetFrameTimer(unsigned id, unsigned periodMs);
    void KillFrameTimer(unsigned id);
    // The current language's text for key; empty when it has none.
    std::wstring Lang(const wchar_t* key) const;
    // Raises a framework event while the hub is ready.
    void Fire(int id, int index);

private:
    const Command* Find(int id) const;

    CMxExApp* const app_;
    std::map<int, std::uint64_t> lastRun_;
};

// The commands by family: video and audio devices; measurement, question test and report commands; view and
// settings commands.
std::span<const CMxExMenu::Command> DeviceCommands();
std::span<const CMxExMenu::Command> SessionCommands();
std::span<const CMxExMenu::Command> ViewCommands();
