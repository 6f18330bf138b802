// GIF through giflib's record interface, decoding only as far as the first frame, so that the rest of an
// animation is neither decoded nor needed intact; encoding writes one frame with one colour table.
// The picture is the logical screen (grown to hold the frame if the file says less); what the first frame
// does not cover is transparent when the frame has a transparent colour, else the screen's background colour.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/image/ImageCodecs.h"

namespace mx {
namespace {

struct MemoryReader {
    ImageCodecs::FileData file;
    std::size_t position = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* to, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t available = reader->file.size() - reader->position;
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), available);
    std::memcpy(to, reader->file.data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

bool GifFailure(int code, std::string& error) {
    const char* text = GifErrorString(code);
    error = std::string("bad GIF file: ") + (text != nullptr ? text : "error " + std::to_string(code));
    return false;
}

// Reads the records up to the first frame's descriptor; returns the frame's transparent colour index.
bool ReadToFirstFrame(GifFileType* gif, int& transparent, std::string& error) {
    transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return GifFailure(gif->Error, error);
        if (type == IMAGE_DESC_RECORD_TYPE)
            return true;
        if (type == TERMINATE_RECORD_TYPE) {
            error = "GIF file without a picture";
            return false;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            return GifFailure(gif->Error, error);
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return GifFailure(gif->Error, error);
        }
    }
}

// The most pixels that the given bytes of picture data can stand for. A GIF says its size in a few header
// bytes, so a file of some dozen bytes can ask for a gigabyte: the picture is held to what its data can
// carry. Each code takes at least 3 bits; the k-th code since a table reset stands for at most k pixels, and
// none for more than 4096.
long long MostPixelsOf(std::size_t dataBytes) {
    const long long codes = static_cast<long long>(dataBytes) * 8 / 3;
    return codes * std::min<long long>(codes, 4096);
}

int WriteToMemory(GifFileType* gif, const GifByteType* from, int count) {
    auto* file = static_cast<ImageCodecs::Bytes*>(gif->UserData);
    file->insert(file->end(), from, from + std::max(count, 0));
    return count;
}

struct GifWriterClose {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
    }
};

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// The picture's pixels as colour indexes, top row first, and their colour table: an 8-bit picture's own
// palette; the picture's own colours when a deeper picture has no more than 256; else the 256 colours
// giflib's quantiser picks.
bool ToIndexes(const Image& image, std::vector<GifByteType>& indexes, std::array<GifColorType, 256>& colours,
               std::string& error) {
    const std::size_t width = static_cast<std::size_t>(image.Width());
    const std::size_t height = static_cast<std::size_t>(image.Height());
    indexes.resize(width * height);
    if (image.BitsPerPixel() == 8) {
        for (std::size_t i = 0; i < 256; ++i) {
            const RGBQUAD& entry = image.Palette()[i];
            colours[i] = GifColorType{entry.rgbRed, entry.rgbGreen, entry.rgbBlue};
        }
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(indexes.data() + y * width, image.Row(static_cast<int>(y)), width);
        return true;
    }
    const std::size_t bytesPerPixel = static_cast<std::size_t>(image.BitsPerPixel() / 8);
    std::vector<GifByteType> red(width * height);
    std::vector<GifByteType> green(width * height);
    std::vector<GifByteType> blue(width * height);
    std::unordered_map<std::uint32_t, GifByteType> own;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* from = image.Row(static_cast<int>(y));
        for (std::size_t x = 0; x < width; ++x, from += bytesPerPixel) {
            const std::size_t at = y * width + x;
            blue[at] = from[0];
            green[at] = from[1];
            red[at] = from[2];
            if (own.size() <= 256) {
                const std::uint32_t key = static_cast<std::uint32_t>(from[2]) << 16 | from[1] << 8 | from[0];
                const auto [entry, added] = own.try_emplace(key, static_cast<GifByteType>(own.size()));
                if (added && own.size() <= 256)
                    colours[entry->second] = GifColorType{from[2], from[1], from[0]};
                indexes[at] = entry->second;
            }
        }
    }
    if (own.size() <= 256)
        return true;
    int count = 256;
    if (GifQuantizeBuffer(static_cast<unsigned>(width), static_cast<unsigned>(height), &count, red.data(),
                          green.data(), blue.data(), indexes.data(), colours.data()) == GIF_ERROR) {
        error = "cannot reduce the picture to 256 colours";
        return false;
    }
    return true;
}

} // namespace

