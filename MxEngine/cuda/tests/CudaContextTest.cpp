// The CUDA context: the multiprocessor table, the device it binds for a frame size, and its error policy.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "MxEngine/cuda/CMXEngineCuda.h"
#include "MxEngine/cuda/tests/support/FakeCudaRuntime.h"

namespace {

// Checks MapSMtoCores on its own, then CMXEngineCuda over a FakeCudaRuntime whose device
// description and device count each test sets before the context looks at them. Reinit turns a
// frame size into a core total, while Usable, CheckCudaResult and TakeFailureReport share one
// failure state: the first error stays and is handed out once. The last test installs no fake and
// so meets the real runtime.
struct SmCase {
    int major;
    int minor;
    int cores;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing row is named by its
// capability instead of a dump of bytes.
void PrintTo(const SmCase& c, std::ostream* os) {
    *os << "SM " << c.major << "." << c.minor;
}

class MapSMtoCoresTable : public ::testing::TestWithParam<SmCase> {};

TEST_P(MapSMtoCoresTable, GivesTheCoresOfACapability) {
    ::testing::internal::CaptureStdout();
    // Output is captured because a capability found in the table must also print nothing; only the
    // fallback writes a line.
    EXPECT_EQ(MapSMtoCores(GetParam().major, GetParam().minor), GetParam().cores);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Capabilities, MapSMtoCoresTable,
                         ::testing::Values(SmCase{3, 0, 192}, SmCase{3, 7, 192}, SmCase{5, 0, 128},
                                           SmCase{5, 3, 128}, SmCase{6, 0, 64}, SmCase{6, 1, 128},
                                           SmCase{6, 2, 128}, SmCase{7, 0, 64}, SmCase{7, 2, 64},
                                           SmCase{7, 5, 64}, SmCase{8, 0, 64}, SmCase{8, 6, 128},
                                           SmCase{8, 7, 128}, SmCase{8, 9, 128}, SmCase{9, 0, 128}));

TEST(MapSMtoCores, AnUnknownCapabilityIsNamedOnceAndGetsTheLastRow) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(MapSMtoCores(12, 0), 128);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "MapSMtoCores for SM 12.0 is undefined.  Default to use 128 Cores/SM\n");
}

TEST(CudaContext, BindsDeviceZeroForAFrameSize) {
    // Declared before the context, so it is destroyed after it.
    FakeCudaRuntime runtime;
    runtime.device = {8, 6, 30};
    CMXEngineCuda cuda;
    cuda.Reinit(0, 0);
    EXPECT_EQ(runtime.deviceQueries, 0) << "no device is touched without a frame size";
    cuda.Reinit(640, 480);
    // 30 multiprocessors of capability 8.6 at 128 cores each: 30 * 128 = 3840.
    EXPECT_EQ(cuda.TotalCores(), 3840);
    EXPECT_EQ(SelectedCudaDevice(), 0);
    const int queries = runtime.deviceQueries;
    cuda.Reinit(640, 480);
    EXPECT_EQ(runtime.deviceQueries, queries) << "the same size again does nothing";
    // The changed device shows only once a different size makes the context query again: 40 * 64 =
    // 2560.
    runtime.device = {7, 5, 40};
    cuda.Reinit(320, 240);
    EXPECT_EQ(cuda.TotalCores(), 2560);
    cuda.Reinit(0, 480);
    EXPECT_EQ(cuda.Width(), 320) << "a size of 0 keeps the size";
    EXPECT_TRUE(cuda.Usable());
}

TEST(CudaContext, AMissingDeviceIsAFailureReportedOnce) {
    FakeCudaRuntime runtime;
    runtime.devices = 0;
    CMXEngineCuda cuda;
    EXPECT_FALSE(cuda.Usable());
    // Asking twice must not queue a second report; the text can be taken once and the next take
    // returns false.
    EXPECT_FALSE(cuda.Usable());
    std::string text;
    ASSERT_TRUE(cuda.TakeFailureReport(text));
    EXPECT_NE(text.find("no CUDA device"), std::string::npos) << text;
    EXPECT_FALSE(cuda.TakeFailureReport(text));
    cuda.Reinit(640, 480);
    EXPECT_EQ(cuda.TotalCores(), 0);
}

TEST(CudaContext, TheFirstFailureIsTheOneKept) {
    FakeCudaRuntime runtime;
    CMXEngineCuda cuda;
    ASSERT_TRUE(cuda.Usable());
    EXPECT_EQ(cuda.CheckCudaResult(cudaSuccess), cudaSuccess);
    EXPECT_TRUE(cuda.Usable());
    EXPECT_EQ(cuda.CheckCudaResult(cudaErrorMemoryAllocation), cudaErrorMemoryAllocation);
    // A later, different error must not replace the allocation error in the report checked below.
    cuda.CheckCudaResult(cudaErrorLaunchFailure);
    EXPECT_FALSE(cuda.Usable());
    std::string text;
    ASSERT_TRUE(cuda.TakeFailureReport(text));
    EXPECT_EQ(text, std::string("CUDA call failed: ") + CudaErrorText(cudaErrorMemoryAllocation));
}

TEST(CudaContext, WithoutADriverTheRealRuntimeGivesNoDevice) {
    if (MachineHasCudaDevice())
        GTEST_SKIP() << "this machine has a CUDA device";
    CMXEngineCuda cuda;
    EXPECT_FALSE(cuda.Usable());
}

} // namespace
