// The face library's detector as the engine and its host use it: a cascade file, a bottom-up picture, one
// detection pass and the faces it found. This header is the whole contract between the library and its
// callers.
//
// The library is libCvBridge.so, loaded at run time by the name "CvBridge.dll" (mx::LoadLibraryW). It exports
// two functions with C linkage and nothing else: CvBridgeCreateFace makes a detector (null when it cannot),
// CvBridgeDestroyFace releases one (deleting it through the virtual destructor does the same). Nothing throws
// out of the library: bad input gives false or 0.
//
// Cascade files. SetPath takes a path written with "\" or "/"; a relative path counts from the program's
// folder. When nothing exists at that path and its file name is one the settings use, a packaged cascade
// stands in:
//   ms_face.xml                  -> haarcascade_frontalface_default.xml
//   haarcascade_profileface.xml  -> haarcascade_profileface.xml
// looked up first in the folder "ocv" beside the library, then in the system's cascade folder (opencv-data).
// A file that exists but does not load as a cascade is refused; it is never replaced.
//
// Pictures. SetImage takes 8-bit grey or 24-bit (B, G, R) pixels with rows bottom-up: the first row in memory
// is the bottom row of the picture. Rows follow one another without padding (width or 3 * width bytes). The
// picture is copied, so the caller's buffer may change as soon as SetImage returns.
//
// Faces. GetFace gives x from the left edge and y from the top row of the picture (the last row of the
// buffer), both in the picture's pixels. A cascade gives faces no identity, so the key is always 0.
//
// One detector must not be used by two threads at once; separate detectors are independent.
#pragma once

// The order of the virtual functions is part of the binary interface: add nothing in between.
class COCV_Face {
public:
    virtual ~COCV_Face() = default;

    // Takes the cascade file (see above); true when the detector can use it. On false the detector has no
    // cascade and finds nothing until a later SetPath succeeds.
    virtual bool SetPath(const wchar_t* cascadePath) = 0;

    // The search: the picture is searched at scale times its size (0 < scale <= 1; smaller is faster and
    // misses smaller faces), quality is the number of overlapping detections a face needs (0 or more; more
    // gives fewer false faces), and faces are reported from minSize to maxSize pixels wide in the picture (0
    // for either: no limit). False for values outside these ranges or minSize above a non-zero maxSize; the
    // previous settings then stay. A new detector starts with scale 1, quality 4, sizes 50 to 4000.
    virtual bool Configure(float scale, int quality, int minSize, int maxSize) = 0;

    // Copies the picture for the next Process and forgets the faces of the last one. bitsPerPixel is 8 or 24.
    // False, leaving the detector without a picture, for null pixels, a width or height below 1, another
    // depth or a picture of more than 1 GiB.
    virtual bool SetImage(const unsigned char* pixels, int width, int height, int bitsPerPixel) = 0;

    // Runs the detection on the last picture and returns the number of faces found. mode is 0; any other
    // mode, a detector without a cascade or without a picture gives 0.
    virtual int Process(int mode) = 0;

    // Face index of the last Process (0 <= index < its result): true with its box and key. False, leaving the
    // outputs as they were, for any other index.
    virtual bool GetFace(int index, int& x, int& y, int& width, int& height, int& key) = 0;
};

// The library's exports, looked up by these names.
using CvBridgeCreateFaceFn = COCV_Face* (*)();
using CvBridgeDestroyFaceFn = void (*)(COCV_Face* face);
inline constexpr const char* kCvBridgeCreateFace = "CvBridgeCreateFace";
inline constexpr const char* kCvBridgeDestroyFace = "CvBridgeDestroyFace";
