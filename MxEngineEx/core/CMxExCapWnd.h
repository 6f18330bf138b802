// The capture window as the framework's commands and views ask it and tell it: the queries and commands of
// the capture library's window that the framework uses. The video source hands over its capture window
// through this; a core without one (a child core) has none.
#pragma once

#include <string>

class CMxExCapWnd {
public:
    virtual ~CMxExCapWnd() = default;

    virtual bool IsPreviewing() = 0;
    // The capture graph writes a file.
    virtual bool IsCapturing() = 0;
    // A file or address plays.
    virtual bool IsAVI() = 0;
    virtual bool IsAudioStream() = 0;
    // The current frame has a thermal picture.
    virtual bool IsThermal() = 0;
    virtual bool CanCmdCapture() = 0;
    virtual bool CanCmdCaptureStop() = 0;
    virtual std::wstring GetCaptureFile() = 0;
    // Seconds of the played file; 0 without one.
    virtual double VideoDuration() = 0;

    // Property dialogs of the open devices, positions 0-15 shared by video and audio dialogs: a caption is
    // empty for a position that holds a dialog of the other kind or none.
    virtual bool CanCmdDialog(int n) = 0;
    virtual void CmdDialog(int n) = 0;
    virtual std::wstring GetDialogNameVideoW(int n) = 0;
    virtual std::wstring GetDialogNameAudioW(int n) = 0;

    // Devices 0-99 of each kind; an empty name for an empty slot.
    virtual std::wstring GetDevNameVideoW(int n) = 0;
    virtual std::wstring GetDevNameAudioW(int n) = 0;
    // -1 when none is open.
    virtual int GetDeviceVideo() = 0;
    virtual int GetDeviceAudio() = 0;
    virtual int GetDeviceVideoCount() = 0;
    // The video device may be changed now (no recording runs).
    virtual bool CanDeviceVideo() = 0;
    virtual void CmdDeviceAudio(int n) = 0;
    // Non-zero when the name of video device n begins with "MXDevice ".
    virtual int IsDeviceMX(int n) = 0;

    // 0 none, 1 clockwise, 2 counter-clockwise, plus 4 (mirror in x) and 8 (mirror in y); kept by the window.
    virtual int GetRotate() = 0;
    virtual void SetRotate(int code) = 0;
    // Stores the camera's property values as its defaults.
    virtual void SaveCamDefaults() = 0;
    // The open camera's property settings as a text ("name", a tab and the device, then a line per
    // property: name, value and flags between tabs); the flags of the named property (0 manual); the
    // flags of the named property as the text holds them.
    virtual std::wstring GetCamDefaults() = 0;
    virtual void EnableFlags(int flags, const std::wstring& name) = 0;
    virtual void RestoreFlags(const std::wstring& text, const std::wstring& name) = 0;
};
