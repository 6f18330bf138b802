/*
 * Takes apart two kinds of command line. For the export calls, the text after a marker is split
 * into four items, of which three are base64 tokens decoded to UTF-8 paths and the last is plain
 * text. Independently of that, a whole command line can be split by the Windows quoting rules.
 * Malformed export input shows up as an empty result or empty text, not as an exception of its
 * own.
 */
#include "workbook/CommandLine.h"

#include <array>
#include <cstdint>

#include "workbook/WorkbookText.h"

namespace xl {

namespace {

// One more than the largest 6-bit value. The padding character "=" gets it as well, being outside
// the alphabet.
constexpr std::uint32_t kOutsideAlphabet = 64;

constexpr std::array<std::uint8_t, 256> MakeDecodingTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) {
        entry = kOutsideAlphabet;
    }
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        // Indexed through unsigned char, since a plain char may be negative for bytes above 127.
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecodingTable = MakeDecodingTable();

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

} // namespace

Base64Result Base64Decode(std::string_view text) {
    Base64Result result;
    if (text.empty()) {
        return result;
    }
    if (text.size() % 4 != 0) {
        result.message = "Input data size is not a multiple of 4";
        return result;
    }
    // Four characters give three bytes, less one for each "=" among the last two. The text has at
    // least four characters here, so looking back two is within range.
    std::size_t length = text.size() / 4 * 3;
    length -= text[text.size() - 1] == '=' ? 1 : 0;
    length -= text[text.size() - 2] == '=' ? 1 : 0;
    result.bytes.reserve(length);
    for (std::size_t i = 0; i < text.size() && result.bytes.size() < length; i += 4) {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Added and not or-ed, so a value of 64 carries into the bits of the character before
            // it. "QUI=" has the values 16, 20, 8 and 64; its bytes are 65, 66 and 64, and the
            // length of 2 keeps just "AB".
            n = (n << 6) + kDecodingTable[static_cast<unsigned char>(text[i + k])];
        }
        for (int shift = 16; shift >= 0 && result.bytes.size() < length; shift -= 8) {
            result.bytes.push_back(static_cast<char>((n >> shift) & 0xFF));
        }
    }
    return result;
}

std::wstring DecodeArgument(std::string_view token) {
    // The error message is dropped here, so a token of a wrong length and an empty token both come
    // out as empty text.
    return FromUtf8(Base64Decode(token).bytes);
}

std::vector<std::string> ExportArguments(std::string_view commandLine, std::string_view marker) {
    const std::size_t found = commandLine.find(marker);
    if (found != std::string_view::npos && found > 0) {
        commandLine.remove_prefix(found + marker.size());
    }
    return SplitStringA(commandLine, " ");
}

std::optional<ExportCall> ReadExportCall(std::string_view commandLine, std::string_view marker) {
    const std::vector<std::string> items = ExportArguments(commandLine, marker);
    if (items.size() != 4) {
        return std::nullopt;
    }
    ExportCall call{DecodeArgument(items[0]), DecodeArgument(items[1]), DecodeArgument(items[2]), {}};
    for (const char c : items[3]) {
        // Widened byte by byte without decoding; the step through unsigned char keeps bytes above
        // 127 from turning into negative values.
        call.options.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return call;
}

std::vector<std::wstring> SplitWindowsCommandLine(std::wstring_view text) {
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    // The program name: no escapes.
    std::wstring first;
    if (i < text.size() && text[i] == L'"') {
        ++i;
        while (i < text.size() && text[i] != L'"') {
            first.push_back(text[i++]);
        }
        if (i < text.size()) {
            ++i;
        }
    } else {
        while (i < text.size() && !IsBlank(text[i])) {
            first.push_back(text[i++]);
        }
    }
    // Added even when the text is empty, so the result has at least one element.
    arguments.push_back(first);

    while (true) {
        while (i < text.size() && IsBlank(text[i])) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        std::wstring argument;
        bool quoted = false;
        while (i < text.size() && (quoted || !IsBlank(text[i]))) {
            if (text[i] == L'\\') {
                std::size_t backslashes = 0;
                while (i < text.size() && text[i] == L'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < text.size() && text[i] == L'"') {
                    // 2n backslashes and a quote: n backslashes, the quote delimits; 2n+1: n and a literal
                    // quote.
                    argument.append(backslashes / 2, L'\\');
                    // With an even count the quote is left in place, and the next pass treats it
                    // as a delimiter. Three backslashes and a quote give one backslash and a
                    // literal quote.
                    if (backslashes % 2 == 1) {
                        argument.push_back(L'"');
                        ++i;
                    }
                } else {
                    argument.append(backslashes, L'\\');
                }
            } else if (text[i] == L'"') {
                // Inside quotes, a doubled quote stands for one literal quote and the quoted
                // stretch goes on.
                if (quoted && i + 1 < text.size() && text[i + 1] == L'"') {
                    argument.push_back(L'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(text[i++]);
            }
        }
        // Added even when empty, so that "" on the command line counts as an argument. A quote
        // left open runs to the end of the text.
        arguments.push_back(argument);
    }
    return arguments;
}

} // namespace xl
