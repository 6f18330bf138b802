// The face library's detector, as the engine uses it: a cascade file, an 8-bit or 24-bit bottom-up picture, a
// detection pass and the faces it found (x, y, width, height and one more value per face, y counted from the top of
// the picture).
//
// The library itself is made elsewhere and handed to the engine through SetFaceLibrary; while none is set, no
// detector can be made and the engine's face bridge answers "no detector".
#pragma once

#include <memory>

class COCV_Face {
public:
    virtual ~COCV_Face() = default;
    // Whether the cascade file was accepted.
    virtual bool SetPath(const wchar_t* cascadePath) = 0;
    virtual void Configure(float scale, int quality, int minSize, int maxSize) = 0;
    virtual void SetImage(const unsigned char* pixels, int width, int height, int bitsPerPixel) = 0;
    // Number of faces found in the last picture.
    virtual int Process(int mode) = 0;
    virtual void GetFace(int index, int& x, int& y, int& width, int& height, int& key) = 0;
};

// Makes detectors of the face library; null when the library is not available.
class CFaceLibrary {
public:
    virtual ~CFaceLibrary() = default;
    virtual std::unique_ptr<COCV_Face> CreateDetector() = 0;
};

// The face library of this engine module (not owned). Null removes it.
void SetFaceLibrary(CFaceLibrary* library);
CFaceLibrary* GetFaceLibrary();
