// Room for a file on its disk before it is written: the file is made as long as it will be, so that a
// recording into it does not run out of space on the way and its blocks lie together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mx {

// Makes the file (created when missing, never truncated) at least bytes long, with the disk space given to it
// now; false, leaving what was there, when the disk has no room or the file cannot be opened.
bool PreallocateFile(const std::wstring& path, std::uint64_t bytes);
// The bytes the calling user may still write on the disk that holds path; nothing when it cannot be told.
std::optional<std::uint64_t> FreeDiskBytes(const std::wstring& path);

} // namespace mx
