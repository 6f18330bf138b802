// A stand-in V4L2 node for the capture tests: the inputs, tuner and controls a test gives it, and a record of
// what it was told. Tests put it behind a device path with mx::SetV4l2OpenerForTesting.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/v4l2/V4l2Device.h"

// Answers the V4L2 device interface from plain fields that a test fills in, and logs what the
// capture code asks for. Queries copy a field out, while setters change the state that later
// queries report; inputs, audio inputs and controls also go to the lists routed, audio and sets.
// Each method takes the lock, so a test may call Offer, Value and TakeSets while another thread
// uses the device.
class StandInV4l2Device final : public mx::V4l2Device {
public:
    struct Control {
        mx::V4l2ControlInfo info;
        int value = 0;
    };

    bool QueryCapabilities(mx::V4l2Capabilities& found) override {
        std::lock_guard hold(lock);
        found = capabilities;
        return true;
    }
    // The first index past the end answers false, which ends a caller's enumeration: with two
    // inputs, 0 and 1 succeed and 2 fails.
    bool EnumInput(int index, mx::V4l2Input& input) override {
        std::lock_guard hold(lock);
        if (index < 0 || index >= static_cast<int>(inputs.size()))
            return false;
        input = inputs[static_cast<std::size_t>(index)];
        return true;
    }
    bool GetInput(int& index) override {
        std::lock_guard hold(lock);
        index = current;
        return true;
    }
    // current keeps only the latest choice, while routed keeps the whole sequence, repeats
    // included.
    bool SetInput(int index) override {
        std::lock_guard hold(lock);
        current = index;
        routed.push_back(index);
        return true;
    }
    // Only logged: no query reports the audio input back.
    bool SetAudioInput(int index) override {
        std::lock_guard hold(lock);
        audio.push_back(index);
        return true;
    }
    bool SetStandard(std::uint64_t ids) override {
        std::lock_guard hold(lock);
        standard = ids;
        return true;
    }
    // There is at most one tuner, at index 0, and it exists only while hasTuner is set.
    bool GetTuner(int index, mx::V4l2Tuner& found) override {
        std::lock_guard hold(lock);
        if (index != 0 || !hasTuner)
            return false;
        found = tuner;
        return true;
    }
    bool SetTunerAudioMode(int index, int mode) override {
        std::lock_guard hold(lock);
        if (index != 0 || !hasTuner)
            return false;
        tuner.audioMode = mode;
        return true;
    }
    bool GetFrequency(int index, std::uint32_t& found) override {
        std::lock_guard hold(lock);
        found = frequency;
        return index == 0 && hasTuner;
    }
    // The wanted frequency is stored before the tuner is checked, so it can be read from the field
    // even when the answer is false.
    bool SetFrequency(int index, std::uint32_t wanted) override {
        std::lock_guard hold(lock);
        frequency = wanted;
        return index == 0 && hasTuner;
    }
    bool QueryControl(mx::V4l2Control id, mx::V4l2ControlInfo& info) override {
        std::lock_guard hold(lock);
        const auto found = controls.find(id);
        if (found == controls.end())
            return false;
        info = found->second.info;
        return true;
    }
    bool GetControl(mx::V4l2Control id, int& value) override {
        std::lock_guard hold(lock);
        const auto found = controls.find(id);
        if (found == controls.end())
            return false;
        value = found->second.value;
        return true;
    }
    // An unknown or read-only control is refused and leaves no entry in sets. An accepted value is
    // stored as given, without being fitted to the control's range.
    bool SetControl(mx::V4l2Control id, int value) override {
        std::lock_guard hold(lock);
        const auto found = controls.find(id);
        if (found == controls.end() || found->second.info.readOnly)
            return false;
        found->second.value = value;
        sets.emplace_back(id, value);
        return true;
    }

    // A control with its range and current value.
    void Offer(mx::V4l2Control id, int minimum, int maximum, int defaultValue, int value) {
        std::lock_guard hold(lock);
        // Offering an id again replaces its range and value; sets is untouched, since this is the
        // test's doing and not the capture code's.
        controls[id] = Control{{minimum, maximum, 1, defaultValue, false}, value};
    }
    int Value(mx::V4l2Control id) {
        // Throws std::out_of_range for a control that was never offered.
        std::lock_guard hold(lock);
        return controls.at(id).value;
    }
    std::vector<std::pair<mx::V4l2Control, int>> TakeSets() {
        std::lock_guard hold(lock);
        // Hands the log over and leaves it empty, so the next call reports only what was set since
        // this one.
        return std::exchange(sets, {});
    }

    // Guards the fields below. It is not recursive: a test that holds it to read a field directly
    // must not call a method of the device meanwhile.
    std::mutex lock;
    mx::V4l2Capabilities capabilities{"standin", "Stand-in camera", 0x060100, false};
    std::vector<mx::V4l2Input> inputs;
    bool hasTuner = false;
    mx::V4l2Tuner tuner;
    std::uint32_t frequency = 0;
    std::map<mx::V4l2Control, Control> controls;
    int current = 0;
    std::vector<int> routed;
    std::vector<int> audio;
    std::uint64_t standard = 0;
    std::vector<std::pair<mx::V4l2Control, int>> sets;
};
