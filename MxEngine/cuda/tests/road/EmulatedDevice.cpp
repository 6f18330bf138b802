// The engine's road tests over the GPU build, its device emulated on the processor: the whole road, from the
// intake's conversions to the emission's device stages, must give what the processor build gives.
#include <gtest/gtest.h>

#include "MxEngine/cuda/tests/support/FakeCudaRuntime.h"

namespace {

class EmulatedDevice : public ::testing::Environment {
public:
    void SetUp() override { runtime_ = std::make_unique<FakeCudaRuntime>(); }
    void TearDown() override { runtime_.reset(); }

private:
    std::unique_ptr<FakeCudaRuntime> runtime_;
};

const auto* const g_device = ::testing::AddGlobalTestEnvironment(new EmulatedDevice);

} // namespace
