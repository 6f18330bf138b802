// Custom face libraries: a small XML file (a "custom face file") names a library whose function
// "custom_face_detect" finds faces in the engine's frames in place of the face library's cascades.
//
// A settings text names the file, and the library is then run for every frame; so a library is loaded only
// from the folder that holds the engine's own libraries. Its name is resolved there ("Name.dll" standing for
// "libName.so", as everywhere in the system) and never through the loader's search path; a name that leads
// anywhere else, absolute or relative, is refused with an event-log entry.
#pragma once

#include <map>
#include <string>

#include "platform/base/WinTypes.h"

// int custom_face_detect(pixels, width, height, bitsPerPixel, rects, keys, capacity, minSize, maxSize):
// pixels are the frame's 8-bit rows in the frame's own order, each padded to a multiple of 4 bytes; the
// function writes at most capacity rectangles (stored rows) and keys and returns how many it found.
using CustomFaceDetectFn = int (*)(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                                   mx::RECT* rects, int* keys, int capacity, int minSize, int maxSize);
inline constexpr const char* kCustomFaceExport = "custom_face_detect";

// Whether the file at path reads as a custom face file: one of its lines (read 1,024 bytes at most at a time)
// holds "<custom_face". False when it cannot be opened.
bool IsCustomFaceFile(const std::wstring& path);

class CCustomFaceLibraries {
public:
    struct Entry {
        mx::HMODULE library = nullptr;
        CustomFaceDetectFn detect = nullptr; // null: the file gave no usable function
    };

    // Libraries are allowed from allowedFolder only (normally EngineLibraryFolder()).
    explicit CCustomFaceLibraries(std::wstring allowedFolder);
    // Frees every library loaded.
    ~CCustomFaceLibraries();
    CCustomFaceLibraries(const CCustomFaceLibraries&) = delete;
    CCustomFaceLibraries& operator=(const CCustomFaceLibraries&) = delete;

    bool Holds(const std::wstring& customFile) const { return entries_.count(customFile) != 0; }
    // The entry of the custom face file (a full path), read and loaded on the first request. A file that
    // does not parse, names no library, names one outside the allowed folder, one that does not load or one
    // without the export gives an entry without a function, logged once.
    Entry Find(const std::wstring& customFile);

    // The library path a "dll" attribute stands for, or empty when it lies outside the allowed folder.
    std::wstring ResolveLibrary(const std::wstring& name) const;

private:
    Entry Load(const std::wstring& customFile);

    std::wstring allowedFolder_;
    std::map<std::wstring, Entry> entries_;
};
