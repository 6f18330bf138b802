// The V4L2 node over ioctl.
#include "platform/v4l2/V4l2Device.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace mx {
namespace {

// Opens V4L2 nodes and translates the calls of V4l2Device into ioctl requests. V4l2Device::Open
// asks an opener set for testing first; without a device from it, the node is opened and its
// descriptor handed to a NodeDevice, which owns it from then on. The methods that query a
// structure zero it, set its index or id, send it through Call and copy the results out only on
// success, so a failure leaves the caller's structure as it was. ControlId and kStandards
// translate the program's controls and standard bits into the kernel's ids.
std::uint32_t ControlId(V4l2Control control) {
    switch (control) {
    case V4l2Control::Brightness:
        return V4L2_CID_BRIGHTNESS;
    case V4l2Control::Contrast:
        return V4L2_CID_CONTRAST;
    case V4l2Control::Hue:
        return V4L2_CID_HUE;
    case V4l2Control::Saturation:
        return V4L2_CID_SATURATION;
    case V4l2Control::Sharpness:
        return V4L2_CID_SHARPNESS;
    case V4l2Control::Gamma:
        return V4L2_CID_GAMMA;
    case V4l2Control::WhiteBalanceTemperature:
        return V4L2_CID_WHITE_BALANCE_TEMPERATURE;
    case V4l2Control::AutoWhiteBalance:
        return V4L2_CID_AUTO_WHITE_BALANCE;
    case V4l2Control::BacklightCompensation:
        return V4L2_CID_BACKLIGHT_COMPENSATION;
    case V4l2Control::Gain:
        return V4L2_CID_GAIN;
    case V4l2Control::AutoGain:
        return V4L2_CID_AUTOGAIN;
    case V4l2Control::PanAbsolute:
        return V4L2_CID_PAN_ABSOLUTE;
    case V4l2Control::TiltAbsolute:
        return V4L2_CID_TILT_ABSOLUTE;
    case V4l2Control::ZoomAbsolute:
        return V4L2_CID_ZOOM_ABSOLUTE;
    case V4l2Control::ExposureAbsolute:
        return V4L2_CID_EXPOSURE_ABSOLUTE;
    case V4l2Control::ExposureAuto:
        return V4L2_CID_EXPOSURE_AUTO;
    case V4l2Control::IrisAbsolute:
        return V4L2_CID_IRIS_ABSOLUTE;
    case V4l2Control::FocusAbsolute:
        return V4L2_CID_FOCUS_ABSOLUTE;
    case V4l2Control::FocusAuto:
        return V4L2_CID_FOCUS_AUTO;
    }
    // Reached only by a value that matches no enumerator above. Without a default case, the
    // compiler can warn when a new control is missing from the switch.
    return 0;
}

// Copies up to the first zero byte, but at most size bytes, so a name that fills its array to the
// last byte is not read beyond it.
std::string FixedText(const __u8* text, std::size_t size) {
    const char* chars = reinterpret_cast<const char*>(text);
    return std::string(chars, strnlen(chars, size));
}

// One open node. It closes its descriptor when destroyed, so copying is ruled out: two copies
// would close the same descriptor.
class NodeDevice final : public V4l2Device {
public:
    explicit NodeDevice(int fd) : fd_(fd) {}
    ~NodeDevice() override { close(fd_); }
    NodeDevice(const NodeDevice&) = delete;
    NodeDevice& operator=(const NodeDevice&) = delete;

