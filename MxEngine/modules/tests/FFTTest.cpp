// The two FFTs: exact spectra of constants and whole-period cosines, size handling, the eight-lane power
// with its threshold, and the double magnitudes of random data against numpy's FFT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/modules/FFT_JNI.h"
#include "MxEngine/modules/FloatFFT8.h"
#include "MxEngine/tests/support/PythonReference.h"

namespace {

// Checks two transforms, one in double precision for a single signal and one in float for eight
// signals side by side. Their output is held against closed formulas, against numpy run as a
// script, and against a radix-2 transform written out here. A cosine of whole periods falls into a
// single bin, which makes its spectrum known in advance. Both transforms take the size with the
// call, where 0 asks for the size already held, and return null when there is no usable one. The
// returned values are read in place, so the transform must live as long as they are used.
std::vector<float> Cosine(int n, int periods, float amplitude = 1.0f) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = amplitude * static_cast<float>(std::cos(2.0 * std::numbers::pi * periods * i / n));
    return x;
}

std::vector<float> RandomSignal(int n, unsigned seed) {
    // The seed is fixed by the caller, so a failing signal comes up again on the next run.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = value(gen);
    return x;
}

// |fft(x)| of the lower half, computed by numpy from the same float values.
std::vector<double> NumpyMagnitudes(const std::vector<float>& x) {
    // ndmin=1 keeps a lone value an array, and repr writes digits enough to read the same double
    // back, so the text files between the two programs lose nothing.
    const char* script =
        "import numpy, sys\n"
        "x = numpy.loadtxt(sys.argv[1], ndmin=1)\n"
        "with open(sys.argv[2], 'w') as out:\n"
        "    out.write(' '.join(repr(float(v)) for v in numpy.abs(numpy.fft.fft(x))[: len(x) // 2]))\n";
    const std::vector<std::vector<double>> lines =
        pyref::Run(script, {std::vector<double>(x.begin(), x.end())});
    // Anything but one line of output becomes an empty vector, which the caller's size check then
    // reports.
    return lines.size() == 1 ? lines[0] : std::vector<double>{};
}

// ---- FFT_JNI ----

TEST(FFT_JNI, NeverSizedGivesNoSpectrum) {
    FFT_JNI fft;
    const float x[4] = {1, 2, 3, 4};
    EXPECT_EQ(fft.Magnitudes(x, 0), nullptr);
    EXPECT_EQ(fft.Magnitudes(nullptr, 0), nullptr);
}

TEST(FFT_JNI, SizesThatAreNotPowersOfTwoGiveNoSpectrum) {
    const std::vector<float> x(128, 1.0f);
    // 1 is among the refused sizes although it is 2 to the power 0. The 128 values of x cover
    // every size tried here.
    for (int n : {1, 3, 6, 100, 127, -4}) {
        FFT_JNI fft;
        EXPECT_EQ(fft.Magnitudes(x.data(), n), nullptr) << n;
    }
    // A sized instance asked for a bad size drops its size rather than read past the caller's values.
    FFT_JNI fft;
    ASSERT_NE(fft.Magnitudes(x.data(), 128), nullptr);
    // 96 is refused and also takes away the 128 held before, so the 0 below finds no size to fall
    // back on.
    fft.Init(96);
    EXPECT_EQ(fft.Magnitudes(x.data(), 0), nullptr);
}

TEST(FFT_JNI, ConstantGivesAllOfItInBinZero) {
    for (int n : {2, 8, 128, 1024}) {
        FFT_JNI fft;
        const std::vector<float> x(n, 2.5f);
        const double* m = fft.Magnitudes(x.data(), n);
        ASSERT_NE(m, nullptr);
        // Bin 0 is the plain sum, 8 * 2.5 = 20 for n = 8. These sums are exact in double, while
        // the other bins only cancel up to rounding that grows with n.
        EXPECT_DOUBLE_EQ(m[0], n * 2.5) << n;
        for (int i = 1; i < n / 2; ++i)
            EXPECT_NEAR(m[i], 0.0, 1e-9 * n) << n << " bin " << i;
    }
}

TEST(FFT_JNI, CosineOfWholePeriodsGivesHalfTheSizeInItsBin) {
    struct Case {
        int n;
        int k;
    };
    // Each k is below n / 2, so its bin is in the returned half. A cosine splits evenly between
    // bins k and n - k, which leaves n / 2 here: 32 in bin 5 for n = 64.
    for (const Case c : {Case{8, 1}, Case{64, 5}, Case{128, 17}, Case{1024, 300}}) {
        FFT_JNI fft;
        const std::vector<float> x = Cosine(c.n, c.k);
        const double* m = fft.Magnitudes(x.data(), c.n);
        ASSERT_NE(m, nullptr);
        for (int i = 0; i < c.n / 2; ++i)
            EXPECT_NEAR(m[i], i == c.k ? c.n / 2.0 : 0.0, 1e-4) << c.n << " bin " << i;
    }
}

