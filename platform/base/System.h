// Facts about the machine and the process, and loading of shared libraries by their Windows names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

namespace mx {

// Online processors. SetProcessorCountForTesting(n > 0) makes GetProcessorCount answer n; 0 restores the
// machine's.
int GetProcessorCount();
void SetProcessorCountForTesting(int count);

// Resident memory of this process in bytes (0 when it cannot be read).
std::uint64_t GetProcessMemoryBytes();
// Physical memory of the machine in bytes (0 when it cannot be read).
std::uint64_t GetPhysicalMemoryBytes();

// Zeroed memory in whole pages straight from the operating system, and back to it at once when unmapped
// (the C library's allocator keeps large freed blocks for later requests). Null when the system has none.
// A block of kHugePageBytes or more starts on a multiple of kHugePageBytes and asks for huge pages: the frame
// road streams through many such planes a frame, and on small pages each page of each stream costs an
// address translation, dearer still in a virtual machine.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
void* MapMemory(std::size_t bytes);
// Gives back a block of MapMemory with the size it was mapped with.
void UnmapMemory(void* block, std::size_t bytes);

// Full path of the running executable.
std::wstring GetExecutablePath();
// Full path of the shared object (or executable) that contains the given address; empty when unknown.
std::wstring GetModulePath(const void* addressInModule);
// Folder of that module, ending with "/".
std::wstring GetModuleFolder(const void* addressInModule);

// "Name.dll" (any case of the extension) in the last path component becomes "libName.so"; a last component
// without that extension is kept as it is. Separators may be "\" or "/"; the result is normalised as
// NormalizePath does (Path.h).
std::wstring MapLibraryName(std::wstring_view path);

// LoadLibraryW counterpart: maps the name, then dlopen with RTLD_NOW | RTLD_LOCAL. Null on failure.
HMODULE LoadLibraryW(const wchar_t* path);
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);
// Text of the last load or lookup failure on this thread.
std::string GetLastLoadError();

} // namespace mx
