// The MD5 message digest (RFC 1321), the one of the system: the framework keeps digests as a text of eight
// groups of four upper-case hexadecimal digits, and hands the raw 16 bytes to the engine.
#pragma once

#include <cstdint>

struct MD5_CTX {
    std::uint32_t state[4];
    std::uint32_t count[2]; // message length in bits, low word first
    std::uint8_t buffer[64];
    std::uint8_t digest[16]; // valid after MD5Finish
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* data, unsigned length);
// Pads the message and leaves the digest in context->digest.
void MD5Finish(MD5_CTX* context);
// MD5Finish, then the text form "9001-5098-3CD2-..." (39 characters and a zero) into text, cut to size - 1
// characters when the buffer is smaller.
void MD5Final(MD5_CTX* context, char* text, int size);
