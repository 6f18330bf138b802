// RFC 1321: four rounds of sixteen steps over each 64-byte block, with the RFC's shift amounts and constants.
#include "platform/base/MxMD5.h"

#include <cstring>

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Each round repeats its own four shifts: steps 16 to 19 use 5, 9, 14 and 20.
constexpr int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

// n must be 1 to 31, because a shift by 32 is undefined; kShift stays within 4 to 23.
std::uint32_t RotateLeft(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void Transform(std::uint32_t state[4], const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Assembles the word low byte first, whatever the host's byte order: 01 02 03 04 gives
        // 0x04030201. Reading single bytes also lets MD5Update pass unaligned input directly.
        x[i] = std::uint32_t{block[i * 4]} | (std::uint32_t{block[i * 4 + 1]} << 8) |
               (std::uint32_t{block[i * 4 + 2]} << 16) | (std::uint32_t{block[i * 4 + 3]} << 24);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        std::uint32_t f = 0;
        int word = 0;
        switch (step / 16) {
        case 0:
            f = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Each round uses all sixteen words once, in its own order; here step 16 takes word 1
            // and step 17 word 6.
            word = (5 * step + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            word = (3 * step + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }
        const std::uint32_t rotated = b + RotateLeft(a + f + kSine[step] + x[word], kShift[step]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    // The block's result is added to the old state, so blocks must be processed in message order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void MD5Init(MD5_CTX* context) {
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* context, const void* data, unsigned length) {
    const auto* input = static_cast<const std::uint8_t*>(data);
    // The bit count also tells how full the buffer is: 0 to 63 bytes, as a full block is
    // transformed at once.
    unsigned used = (context->count[0] >> 3) & 63;
    const std::uint32_t bits = length << 3;
    context->count[0] += bits;
    // A sum smaller than what was added has wrapped, which carries one into the high word. The
    // three bits lost by length << 3 are added below.
    if (context->count[0] < bits)
        ++context->count[1];
    context->count[1] += length >> 29;

    unsigned i = 0;
    const unsigned room = 64 - used;
    // With 60 bytes buffered and 100 new ones, 4 complete the buffer, bytes 4 to 67 are
    // transformed in place, and the last 32 are kept at the buffer's start.
    if (length >= room) {
        std::memcpy(context->buffer + used, input, room);
        Transform(context->state, context->buffer);
        for (i = room; i + 63 < length; i += 64)
            Transform(context->state, input + i);
        used = 0;
    }
    std::memcpy(context->buffer + used, input + i, length - i);
}

void MD5Finish(MD5_CTX* context) {
    std::uint8_t bits[8];
    // The length is saved before padding, because MD5Update counts the padding as well.
    for (int i = 0; i < 8; ++i)
        bits[i] = static_cast<std::uint8_t>(context->count[i / 4] >> (8 * (i % 4)));
    const unsigned used = (context->count[0] >> 3) & 63;
    // Padding of 1 to 64 bytes leaves 56 in the block, and the 8 length bytes then complete it: 55
    // used bytes need 1, 56 need 64.
    const unsigned padding = used < 56 ? 56 - used : 120 - used;
    static const std::uint8_t kPadding[64] = {0x80};
    MD5Update(context, kPadding, padding);
    MD5Update(context, bits, 8);
    for (int i = 0; i < 16; ++i)
        context->digest[i] = static_cast<std::uint8_t>(context->state[i / 4] >> (8 * (i % 4)));
}

void MD5Final(MD5_CTX* context, char* text, int size) {
    // Runs before the check of text, so the raw digest is ready even without a text buffer.
    MD5Finish(context);
    if (text == nullptr || size <= 0)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    // Holds 32 digits, 7 dashes and the final zero.
    char form[40];
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 2 == 0)
            form[n++] = '-';
        form[n++] = kHex[context->digest[i] >> 4];
        form[n++] = kHex[context->digest[i] & 15];
    }
    form[n] = '\0';
    // A size of 10 keeps 9 characters, two groups and their dash; a size of 1 leaves an empty
    // text.
    const int kept = n < size - 1 ? n : size - 1;
    std::memcpy(text, form, static_cast<std::size_t>(kept));
    text[kept] = '\0';
}
