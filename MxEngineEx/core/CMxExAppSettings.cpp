// The hub's settings: its own values and those of its parts, loaded in one pass at Start and on MakeLoad,
// saved in one pass at Stop and on MakeSave. The two password hashes are read and written as they are kept.
#include <cwchar>
#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"

namespace {

// Two mirrored passes copy values between a settings store and the hub's live members. Loading
// also runs without a store, on a default-built one, while saving needs both a started hub and a
// real store. The hub's own entries are read and written here, nearly all under the group name
// that CoreGroup composes, and the parts are asked in turn to handle theirs. An entry added to one
// pass needs its twin in the other, with the same group, name and type.
constexpr int kTitleChars = 1024;
constexpr int kShortTextChars = 256;
constexpr int kLockTextChars = 1024;

// Reads one text entry into a zero-filled buffer, with current as the default. A wstring keeps a
// terminator after its last character, so the length count ends inside the text even when the
// store fills the whole buffer.
std::wstring ReadText(CMxEngineExNS::CMxEngineExRegInterface& reg, const wchar_t* section,
                      const wchar_t* entry, const std::wstring& current, int chars) {
    std::wstring text(static_cast<std::size_t>(chars), L'\0');
    reg.GetProfileStringEx(section, entry, text.data(), chars, current.c_str());
    // Cuts the buffer to the text proper: "abc" read with room for 256 characters gets length 3.
    // Left at 256 it would carry trailing nulls, and the aiCfg comparison below would find a
    // difference every time.
    text.resize(std::wcslen(text.c_str()));
    return text;
}

} // namespace

std::wstring CoreGroup(CMxEngineExNS::CMxEngineExRegInterface& settings, const wchar_t* group) {
    wchar_t name[1024];
    settings.RegCoreGroup(group, name, std::size(name));
    return name;
}

void CMxExApp::LoadAppSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = reg.load();
    CMxEngineExNS::CMxEngineExRegInterface fallback; // the framework's defaults: every value as it is
    CMxEngineExNS::CMxEngineExRegInterface& store = settings != nullptr ? *settings : fallback;
    const std::wstring core = CoreGroup(store, L"Settings");

    // This entry sits in the plain "Settings" group, not in the one named by core; SaveAppSettings
    // writes it to the same place.
    defaults.SetCurrentTitle(
        ReadText(store, L"Settings", L"default_set", defaults.CurrentTitle(), kTitleChars));
    autoStart.bAutoStart.store(
        store.GetProfileIntEx(core.c_str(), L"bAutoStart", autoStart.bAutoStart.load()));

    measure.LoadSettings();
    qualityTest.LoadSettings();
    netStatus.LoadSettings();
    if (CMxEngineExNS::CMxEngineExAutoCaptureInterface* capturing = autoCapture.load())
        capturing->RegLoad();
    if (frame) {
        frame->overlay.toolTipsMode.store(store.GetProfileIntEx(
            CoreGroup(store, L"Frame").c_str(), L"ToolTipsMode", frame->overlay.toolTipsMode.load()));
        frame->graph.LoadSettings(-1);
    }
    LoadSoundAlerts();
    video.LoadSettings();
    video.testImage.LoadAll();

    ld.mix.store(store.GetProfileIntEx(core.c_str(), L"LDQ_mix", ld.mix.load()));
    ld.smartMeasure.store(store.GetProfileIntEx(core.c_str(), L"SmartMeasure", ld.smartMeasure.load()));

    const int mode = store.GetProfileIntEx(core.c_str(), L"dbMode", database.GetDBMode());
    if (mode != database.GetDBMode())
        database.SetDBMode(mode);
    // The flag travels as a number: any value but 0 means true, and saving writes it back as 1 or
    // 0.
    database.SetSavePhoto(store.GetProfileIntEx(core.c_str(), L"dbPhoto", database.GetSavePhoto() ? 1 : 0) !=
                          0);

    engine.RegLoad();

    if (settings != nullptr) {
        passwords.LoadStoredHash(CMxExPasswords::Start,
                                 ReadText(*settings, core.c_str(), L"pwd1",
                                          passwords.StoredHash(CMxExPasswords::Start), kShortTextChars));
        bLog.store(settings->GetProfileIntEx(core.c_str(), L"bLog", bLog.load()));
        bLogFaces.store(settings->GetProfileIntEx(core.c_str(), L"bLogFaces", bLogFaces.load()));
        liveAI->mode20.store(settings->GetProfileIntEx(core.c_str(), L"ai20mode", liveAI->mode20.load()));
        // Held to the end of the block, so the selected configuration cannot change under this
        // lock between reading its name and selecting the stored one.
        std::lock_guard lock(liveAI->Lock());
        const std::wstring current = liveAI->ConfigName(liveAI->ConfigIndex());
        const std::wstring named = ReadText(*settings, core.c_str(), L"aiCfg", current, kShortTextChars);
        if (named != current)
            liveAI->SelectConfigNamed(named);
    }
    // Unlike pwd1, the default here is empty text and not the hash in memory.
    passwords.LoadStoredHash(CMxExPasswords::Lock,
                             ReadText(store, core.c_str(), L"pwdLock", L"", kLockTextChars));
    passwords.lockTimeout.store(
        store.GetProfileIntEx(core.c_str(), L"pwdLockTimeout", passwords.lockTimeout.load()));

    // Raised last, when the hashes and the timeout are in place, so a handler that asks for them
    // gets the new values.
    if (started.load())
        Dispatch(this, MX_INFO_LOCK_PWD_OK, 0, GetCoreId());
}