TEST(FFT_JNI, InitWithTheCurrentSizeKeepsTheLastOutput) {
    FFT_JNI fft;
    const std::vector<float> x = Cosine(64, 3);
    const double* m = fft.Magnitudes(x.data(), 64);
    ASSERT_NE(m, nullptr);
    const std::vector<double> before(m, m + 32);
    fft.Init(64);
    // m is read again without a new call, so Init with the same size may neither clear nor move
    // the output.
    EXPECT_EQ(std::vector<double>(m, m + 32), before);
}

TEST(FFT_JNI, ANewSizeRebuildsTheTransform) {
    FFT_JNI fft;
    const std::vector<float> small = Cosine(16, 2);
    ASSERT_NE(fft.Magnitudes(small.data(), 16), nullptr);
    const std::vector<float> large = Cosine(256, 40);
    // The pointer is taken anew after the change of size. Bin 2, where the small signal had its
    // peak, must be empty now.
    const double* m = fft.Magnitudes(large.data(), 256);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m[40], 128.0, 1e-4);
    EXPECT_NEAR(m[2], 0.0, 1e-4);
}

TEST(FFT_JNI, ClearForgetsTheSize) {
    FFT_JNI fft;
    const std::vector<float> x(32, 1.0f);
    ASSERT_NE(fft.Magnitudes(x.data(), 32), nullptr);
    fft.Clear();
    EXPECT_EQ(fft.Magnitudes(x.data(), 0), nullptr);
}

TEST(FFT_JNI, RandomDataAgreesWithNumpy) {
    if (const std::string missing = pyref::MissingModule("numpy", "python3-numpy"); !missing.empty())
        GTEST_SKIP() << missing;
    unsigned seed = 11;
    for (int n : {2, 16, 128, 1024, 4096}) {
        const std::vector<float> x = RandomSignal(n, seed++);
        const std::vector<double> expected = NumpyMagnitudes(x);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(n / 2)) << n;
        FFT_JNI fft;
        const double* m = fft.Magnitudes(x.data(), n);
        ASSERT_NE(m, nullptr);
        // The sum of all |x| is the most that a bin can reach. Measuring the error against it
        // keeps the tolerance sensible in bins that are nearly 0.
        double scale = 0.0;
        for (float v : x)
            scale += std::fabs(v);
        for (int i = 0; i < n / 2; ++i)
            EXPECT_NEAR(m[i], expected[i], 1e-9 * scale) << n << " bin " << i;
    }
}

// The radix-2 transform written out butterfly by butterfly, twiddle after twiddle, in double precision: the
// transform gives exactly these magnitudes, whatever order it takes a stage's butterflies in.
std::vector<double> PlainMagnitudes(const std::vector<float>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> re(x.begin(), x.end());
    std::vector<double> im(x.size(), 0.0);
    // Sorts the values by their indices with the bits reversed; j follows i as a counter that
    // carries from the top bit down. For n = 8, i = 1 gives j = 4 and i = 3 gives j = 6. Swapping
    // only when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int half = 1; half < n; half *= 2) {
        const int stride = n / (2 * half);
        for (int k = 0; k < half; ++k) {
            // The order of these operations belongs to the reference: another grouping could round
            // differently, and the test below compares without tolerance.
            const double angle = k * stride * -6.283185307179586 / n;
            const double c = std::cos(angle);
            const double d = std::sin(angle);
            for (int l = k; l < n; l += 2 * half) {
                const int p = l + half;
                const double tr = c * re[p] - d * im[p];
                const double ti = d * re[p] + c * im[p];
                // The entries at p are written first, because they need the values at l from
                // before the sums are added.
                re[p] = re[l] - tr;
                im[p] = im[l] - ti;
                re[l] += tr;
                im[l] += ti;
            }
        }
    }
    std::vector<double> magnitudes(static_cast<std::size_t>(n / 2));
    for (int i = 0; i < n / 2; ++i)
        magnitudes[static_cast<std::size_t>(i)] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
    return magnitudes;
}

TEST(FFT_JNI, MagnitudesAreThoseOfThePlainButterflies) {
    unsigned seed = 3;
    for (int n : {2, 4, 8, 16, 128, 1024}) {
        const std::vector<float> x = RandomSignal(n, seed++);
        const std::vector<double> expected = PlainMagnitudes(x);
        FFT_JNI fft;
        const double* m = fft.Magnitudes(x.data(), n);
        ASSERT_NE(m, nullptr) << n;
        for (int i = 0; i < n / 2; ++i)
            ASSERT_EQ(m[i], expected[static_cast<std::size_t>(i)]) << n << " bin " << i;
    }
}

// ---- FloatFFT8 ----

// Lane v holds a cosine of v + 1 whole periods with amplitude v + 1.
mmx_array<tagFLOAT8> EightCosines(int n) {
    mmx_array<tagFLOAT8> in;
    in.SetSize(static_cast<std::size_t>(n));
    for (int v = 0; v < 8; ++v) {
        // Bin and height both differ from lane to lane, so mixed-up lanes cannot pass. Bin 8 must
        // lie in the lower half, so n has to be above 16.
        const std::vector<float> x = Cosine(n, v + 1, static_cast<float>(v + 1));
        for (int i = 0; i < n; ++i)
            in[static_cast<std::size_t>(i)].lane[v] = x[i];
    }
    return in;
}

