// A custom face library for the engine's tests. The frame's first byte says what it does:
//   0     three faces: widths 100 (key = the first byte of the frame's second row, which tells where rows
//         start), 30 and 300 pixels;
//   1     claims 1000 faces and fills every entry the engine gave room for;
//   other no face.
#include <cstdint>

struct TestRect {
    std::int32_t left, top, right, bottom;
};

extern "C" __attribute__((visibility("default"))) int custom_face_detect(const unsigned char* pixels,
                                                                         int width, int height,
                                                                         int bitsPerPixel, TestRect* rects,
                                                                         int* keys, int capacity, int, int) {
    if (pixels == nullptr || bitsPerPixel != 8 || width < 1 || height < 2 || capacity < 3)
        return 0;
    const int stride = (width + 3) / 4 * 4;
    switch (pixels[0]) {
    case 0:
        rects[0] = {100, 200, 200, 320};
        keys[0] = pixels[stride];
        rects[1] = {10, 10, 40, 40};
        keys[1] = 0;
        rects[2] = {300, 100, 600, 400};
        keys[2] = 0;
        return 3;
    case 1:
        for (int i = 0; i < capacity; ++i) {
            rects[i] = {i, 0, i + 60, 60};
            keys[i] = i + 1;
        }
        return 1000;
    default:
        return 0;
    }
}
