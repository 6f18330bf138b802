// The key-input hook behind CMxEngineEx21::PreTranslateMessage: a fast burst of key strokes (as a bar-code
// or card reader types them) ended by Tab or Enter becomes a new database item named by the typed text.
#pragma once

#include <deque>
#include <mutex>

#include "platform/window/WindowTypes.h"

class CMxExApp;

class CMxExKeyHook {
public:
    // A burst is the keys within this time of its newest key.
    static constexpr mx::DWORD kBurstGapMs = 50;
    static constexpr std::size_t kMinBurst = 6;
    static constexpr std::size_t kMaxKept = 255;

    explicit CMxExKeyHook(CMxExApp* hub) : app(hub) {}

    // Non-zero when the message was consumed: a burst that became a database item.
    int PreTranslateMessage(const mx::MSG* message);

private:
    struct Key {
        mx::WPARAM key;
        mx::DWORD time;
    };

    CMxExApp* app;
    std::mutex mutex_;
    std::deque<Key> keys_;
};
