// The intake's and the processing step's conversions as the kernels make them, against the processor build's
// routines: grey from colour with and without the mask, colour from grey, floats from bytes, the masked copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MxEngine/cuda/tests/rules/KernelEmulation.h"
#include "MxEngine/modules/MxImageRoutines.h"

namespace {

using namespace mxcuda;

class Conversions : public ::testing::TestWithParam<long long> {
protected:
    long long n = GetParam();
    std::vector<unsigned char> bgr = Bytes(3 * static_cast<std::size_t>(n), 11);
    std::vector<unsigned char> grey = Bytes(static_cast<std::size_t>(n), 12);
    // A mask as the engine keeps it: 255 where a pixel counts, 0 where it was erased.
    std::vector<unsigned char> mask = [this] {
        std::vector<unsigned char> m = Bytes(static_cast<std::size_t>(n), 13);
        for (unsigned char& b : m)
            b = b < 128 ? 0 : 255;
        return m;
    }();
};

TEST_P(Conversions, GreyFromColour) {
    for (const bool masked : {false, true})
        for (const int cores : CoreCounts()) {
            std::vector<unsigned char> expected(static_cast<std::size_t>(n));
            std::vector<unsigned char> device(static_cast<std::size_t>(n), 0x5A);
            if (masked)
                cvt_gs24_to_gs8_mask(bgr.data(), expected.data(), static_cast<std::size_t>(n), mask.data());
            else
                cvt_gs24_to_gs8(bgr.data(), expected.data(), static_cast<std::size_t>(n));
            const GreyData data{bgr.data(), device.data(), masked ? mask.data() : nullptr, n};
            RunGridOnHost(CvtGs24ToGs8Thread, data, ElementLaunch(n, cores));
            EXPECT_EQ(device, expected) << "masked " << masked << ", cores " << cores;
        }
}

TEST_P(Conversions, ColourFromGreyAndFloatsFromBytes) {
    for (const int cores : CoreCounts()) {
        std::vector<unsigned char> expectedColour(3 * static_cast<std::size_t>(n));
        std::vector<unsigned char> colour(expectedColour.size(), 0x5A);
        cvt_gs8_to_gs24(grey.data(), expectedColour.data(), static_cast<std::size_t>(n));
        const GreyToColourData toColour{grey.data(), colour.data(), n};
        RunGridOnHost(CvtGs8ToGs24Thread, toColour, ElementLaunch(n, cores));
        EXPECT_EQ(colour, expectedColour) << "cores " << cores;

        std::vector<float> expectedFloats(static_cast<std::size_t>(n));
        std::vector<float> floats(expectedFloats.size(), -1.0f);
        cvt_8i_to_32f(grey.data(), expectedFloats.data(), static_cast<std::size_t>(n));
        const FloatData toFloats{grey.data(), floats.data(), n};
        RunGridOnHost(Cvt8iTo32fThread, toFloats, ElementLaunch(n, cores));
        EXPECT_EQ(floats, expectedFloats) << "cores " << cores;
    }
}

TEST_P(Conversions, MaskedCopyInBytesAndInWords) {
    std::vector<unsigned char> expected(static_cast<std::size_t>(n));
    mask_cpy8(grey.data(), expected.data(), static_cast<std::size_t>(n), mask.data());
    for (const int cores : CoreCounts()) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(n), 0x5A);
        const MaskCopyData<unsigned char> byteData{bytes.data(), grey.data(), mask.data(), n};
        RunGridOnHost(MaskCopyThread, byteData, ElementLaunch(n, cores));
        EXPECT_EQ(bytes, expected) << "cores " << cores;
        if (n % 8 != 0)
            continue;
        // The word kernel over the same bytes, in buffers aligned for it.
        std::vector<unsigned long long> src(static_cast<std::size_t>(n / 8));
        std::vector<unsigned long long> msk(src.size());
        std::vector<unsigned long long> dst(src.size(), 0);
        std::memcpy(src.data(), grey.data(), static_cast<std::size_t>(n));
        std::memcpy(msk.data(), mask.data(), static_cast<std::size_t>(n));
        const MaskCopyData<unsigned long long> wordData{dst.data(), src.data(), msk.data(), n / 8};
        RunGridOnHost(MaskCopyThread, wordData, ElementLaunch(n / 8, cores));
        EXPECT_EQ(std::memcmp(dst.data(), expected.data(), static_cast<std::size_t>(n)), 0)
            << "cores " << cores;
    }
}

// Sizes that are and are not multiples of the processor routines' 16-pixel blocks and of 8-byte words.
INSTANTIATE_TEST_SUITE_P(Sizes, Conversions, ::testing::Values(1LL, 37LL, 1000LL, 4800LL));

} // namespace