// Stop calls this before it drops the main window, because the tool tip mode and the graph
// settings live in the frame and are skipped once it is gone.
void CMxExApp::SaveAppSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = reg.load();
    if (!started.load() || settings == nullptr)
        return;
    const std::wstring core = CoreGroup(*settings, L"Settings");

    settings->WriteProfileStringEx(L"Settings", L"default_set", defaults.CurrentTitle().c_str());
    settings->WriteProfileIntEx(core.c_str(), L"bAutoStart", autoStart.bAutoStart.load());

    measure.SaveSettings();
    qualityTest.SaveSettings();
    netStatus.SaveSettings();
    if (CMxEngineExNS::CMxEngineExAutoCaptureInterface* capturing = autoCapture.load())
        capturing->RegSave();
    if (frame) {
        settings->WriteProfileIntEx(CoreGroup(*settings, L"Frame").c_str(), L"ToolTipsMode",
                                    frame->overlay.toolTipsMode.load());
        frame->graph.SaveSettings(0);
    }
    SaveSoundAlerts();
    video.SaveSettings();
    video.testImage.SaveAll();
    Var().SaveVarList();

    settings->WriteProfileIntEx(core.c_str(), L"LDQ_mix", ld.mix.load());
    settings->WriteProfileIntEx(core.c_str(), L"SmartMeasure", ld.smartMeasure.load());
    settings->WriteProfileIntEx(core.c_str(), L"dbMode", database.GetDBMode());
    settings->WriteProfileIntEx(core.c_str(), L"dbPhoto", database.GetSavePhoto() ? 1 : 0);

    if (engine.IsStarted())
        engine.RegSave();

    settings->WriteProfileStringEx(core.c_str(), L"pwd1",
                                   passwords.StoredHash(CMxExPasswords::Start).c_str());
    settings->WriteProfileIntEx(core.c_str(), L"bLog", bLog.load());
    settings->WriteProfileIntEx(core.c_str(), L"bLogFaces", bLogFaces.load());
    settings->WriteProfileIntEx(core.c_str(), L"ai20mode", liveAI->mode20.load());
    {
        // The block ends the lock before the remaining writes and the flush.
        std::lock_guard lock(liveAI->Lock());
        settings->WriteProfileStringEx(core.c_str(), L"aiCfg",
                                       liveAI->ConfigName(liveAI->ConfigIndex()).c_str());
    }
    settings->WriteProfileStringEx(core.c_str(), L"pwdLock",
                                   passwords.StoredHash(CMxExPasswords::Lock).c_str());
    settings->WriteProfileIntEx(core.c_str(), L"pwdLockTimeout", passwords.lockTimeout.load());
    settings->Flush();
}