bool ImageCodecs::EncodeGif(const Image& image, Bytes& file, std::string& error) {
    // The screen and frame sizes are 16-bit fields: a larger picture would come out cut to another size.
    if (image.Width() > 0xFFFF || image.Height() > 0xFFFF) {
        error = "picture too large for GIF";
        return false;
    }
    std::vector<GifByteType> indexes;
    std::array<GifColorType, 256> colours{};
    if (!ToIndexes(image, indexes, colours, error))
        return false;
    const std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(256, colours.data()));
    if (!map) {
        error = "out of memory encoding a GIF picture";
        return false;
    }
    Bytes written;
    int openError = 0;
    std::unique_ptr<GifFileType, GifWriterClose> gif(EGifOpen(&written, WriteToMemory, &openError));
    if (!gif)
        return GifFailure(openError, error);
    if (EGifPutScreenDesc(gif.get(), image.Width(), image.Height(), 8, 0, map.get()) == GIF_ERROR ||
        EGifPutImageDesc(gif.get(), 0, 0, image.Width(), image.Height(), false, nullptr) == GIF_ERROR)
        return GifFailure(gif->Error, error);
    for (int y = 0; y < image.Height(); ++y) {
        GifByteType* line =
            indexes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width());
        if (EGifPutLine(gif.get(), line, image.Width()) == GIF_ERROR)
            return GifFailure(gif->Error, error);
    }
    // Closing writes the trailer.
    int closeError = 0;
    if (EGifCloseFile(gif.release(), &closeError) == GIF_ERROR)
        return GifFailure(closeError, error);
    file = std::move(written);
    return true;
}

bool ImageCodecs::IsGif(FileData file) {
    return file.size() >= 6 &&
           (std::memcmp(file.data(), "GIF87a", 6) == 0 || std::memcmp(file.data(), "GIF89a", 6) == 0);
}

bool ImageCodecs::DecodeGif(FileData file, Image& image, std::string& error) {
    MemoryReader reader{file};
    int openError = 0;
    const std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&reader, ReadFromMemory, &openError));
    if (!gif)
        return GifFailure(openError, error);
    int transparent = NO_TRANSPARENT_COLOR;
    if (!ReadToFirstFrame(gif.get(), transparent, error))
        return false;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return GifFailure(gif->Error, error);

    const GifImageDesc frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr) {
        error = "GIF picture without colours";
        return false;
    }
    if (frame.Width < 1 || frame.Height < 1) {
        error = "bad GIF frame size";
        return false;
    }
    const long long width =
        std::max<long long>(gif->SWidth, static_cast<long long>(frame.Left) + frame.Width);
    const long long height =
        std::max<long long>(gif->SHeight, static_cast<long long>(frame.Top) + frame.Height);
    if (width * height > MostPixelsOf(file.size() - reader.position)) {
        error = "GIF picture larger than its file can hold";
        return false;
    }
    // Indexes beyond the colour map show black.
    std::array<RGBQUAD, 256> colours{};
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        colours[i] = RGBQUAD{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};

    const bool alpha = transparent != NO_TRANSPARENT_COLOR;
    const int bytesPerPixel = alpha ? 4 : 3;
    // Without transparency every pixel is written: the background first, then the frame.
    if (!CreateFor(image, width, height, alpha ? 32 : 24, error, alpha ? Pixels::Black : Pixels::Unwritten))
        return false;
    if (!alpha) {
        const ColorMapObject* screenMap = gif->SColorMap;
        const bool known = screenMap != nullptr && gif->SBackGroundColor < screenMap->ColorCount;
        const GifColorType background = known ? screenMap->Colors[gif->SBackGroundColor] : GifColorType{};
        for (int y = 0; y < image.Height(); ++y) {
            std::uint8_t* to = image.Row(y);
            for (int x = 0; x < image.Width(); ++x, to += 3) {
                to[0] = background.Blue;
                to[1] = background.Green;
                to[2] = background.Red;
            }
        }
    }

    // Interlaced frames send every 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd from 1.
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    static constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kPassStart[pass] : 0;
        const int step = frame.Interlace ? kPassStep[pass] : 1;
        for (int row = start; row < frame.Height; row += step) {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) {
                image.Destroy();
                return GifFailure(gif->Error, error);
            }
            std::uint8_t* to =
                image.Row(frame.Top + row) + static_cast<std::size_t>(frame.Left) * bytesPerPixel;
            for (const GifPixelType index : line) {
                const RGBQUAD& colour = colours[index];
                to[0] = colour.rgbBlue;
                to[1] = colour.rgbGreen;
                to[2] = colour.rgbRed;
                if (alpha)
                    to[3] = index == transparent ? 0 : 255;
                to += bytesPerPixel;
            }
        }
    }
    if (alpha)
        MarkAlpha(image);
    return true;
}

} // namespace mx
