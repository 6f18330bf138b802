#include "platform/sound/CMXSoundOutBase.h"

#include <string>

namespace mx {
namespace {

// Room for a block: far more than the 220 samples the sonification makes.
constexpr std::size_t kBlockRoom = 8192;

} // namespace

CMXSoundOutBase::CMXSoundOutBase() = default;

CMXSoundOutBase::~CMXSoundOutBase() {
    Stop();
}

bool CMXSoundOutBase::FillBlock(std::int16_t*, std::int32_t*) {
    return false;
}

bool CMXSoundOutBase::Start(HWND) {
    std::unique_lock guard(lock_);
    if (running_)
        return true;
    if (thread_.joinable()) {
        // The output was stopped from its own thread, which ends by itself.
        if (thread_.get_id() == std::this_thread::get_id())
            return false;
        std::thread ended = std::move(thread_);
        guard.unlock();
        ended.join();
        guard.lock();
        if (running_)
            return true;
    }
    std::string error;
    output_ = OpenSoundOutput({kSampleRate, 1}, error);
    if (!output_)
        return false;
    running_ = true;
    stopping_ = false;
    pushed_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool CMXSoundOutBase::IsStarted() const {
    std::lock_guard guard(lock_);
    return running_;
}

bool CMXSoundOutBase::PushSound() {
    {
        std::lock_guard guard(lock_);
        if (!running_)
            return false;
        pushed_ = true;
    }
    wake_.notify_all();
    return true;
}

void CMXSoundOutBase::Stop() {
    std::thread ending;
    {
        std::lock_guard guard(lock_);
        if (!running_)
            return;
        running_ = false;
        stopping_ = true;
        output_->Interrupt();
        if (std::this_thread::get_id() == thread_.get_id())
            return; // FillBlock stopped its own output: the thread ends by itself and the next Start joins it
        ending = std::move(thread_);
    }
    wake_.notify_all();
    ending.join();
    std::lock_guard guard(lock_);
    output_.reset();
}

void CMXSoundOutBase::Run() {
    std::vector<std::int16_t> room(kBlockRoom / sizeof(std::int16_t));
    std::vector<std::int16_t> block;
    SoundOutput* output = nullptr;
    {
        std::lock_guard guard(lock_);
        output = output_.get();
    }
    for (;;) {
        {
            std::unique_lock guard(lock_);
            // With a block to play the output goes on playing it; without one it waits for the next push.
            wake_.wait(guard, [&] { return stopping_ || pushed_ || !block.empty(); });
            if (stopping_)
                return;
            if (!pushed_) {
                guard.unlock();
                if (!output->Write(block.data(), block.size()))
                    return;
                continue;
            }
            pushed_ = false;
        }
        std::int32_t size = static_cast<std::int32_t>(kBlockRoom);
        if (FillBlock(room.data(), &size) && size > 0)
            block.assign(room.begin(),
                         room.begin() + std::min<std::size_t>(size, kBlockRoom) / sizeof(std::int16_t));
        else
            block.clear();
    }
}

} // namespace mx
