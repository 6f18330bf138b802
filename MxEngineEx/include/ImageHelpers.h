// Pictures as the framework copies, crops, scales and encodes them, and the process-wide cache of decoded
// picture files that its windows and overlays share.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

// target becomes a copy of source; an empty source empties target.
void ImageClone(const mx::Image& source, mx::Image& target);
// The rectangle is clamped to source (and written back so), then stretched by nearest pixels into a new
// target of the clamped size times scale (rounded), with source's depth and palette. False when source is
// empty or target cannot be made (an empty rectangle, a scale that leaves no pixel).
bool ImageCropScaled(const mx::Image& source, mx::RECT& rectangle, mx::Image& target, double scale);
// The encoded picture: kind 1 JPEG, 2 PNG, 3 GIF, anything else BMP. False for an empty picture.
bool ImageSaveToMemory(const mx::Image& picture, std::vector<std::uint8_t>& bytes, int kind);
// The kind from a file name's extension (a three-character name is the extension itself), in any case:
// "png", "jpg", "gif", anything else BMP. False without writing when the last "." lies before the last
// separator or there is none.
bool ImageSaveToMemoryByExt(const mx::Image& picture, std::vector<std::uint8_t>& bytes,
                            std::wstring_view name);

using SharedImage = std::shared_ptr<const mx::Image>;

// The decoded picture of a file, loaded once and kept; loaded again when the file has changed since. Null
// when the file cannot be loaded. With wait, a background load of the same file is waited for first.
SharedImage ImageCacheGet(std::wstring_view path, bool wait = true);
// Starts loading the file in the background unless it is cached or already being loaded.
void ImageCachePrefetch(std::wstring_view path);
// Whether the file is cached or being loaded.
bool ImageCacheHolds(std::wstring_view path);
// Keeps at most count pictures, dropping the ones loaded first (0 empties the cache). Holders keep theirs.
void ImageCacheTrim(std::size_t count);
// Waits for every background load.
void ImageCacheJoinLoaders();
