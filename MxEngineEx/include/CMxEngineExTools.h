// Picture tools for hosts, for the raw frames the framework hands them: a rectangle outline drawn into the
// pixels, and the pixels encoded as a picture file in memory.
//
// Raw pixels: height rows of width pixels of bpp bits (8, 16, 24 or 32), rows packed without padding. Row 0
// is the first row in memory when height is positive and the last when it is negative. A colour is the low
// byte, the low 16 bits, the three low bytes (low byte first in memory) or the whole value.
#pragma once

#include "MxEngineEx/include/MxEngineExApi.h"
#include "platform/base/WinTypes.h"

namespace CMxEngineExNS {

class MX_ENGINEEX_API CMxEngineExTools {
public:
    // The outline of rect (its corners in either order) clipped to the picture; rows rect.top and
    // rect.bottom, columns rect.left and rect.right, the right column drawn only up to the row ends.
    static void rectangle(void* pixels, int width, int height, int bpp, const mx::RECT& rect,
                          unsigned long colour);
    // The picture as a file in memory, in the encoding format names: "png", "jpg", "gif" or any other
    // three-letter extension (BMP), or a file name whose extension says the same. 8-bit pixels are grey
    // levels; 16-bit pixels are 5-5-5 colours. Null (and *size 0) when there are no pixels, format has no
    // extension or nothing could be encoded; otherwise *size receives the number of bytes. free_mem releases
    // the buffer.
    static void* pack_image(void* pixels, int width, int height, int bpp, char* format, int* size);
    static void free_mem(void* p);
};

} // namespace CMxEngineExNS
