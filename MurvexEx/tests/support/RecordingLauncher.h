// A launcher for tests, on a thread of its own: it takes the reports of an application object, writes down
// each with what the store's "Settings" section of the object held when it came, and acknowledges it.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "MurvexEx/tests/support/AppEnvironment.h"
#include "platform/base/Clock.h"
#include "platform/ipc/FrameSocket.h"

namespace murvex::test {

class RecordingLauncher {
public:
    RecordingLauncher(CMurvexExApp& app, mx::SettingsStore& store) : app_(app), store_(store) {
        int ends[2];
        EXPECT_TRUE(mx::MakeFrameSocketPair(ends));
        EXPECT_TRUE(app.m_hLauncher.Attach(ends[1]));
        fd_ = ends[0];
        thread_ = std::thread([this] {
            mx::Frame frame;
            while (mx::ReceiveFrame(fd_, frame, nullptr, -1) == mx::ReceiveStatus::Received) {
                std::lock_guard guard(lock_);
                reports.push_back({frame.code, frame.value, store_.EnumValues(SectionKey(app_, L"Settings")),
                                   store_.KeyExists(SectionKey(app_, L"0\\Settings")), mx::GetTickCount64()});
                mx::SendFrame(fd_, {frame.code, 0});
            }
        });
    }
    ~RecordingLauncher() {
        app_.m_hLauncher.Forget();
        thread_.join();
        ::close(fd_);
    }

    struct Seen {
        std::int64_t code, value;
        std::vector<std::wstring> settings;
        bool coreSettingsSaved;
        std::uint64_t tick; // on the clock, when it came
    };
    std::vector<Seen> Take() {
        std::lock_guard guard(lock_);
        return std::move(reports);
    }

private:
    CMurvexExApp& app_;
    mx::SettingsStore& store_;
    int fd_ = -1;
    std::thread thread_;
    std::mutex lock_;
    std::vector<Seen> reports;
};

} // namespace murvex::test
