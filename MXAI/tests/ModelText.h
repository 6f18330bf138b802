// Model files written out in the tests: a header with the flags evaluation reads and the training settings at
// their defaults, then the layers as given.
#pragma once

#include <string>

namespace mxai::test {

struct HeaderFlags {
    bool oneHot = false;
    bool threshold = false;
    const char* outputThreshold = "0.5";
    bool ordered = false;
};

inline std::string ModelText(const std::string& layers, const HeaderFlags& flags = {}) {
    const auto flag = [](bool on) { return on ? std::string("1") : std::string("0"); };
    return "1 0 0.01 " + flag(flags.oneHot) + " " + flag(flags.threshold) + " " + flags.outputThreshold +
           " 0.1 auto_save.txt 0 " + flag(flags.ordered) + "\n0.9 0.999 1e-8 1000 0.9 SGD\n" + layers;
}

// One identity_x layer that hands its three inputs on unchanged.
inline const char* const kPassThree = "identity_x 0 3\n"
                                      "4 1 0 0 0\n"
                                      "4 0 1 0 0\n"
                                      "4 0 0 1 0\n";

} // namespace mxai::test