TEST(FloatFFT8, EachLaneGetsThePowerOfItsOwnSignal) {
    const int n = 64;
    const mmx_array<tagFLOAT8> in = EightCosines(n);
    FloatFFT8 fft;
    const tagFLOAT8* p = fft.Power(in.data(), n, 0.0f);
    ASSERT_NE(p, nullptr);
    for (int v = 0; v < 8; ++v) {
        // |X[k]| = n A / 2, so the power per bin is (n A / 2)^2 / n.
        const float a = static_cast<float>(v + 1);
        for (int i = 0; i < n / 2; ++i) {
            // Lane 1 has amplitude 2, so its bin 2 holds 64 * 4 / 4 = 64; lane 0 holds 16 in bin
            // 1.
            const float expected = i == v + 1 ? n * a * a / 4.0f : 0.0f;
            EXPECT_NEAR(p[i].lane[v], expected, 1e-3f * n * a * a) << "lane " << v << " bin " << i;
        }
    }
}

TEST(FloatFFT8, LanesMatchTheDoubleTransform) {
    const int n = 256;
    mmx_array<tagFLOAT8> in;
    in.SetSize(n);
    std::vector<std::vector<float>> signals;
    for (int v = 0; v < 8; ++v) {
        signals.push_back(RandomSignal(n, 100 + v));
        for (int i = 0; i < n; ++i)
            in[static_cast<std::size_t>(i)].lane[v] = signals[v][i];
    }
    FloatFFT8 fft;
    const tagFLOAT8* p = fft.Power(in.data(), n, 0.0f);
    ASSERT_NE(p, nullptr);
    for (int v = 0; v < 8; ++v) {
        FFT_JNI reference;
        const double* m = reference.Magnitudes(signals[v].data(), n);
        ASSERT_NE(m, nullptr);
        for (int i = 0; i < n / 2; ++i) {
            // Power gives the squared magnitude divided by the size, so the double result is
            // brought to that form.
            const double expected = m[i] * m[i] / n;
            // The added 1 keeps the tolerance from shrinking to nothing in bins with hardly any
            // power.
            EXPECT_NEAR(p[i].lane[v], expected, 1e-3 * (expected + 1.0)) << "lane " << v << " bin " << i;
        }
    }
}

TEST(FloatFFT8, ThresholdKeepsOnlyPowersAboveItsSquare) {
    const int n = 64;
    const mmx_array<tagFLOAT8> in = EightCosines(n);
    // Two instances, because the uncut output is still read while the cut one is compared with it.
    FloatFFT8 all;
    const tagFLOAT8* kept = all.Power(in.data(), n, 0.0f);
    ASSERT_NE(kept, nullptr);
    // Lane v's peak is 16 (v + 1)^2; a threshold of 10 (square 100) keeps lanes 2 to 7 (peaks 144 and up).
    FloatFFT8 cut;
    const tagFLOAT8* p = cut.Power(in.data(), n, 10.0f);
    ASSERT_NE(p, nullptr);
    for (int v = 0; v < 8; ++v) {
        for (int i = 0; i < n / 2; ++i) {
            const float before = kept[i].lane[v];
            // Strictly above the square of the threshold, and a kept power passes through
            // unchanged.
            EXPECT_EQ(p[i].lane[v], before > 100.0f ? before : 0.0f) << "lane " << v << " bin " << i;
        }
        EXPECT_EQ(p[v + 1].lane[v] != 0.0f, v >= 2) << "lane " << v;
    }
}

TEST(FloatFFT8, SizeHandlingFollowsTheDoubleTransform) {
    FloatFFT8 fft;
    EXPECT_EQ(fft.Power(nullptr, 0, 0.0f), nullptr);
    const mmx_array<tagFLOAT8> in = EightCosines(64);
    EXPECT_EQ(fft.Power(in.data(), 48, 0.0f), nullptr);
    const tagFLOAT8* p = fft.Power(in.data(), 64, 0.0f);
    ASSERT_NE(p, nullptr);
    // Lane 0 has its peak in bin 1; it must still stand there after Init with the same size.
    const float peak = p[1].lane[0];
    fft.Init(64);
    EXPECT_EQ(p[1].lane[0], peak);
}

TEST(FloatFFT8, CopiesCarryTheSize) {
    const int n = 32;
    const mmx_array<tagFLOAT8> in = EightCosines(n);
    FloatFFT8 original;
    ASSERT_NE(original.Power(in.data(), n, 0.0f), nullptr);

    FloatFFT8 copy(original);
    FloatFFT8 assigned;
    assigned = original;
    for (FloatFFT8* f : {&copy, &assigned}) {
        // No size given: the copy transforms at the size it took over.
        const tagFLOAT8* p = f->Power(in.data(), 0, 0.0f);
        ASSERT_NE(p, nullptr);
        // With n = 32 the peaks run from 8 in lane 0 to 512 in lane 7.
        for (int v = 0; v < 8; ++v)
            EXPECT_NEAR(p[v + 1].lane[v], n * (v + 1) * (v + 1) / 4.0f, 1e-2f) << "lane " << v;
    }
}

} // namespace
