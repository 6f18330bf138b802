// One end of the network link in a process of its own, through the library's exports alone: the far side of
// the two-process tests and the target of the fuzzing script. It takes commands as lines on its standard
// input and tells on its standard output, one line each, what it sent and what its callbacks received.
//
//   netctrl_node controller|terminal PEER P1 P2 P3 EXT
//
// Commands:                              Answers:
//   tag ID NAME                            (none)
//   peer TEXT                              (none)
//   var ID F1BITS F2BITS I1 I2             sent var RESULT          (float bits in hexadecimal)
//   request TAG VALUE                      sent request RESULT
//   image FILE NAMEHEX                     sent image RESULT        (NAMEHEX "-": no name)
//   test                                   sent test RESULT
//   quit                                   stopped MILLISECONDS, then the process ends with 0
// Callbacks:
//   var PEER COUNT ID:F1BITS:F2BITS:I1:I2 ...
//   request PEER VALUE TAGHEX
//   imagepack PEER NAMEHEX BYTESHEX
//   image PEER WIDTH HEIGHT BITS ROWSHEX
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "MxNetCtrl/MxNetCtrl.h"

namespace {

std::mutex g_outputLock;

void Say(const std::string& line) {
    std::lock_guard guard(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(2 * size + 1);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text.empty() ? "-" : text;
}

std::vector<unsigned char> FromHex(const std::string& text) {
    std::vector<unsigned char> bytes;
    if (text == "-")
        return bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::uint32_t Bits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FromBits(std::uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string BitsText(float value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", Bits(value));
    return text;
}

void OnVar(void*, void*, const char* peer, const int* ids, const tagMX_VAR* values, int count) {
    std::string line = std::string("var ") + peer + " " + std::to_string(count);
    for (int i = 0; i < count; ++i)
        line += " " + std::to_string(ids[i]) + ":" + BitsText(values[i].f1) + ":" + BitsText(values[i].f2) +
                ":" + std::to_string(values[i].i1) + ":" + std::to_string(values[i].i2);
    Say(line);
}

void OnRqst(void*, void*, const char* peer, const char* record, int value) {
    Say(std::string("request ") + peer + " " + std::to_string(value) + " " +
        Hex(record, std::strlen(record)));
}

void OnImagePack(void*, void*, const char* peer, const void* bytes, int length, const char* name,
                 int nameLength) {
    Say(std::string("imagepack ") + peer + " " + Hex(name, static_cast<std::size_t>(nameLength)) + " " +
        Hex(bytes, static_cast<std::size_t>(length)));
}

void OnImage(void*, void*, const char* peer, const void* bits, int width, int height, int bitsPerPixel) {
    const std::size_t stride = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
    Say(std::string("image ") + peer + " " + std::to_string(width) + " " + std::to_string(height) + " " +
        std::to_string(bitsPerPixel) + " " + Hex(bits, stride * static_cast<std::size_t>(height)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s controller|terminal PEER P1 P2 P3 EXT\n", argv[0]);
        return 2;
    }
    const std::string role = argv[1];
    const int p1 = std::atoi(argv[3]), p2 = std::atoi(argv[4]), p3 = std::atoi(argv[5]);
    void* module = role == "controller" ? mx_netctrl_Connect(nullptr, argv[2], p1, p2, p3)
                                        : mx_netctrl_TermConnect(nullptr, argv[2], p1, p2, p3);
    if (module == nullptr) {
        std::fprintf(stderr, "no module for peer %s\n", argv[2]);
        return 1;
    }
    mx_netctrl_SetExtVer(module, std::atoi(argv[6]));
    mx_netctrl_SetCallbackOnVar(module, OnVar, nullptr);
    mx_netctrl_SetCallbackOnRqst(module, OnRqst, nullptr);
    mx_netctrl_SetCallbackOnImagePack(module, OnImagePack, nullptr);
    mx_netctrl_SetCallbackOnImage(module, OnImage, nullptr);
    Say("ready");

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "tag") {
            int id = 0;
            std::string name;
            words >> id >> name;
            mx_netctrl_AddTag(module, id, name.c_str());
        } else if (command == "peer") {
            std::string peer;
            words >> peer;
            mx_netctrl_Connect(module, peer.c_str(), 0, 0, 0);
        } else if (command == "var") {
            int id = 0;
            std::uint32_t f1 = 0, f2 = 0;
            tagMX_VAR value{};
            words >> id >> std::hex >> f1 >> f2 >> std::dec >> value.i1 >> value.i2;
            value.f1 = FromBits(f1);
            value.f2 = FromBits(f2);
            Say("sent var " + std::to_string(mx_netctrl_PutVar(module, nullptr, &id, &value, 1)));
        } else if (command == "request") {
            std::string tag;
            int value = 0;
            words >> tag >> value;
            Say("sent request " + std::to_string(mx_netctrl_RqstTag(module, tag.c_str(), value)));
        } else if (command == "image") {
            std::string file, nameHex;
            words >> file >> nameHex;
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
            const std::vector<unsigned char> name = FromHex(nameHex);
            Say("sent image " +
                std::to_string(mx_netctrl_PutImage(module, bytes.data(), static_cast<int>(bytes.size()),
                                                   name.data(), static_cast<int>(name.size()))));
        } else if (command == "test") {
            Say("sent test " + std::to_string(mx_netctrl_Test(module)));
        } else if (command == "quit") {
            break;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    mx_netctrl_Disconnect(module, nullptr);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    Say("stopped " + std::to_string(took.count()));
    return 0;
}
