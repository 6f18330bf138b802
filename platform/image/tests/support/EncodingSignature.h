// The picture format that encoded bytes begin with, by their signature: "PNG", "JPEG", "GIF", "BMP" or
// "nothing".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mx::test {

inline std::string EncodingSignature(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return "PNG";
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return "JPEG";
    if (bytes.size() >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F')
        return "GIF";
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return "BMP";
    return "nothing";
}

} // namespace mx::test
