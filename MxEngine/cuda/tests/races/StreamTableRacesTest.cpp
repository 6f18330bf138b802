// Launching threads and the release of every thread's stream meeting on the stream table: no stream is
// destroyed while the thread that leased it still launches on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MxEngine/cuda/MxCudaProcessObjects.h"

namespace {

// Streams are tokens of this runtime; each knows whether it was destroyed and how many launches use it.
class StreamCountingRuntime final : public CudaRuntime {
public:
    struct Token {
        std::atomic<bool> destroyed{false};
        std::atomic<int> users{0};
    };

    StreamCountingRuntime() { SetCudaRuntime(this); }
    ~StreamCountingRuntime() override { SetCudaRuntime(nullptr); }

    std::atomic<int> destroyedInUse{0};
    std::atomic<int> destroyed{0};

    static Token& Of(cudaStream_t stream) { return *reinterpret_cast<Token*>(stream); }

    cudaError_t StreamCreate(cudaStream_t* stream) override {
        std::lock_guard hold(lock_);
        tokens_.push_back(std::make_unique<Token>());
        *stream = reinterpret_cast<cudaStream_t>(tokens_.back().get());
        return cudaSuccess;
    }
    cudaError_t StreamDestroy(cudaStream_t stream) override {
        Token& token = Of(stream);
        if (token.users.load() != 0)
            destroyedInUse.fetch_add(1);
        token.destroyed.store(true);
        destroyed.fetch_add(1);
        return cudaSuccess;
    }

    cudaError_t GetDeviceCount(int* count) override {
        *count = 1;
        return cudaSuccess;
    }
    cudaError_t SetDevice(int) override { return cudaSuccess; }
    cudaError_t GetDeviceInfo(int, CudaDeviceInfo&) override { return cudaErrorNotSupported; }
    cudaError_t Malloc(void**, std::size_t) override { return cudaErrorNotSupported; }
    cudaError_t Free(void*) override { return cudaErrorNotSupported; }
    cudaError_t Memset(void*, int, std::size_t) override { return cudaErrorNotSupported; }
    cudaError_t Memcpy(void*, const void*, std::size_t, cudaMemcpyKind) override {
        return cudaErrorNotSupported;
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<Token>> tokens_; // kept to the end, so a late look at a token stays valid
};

TEST(StreamTableRaces, NoStreamGoesWhileItsThreadLaunches) {
    StreamCountingRuntime runtime;
    CudaStreamTable table;
    std::atomic<bool> stop{false};
    std::atomic<int> launchesOnDestroyed{0};
    std::atomic<int> launches{0};
    std::vector<std::thread> launchers;
    for (int t = 0; t < 4; ++t)
        launchers.emplace_back([&] {
            while (!stop.load()) {
                const CudaStreamTable::Lease lease = table.Acquire();
                ASSERT_NE(lease.Stream(), nullptr);
                StreamCountingRuntime::Token& token = StreamCountingRuntime::Of(lease.Stream());
                token.users.fetch_add(1);
                // A launch and the copies after it.
                for (int k = 0; k < 50; ++k)
                    if (token.destroyed.load())
                        launchesOnDestroyed.fetch_add(1);
                token.users.fetch_sub(1);
                launches.fetch_add(1);
            }
        });
    // Releases keep coming until they have taken many streams from the launching threads, which make new
    // ones, and the launchers have gone through many leases. A count of releases alone may all fall where no
    // launcher holds a stream on a loaded machine; the guard ends a table that no longer hands out streams.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((runtime.destroyed.load() < 100 || launches.load() < 1000) &&
           std::chrono::steady_clock::now() < guard) {
        table.ReleaseAll();
        std::this_thread::yield();
    }
    stop.store(true);
    for (std::thread& t : launchers)
        t.join();
    table.ReleaseAll();

    EXPECT_GT(launches.load(), 0);
    EXPECT_GE(runtime.destroyed.load(), 100) << "threads make new streams after a release";
    EXPECT_EQ(runtime.destroyedInUse.load(), 0);
    EXPECT_EQ(launchesOnDestroyed.load(), 0);
    EXPECT_EQ(table.Count(), 0);
}

TEST(StreamTableRaces, EachThreadKeepsItsStreamUntilARelease) {
    StreamCountingRuntime runtime;
    CudaStreamTable table;
    cudaStream_t first = nullptr;
    cudaStream_t again = nullptr;
    cudaStream_t other = nullptr;
    // Both threads live until both have their streams: an ended thread's id may be given to a new one.
    std::latch both(2);
    std::thread one([&] {
        first = table.Acquire().Stream();
        again = table.Acquire().Stream();
        both.arrive_and_wait();
    });
    std::thread two([&] {
        other = table.Acquire().Stream();
        both.arrive_and_wait();
    });
    one.join();
    two.join();
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(table.Count(), 2);
    table.ReleaseAll();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_TRUE(StreamCountingRuntime::Of(first).destroyed.load());
}

} // namespace
