// Crossbar inputs and TV standards over V4L2.
#include "mxamcap/CCrossbar.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cwchar>

namespace {

class NodeDevice final : public V4l2Device {
public:
    explicit NodeDevice(int fd) : fd_(fd) {}
    ~NodeDevice() override { close(fd_); }
    NodeDevice(const NodeDevice&) = delete;
    NodeDevice& operator=(const NodeDevice&) = delete;
    int Ioctl(unsigned long request, void* argument) override {
        int result;
        do {
            result = ioctl(fd_, request, argument);
        } while (result == -1 && errno == EINTR);
        return result == -1 ? -1 : 0;
    }

private:
    int fd_;
};

bool NameHas(const std::string& name, std::initializer_list<const char*> words) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return lower.find(word) != std::string::npos; });
}

// V4L2 tells tuners from other inputs; the kind of connector of the others shows in the driver's name.
long ConnectorOf(const v4l2_input& input) {
    if (input.type == V4L2_INPUT_TYPE_TUNER)
        return CCrossbar::kVideoTuner;
    const std::string name(reinterpret_cast<const char*>(input.name),
                           strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name));
    if (NameHas(name, {"s-video", "svideo", "s video"}))
        return CCrossbar::kVideoSVideo;
    if (NameHas(name, {"component", "ypbpr"}))
        return CCrossbar::kVideoYRYBY;
    if (NameHas(name, {"rgb", "vga"}))
        return CCrossbar::kVideoRGB;
    if (NameHas(name, {"sdi"}))
        return CCrossbar::kVideoSerialDigital;
    return CCrossbar::kVideoComposite;
}

struct StandardBit {
    int bit;
    v4l2_std_id ids;
};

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

} // namespace

std::shared_ptr<V4l2Device> V4l2Device::Open(const std::string& path) {
    if (path.empty())
        return nullptr;
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_shared<NodeDevice>(fd);
}

bool CCrossbar::HasAnalogVideoInput(V4l2Device& device) {
    for (__u32 index = 0;; ++index) {
        v4l2_input input{};
        input.index = index;
        if (device.Ioctl(VIDIOC_ENUMINPUT, &input) != 0)
            return false;
        if (input.type == V4L2_INPUT_TYPE_TUNER || input.std != 0)
            return true;
    }
}

CCrossbar::CCrossbar(std::shared_ptr<V4l2Device> device) : device_(std::move(device)) {
    for (__u32 index = 0; device_; ++index) {
        v4l2_input input{};
        input.index = index;
        if (device_->Ioctl(VIDIOC_ENUMINPUT, &input) != 0)
            break;
        Route route;
        route.input = static_cast<int>(index);
        route.inputType = ConnectorOf(input);
        for (int audio = 0; audio < 32; ++audio)
            if (input.audioset & (1u << audio)) {
                route.relatedInput = audio;
                break;
            }
        routes_.push_back(route);
    }
}

HRESULT CCrossbar::InputType(int index, long& type) const {
    if (index < 0 || index >= InputCount())
        return E_FAIL;
    type = routes_[static_cast<std::size_t>(index)].inputType;
    return S_OK;
}

HRESULT CCrossbar::InputName(int index, wchar_t* buffer, std::size_t capacity) const {
    long type = 0;
    if (buffer == nullptr || capacity == 0 || InputType(index, type) != S_OK)
        return E_FAIL;
    std::wcsncpy(buffer, ConnectorName(type), capacity - 1);
    buffer[capacity - 1] = L'\0';
    return S_OK;
}

HRESULT CCrossbar::SetInput(int index) {
    if (index < 0 || index >= InputCount())
        return E_FAIL;
    const Route& route = routes_[static_cast<std::size_t>(index)];
    int input = route.input;
    const HRESULT result = device_->Ioctl(VIDIOC_S_INPUT, &input) == 0 ? S_OK : E_FAIL;
    if (route.relatedInput != -1) {
        v4l2_audio audio{};
        audio.index = static_cast<__u32>(route.relatedInput);
        device_->Ioctl(VIDIOC_S_AUDIO, &audio);
    }
    current_ = index;
    return result;
}

const wchar_t* CCrossbar::ConnectorName(long type) {
    switch (type) {
    case 1:
        return L"Video Tuner";
    case 2:
        return L"Video Composite";
    case 3:
        return L"Video SVideo";
    case 4:
        return L"Video RGB";
    case 5:
        return L"Video YRYBY";
    case 6:
        return L"Video SerialDigital";
    case 7:
        return L"Video ParallelDigital";
    case 8:
        return L"Video SCSI";
    case 9:
        return L"Video AUX";
    case 10:
        return L"Video 1394";
    case 11:
        return L"Video USB";
    case 12:
        return L"Video Decoder";
    case 13:
        return L"Video Encoder";
    case 4096:
        return L"Audio Tuner";
    case 4097:
        return L"Audio Line";
    case 4098:
        return L"Audio Mic";
    case 4099:
        return L"Audio AESDigital";
    case 4100:
        return L"Audio SPDIFDigital";
    case 4101:
        return L"Audio SCSI";
    case 4102:
        return L"Audio AUX";
    case 4103:
        return L"Audio 1394";
    case 4104:
        return L"Audio USB";
    case 4105:
        return L"Audio Decoder";
    default:
        return L"Unknown";
    }
}

unsigned long long V4l2StandardsOf(int preferredStandards) {
    v4l2_std_id ids = 0;
    for (const StandardBit& standard : kStandards)
        if (preferredStandards & standard.bit)
            ids |= standard.ids;
    return ids;
}

bool ApplyPreferredStandard(V4l2Device& device, int preferredStandards) {
    const v4l2_std_id preferred = V4l2StandardsOf(preferredStandards);
    if (preferred == 0)
        return false;
    int current = 0;
    if (device.Ioctl(VIDIOC_G_INPUT, &current) != 0)
        return false;
    v4l2_input input{};
    input.index = static_cast<__u32>(current);
    if (device.Ioctl(VIDIOC_ENUMINPUT, &input) != 0 || (input.std & preferred) == 0)
        return false;
    v4l2_std_id chosen = input.std & preferred;
    return device.Ioctl(VIDIOC_S_STD, &chosen) == 0;
}