    bool QueryCapabilities(V4l2Capabilities& capabilities) override {
        v4l2_capability caps{};
        if (!Call(VIDIOC_QUERYCAP, &caps))
            return false;
        // A driver may serve several nodes. The capabilities field then describes the device as a
        // whole and device_caps this node alone, but device_caps is filled only when the flag is
        // set.
        const __u32 offered =
            (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
        capabilities.driver = FixedText(caps.driver, sizeof caps.driver);
        capabilities.card = FixedText(caps.card, sizeof caps.card);
        capabilities.version = caps.version;
        // Raw and sliced VBI count alike.
        capabilities.vbiCapture = (offered & (V4L2_CAP_VBI_CAPTURE | V4L2_CAP_SLICED_VBI_CAPTURE)) != 0;
        return true;
    }
    bool EnumInput(int index, V4l2Input& input) override {
        v4l2_input found{};
        found.index = static_cast<__u32>(index);
        // The check for a negative index comes before the request because the cast above turns -1
        // into a huge unsigned number. Callers can count up from 0 until the first false.
        if (index < 0 || !Call(VIDIOC_ENUMINPUT, &found))
            return false;
        input.name = FixedText(found.name, sizeof found.name);
        input.tuner = found.type == V4L2_INPUT_TYPE_TUNER;
        input.tunerIndex = static_cast<int>(found.tuner);
        input.standards = found.std;
        input.audioset = found.audioset;
        return true;
    }
    bool GetInput(int& index) override { return Call(VIDIOC_G_INPUT, &index); }
    // The request gets the address of the parameter, a local copy, so whatever the driver writes
    // back does not reach the caller.
    bool SetInput(int index) override { return Call(VIDIOC_S_INPUT, &index); }
    bool SetAudioInput(int index) override {
        v4l2_audio audio{};
        audio.index = static_cast<__u32>(index);
        return Call(VIDIOC_S_AUDIO, &audio);
    }
    bool SetStandard(std::uint64_t standards) override {
        // The request needs the address of a v4l2_std_id, a 64-bit mask that may name several
        // standards at once, such as the result of V4l2StandardsOfAnalogBits.
        v4l2_std_id id = standards;
        return Call(VIDIOC_S_STD, &id);
    }
    bool GetTuner(int index, V4l2Tuner& tuner) override {
        v4l2_tuner found{};
        found.index = static_cast<__u32>(index);
        if (!Call(VIDIOC_G_TUNER, &found))
            return false;
        tuner.name = FixedText(found.name, sizeof found.name);
        // The range is passed on in the tuner's own units, without conversion, as are the values
        // in GetFrequency and SetFrequency.
        tuner.rangeLow = found.rangelow;
        tuner.rangeHigh = found.rangehigh;
        tuner.stereo = (found.capability & V4L2_TUNER_CAP_STEREO) != 0;
        tuner.language1 = (found.capability & V4L2_TUNER_CAP_LANG1) != 0;
        tuner.language2 = (found.capability & V4L2_TUNER_CAP_LANG2) != 0;
        tuner.audioMode = static_cast<int>(found.audmode);
        return true;
    }
    bool SetTunerAudioMode(int index, int mode) override {
        v4l2_tuner tuner{};
        tuner.index = static_cast<__u32>(index);
        // Reads the tuner before writing it, because the request takes the whole structure: the
        // type in particular has to be right, and only the audio mode should change.
        if (!Call(VIDIOC_G_TUNER, &tuner))
            return false;
        tuner.audmode = static_cast<__u32>(mode);
        return Call(VIDIOC_S_TUNER, &tuner);
    }
    bool GetFrequency(int tuner, std::uint32_t& frequency) override {
        v4l2_frequency found{};
        found.tuner = static_cast<__u32>(tuner);
        if (!Call(VIDIOC_G_FREQUENCY, &found))
            return false;
        frequency = found.frequency;
        return true;
    }
    bool SetFrequency(int tuner, std::uint32_t frequency) override {
        v4l2_frequency wanted{};
        wanted.tuner = static_cast<__u32>(tuner);
        // Fetches the current setting for the sake of the tuner type, which the kernel expects to
        // match when the frequency is set; a zeroed type would not do.
        if (!Call(VIDIOC_G_FREQUENCY, &wanted))
            return false;
        wanted.frequency = frequency;
        return Call(VIDIOC_S_FREQUENCY, &wanted);
    }
    bool QueryControl(V4l2Control control, V4l2ControlInfo& info) override {
        v4l2_queryctrl query{};
        query.id = ControlId(control);
        // A control that the driver lists as disabled is treated like one that does not exist.
        if (!Call(VIDIOC_QUERYCTRL, &query) || (query.flags & V4L2_CTRL_FLAG_DISABLED) != 0)
            return false;
        info.minimum = query.minimum;
        info.maximum = query.maximum;
        info.step = query.step;
        info.defaultValue = query.default_value;
        // A read-only control still counts as found, so callers have to look at this flag before
        // they use SetControl.
        info.readOnly = (query.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
        return true;
    }
    bool GetControl(V4l2Control control, int& value) override {
        v4l2_control current{};
        current.id = ControlId(control);
        if (!Call(VIDIOC_G_CTRL, &current))
            return false;
        value = current.value;
        return true;
    }
    bool SetControl(V4l2Control control, int value) override {
        v4l2_control wanted{};
        wanted.id = ControlId(control);
        // Passed on as it is; the limits from QueryControl are not applied here.
        wanted.value = value;
        return Call(VIDIOC_S_CTRL, &wanted);
    }

private:
    // Sends one request and repeats it when a signal interrupted it. The result is tested before
    // errno, which means something only after a failure. Any other error, EAGAIN included, ends in
    // false.
    bool Call(unsigned long request, void* argument) {
        int result;
        do {
            result = ioctl(fd_, request, argument);
        } while (result == -1 && errno == EINTR);
        return result != -1;
    }

    int fd_;
};

// One bit of the caller's mask and the kernel ids it stands for, which may be more than one.
struct StandardBit {
    int bit;
    v4l2_std_id ids;
};

// The two numberings differ, so a table is needed instead of a shift. The rows for PAL B and PAL D
// carry two ids each, since V4L2 counts B1 and D1 separately. The bit 0x8 has no row and adds
// nothing to a result.
constexpr StandardBit kStandards[] = {
    {0x1, V4L2_STD_NTSC_M},
    {0x2, V4L2_STD_NTSC_M_JP},
    {0x4, V4L2_STD_NTSC_443},
    {0x10, V4L2_STD_PAL_B | V4L2_STD_PAL_B1},
    {0x20, V4L2_STD_PAL_D | V4L2_STD_PAL_D1},
    {0x40, V4L2_STD_PAL_G},
    {0x80, V4L2_STD_PAL_H},
    {0x100, V4L2_STD_PAL_I},
    {0x200, V4L2_STD_PAL_M},
    {0x400, V4L2_STD_PAL_N},
    {0x800, V4L2_STD_PAL_60},
    {0x1000, V4L2_STD_SECAM_B},
    {0x2000, V4L2_STD_SECAM_D},
    {0x4000, V4L2_STD_SECAM_G},
    {0x8000, V4L2_STD_SECAM_H},
    {0x10000, V4L2_STD_SECAM_K},
    {0x20000, V4L2_STD_SECAM_K1},
    {0x40000, V4L2_STD_SECAM_L},
    {0x80000, V4L2_STD_SECAM_LC},
    {0x100000, V4L2_STD_PAL_Nc},
};

// The lock guards forTesting, which one thread may replace while another opens a device.
struct Opener {
    std::mutex lock;
    std::function<std::shared_ptr<V4l2Device>(const std::string&)> forTesting;
};

// Created on first use, which C++ makes thread-safe, so it also works when called during the start
// of the program.
Opener& TheOpener() {
    static Opener opener;
    return opener;
}

} // namespace

std::shared_ptr<V4l2Device> V4l2Device::Open(const std::string& path) {
    if (path.empty())
        return nullptr;
    std::function<std::shared_ptr<V4l2Device>(const std::string&)> forTesting;
    {
        // The function is copied under the lock but called after its release: the mutex is not
        // recursive, so an opener that itself called V4l2Device::Open would otherwise block for
        // good.
        std::lock_guard guard(TheOpener().lock);
        forTesting = TheOpener().forTesting;
    }
    // An opener that returns null declines the path, and the real node is tried next.
    if (forTesting)
        if (std::shared_ptr<V4l2Device> device = forTesting(path))
            return device;
    // O_NONBLOCK keeps later calls from waiting for the driver to have data, and O_CLOEXEC keeps
    // the descriptor out of programs started by this process.
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_shared<NodeDevice>(fd);
}

// Joins the ids of each row whose bit is set: 0x30 gives PAL B, B1, D and D1. Bits without a row
// are ignored, so the result is 0 when none is known.
std::uint64_t V4l2StandardsOfAnalogBits(int bits) {
    v4l2_std_id ids = 0;
    for (const StandardBit& standard : kStandards)
        if (bits & standard.bit)
            ids |= standard.ids;
    return ids;
}

// An empty function switches back to real nodes. Devices that are already open are not affected,
// since the opener is consulted only in V4l2Device::Open.
void SetV4l2OpenerForTesting(std::function<std::shared_ptr<V4l2Device>(const std::string& path)> opener) {
    std::lock_guard guard(TheOpener().lock);
    TheOpener().forTesting = std::move(opener);
}

} // namespace mx
