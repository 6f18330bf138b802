// The capture library's module object. It starts the library's media framework for the process and keeps
// every setting the library reads or writes under the key the host chooses below "SOFTWARE\" in the user's
// settings store, one subkey per profile section.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

class CMXAMCapApp {
public:
    // Starts GStreamer once for the process and counts the instance; true when GStreamer runs.
    bool InitInstance();
    void ExitInstance();

    // Sets the key below "SOFTWARE\" (when it differs from the one held).
    void SetRegistryKey(std::wstring_view key);
    std::wstring RegistryKey() const;

    // Writes value as the value entry of section; an entry "prefix\name" is the value name under the subkey
    // of "section\prefix". Nothing is written while no key is set. True once the key could be made.
    bool WriteProfileString(std::wstring_view section, std::wstring_view entry, std::wstring_view value);
    // The text stored as entry of section, or defaultValue when there is none (or it is of another type).
    std::wstring GetProfileString(std::wstring_view section, std::wstring_view entry,
                                  std::wstring_view defaultValue) const;

    // Every character other than a-z, A-Z, 0-9, '-' and '_' becomes '_'.
    static std::wstring SafeSectionName(std::wstring_view section);
    // Reads grow their buffer from 1024 bytes by doubling up to 4 MiB until a read leaves room to spare: the
    // buffer size that reads a value of the given size in bytes, 0 when no buffer is large enough.
    static std::size_t ReadBufferBytesFor(std::size_t valueBytes);

private:
    // The settings key of a section and the value name of an entry.
    bool Locate(std::wstring_view section, std::wstring_view entry, std::wstring& key,
                std::wstring& name) const;

    mutable std::mutex lock_; // guards registryKey_
    std::wstring registryKey_;
};

// The library's one module object.
CMXAMCapApp& GetCaptureApp();

// The folder, ending with "/", of the capture library's own file; empty when that file cannot be told.
std::wstring GetAppModuleFolder();
// The folder where the files that belong beside the library are looked for: the library's own folder, or the
// program's when the library's file cannot be told (the whole path when it has no folder).
std::wstring GetCaptureModuleFolder();

// The ffmpeg program: beside the library, else on the search path; empty when there is none.
std::wstring FindFfmpegProgram();
