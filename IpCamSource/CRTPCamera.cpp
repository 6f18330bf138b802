// The RTP/JPEG receiver: the multicast socket, the receive loop and the decoding of complete pictures.
#include "IpCamSource/CRTPCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/image/Image.h"

namespace {

// Receives RTP/JPEG pictures from an IPv4 multicast group on its own thread and hands them decoded
// to the callback. Start stores the address and runs ReadLoop, which opens the socket, receives
// until an error or a stop, closes and tries again after a pause. ReceiveLoop feeds each datagram
// to the assembler, whose complete JPEGs go to Decode. Stop signals the event descriptor, because
// the poll has no timeout, and resets the flag and the count after EndThread, ready for the next
// Start.
constexpr std::size_t kStackBytes = std::size_t{8} << 20;
constexpr std::size_t kReceiveBytes = std::size_t{1} << 20;
constexpr std::uint32_t kStartWaitMs = 2000;
constexpr std::uint32_t kReopenMs = 500;

} // namespace

namespace ipcam {

bool ParseRtpAddress(const std::wstring& address, RtpAddress& parsed) {
    constexpr std::wstring_view kScheme = L"rtp://";
    if (!StartsWithNoCase(address, kScheme))
        return false;
    // Without a port the last colon is the scheme's own at index 3, below 6, and the address is
    // refused.
    const std::size_t colon = address.rfind(L':');
    if (colon == std::wstring::npos || colon < kScheme.size())
        return false;
    const std::wstring port = address.substr(colon + 1);
    // Five digits at most keep the number small enough for a long; "99999" passes here and fails
    // the range check below.
    if (port.empty() || port.size() > 5 || port.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    const long number = mx::ParseLongC(port);
    if (number < 1 || number > 65535)
        return false;
    parsed.group = mx::WideToUtf8(address.substr(kScheme.size(), colon - kScheme.size()));
    parsed.port = static_cast<std::uint16_t>(number);
    return true;
}

} // namespace ipcam

CRTPCamera::CRTPCamera(CIPCameraCallback* callback)
    : callback_(callback), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CRTPCamera::~CRTPCamera() {
    Stop();
    CloseStream();
    if (wake_ >= 0)
        close(wake_);
}

void CRTPCamera::CloseStream() {
    std::lock_guard lock(socketLock_);
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    assembler_.Clear();
}

bool CRTPCamera::IsOpen() {
    std::lock_guard lock(socketLock_);
    return socket_ >= 0;
}

bool CRTPCamera::Start(const wchar_t* address, const wchar_t* options) {
    (void)options;
    Stop();
    if (address != nullptr && !ipcam::StoreReaderText(address, address_))
        return false;
    // Read before the thread starts, so that a picture arriving at once still counts as a change.
    const std::uint64_t before = pictures_.load();
    if (!StartThread([this] { ReadLoop(); }, kStackBytes))
        return false;
    ipcam::WaitForChange(pictures_, before, kStartWaitMs);
    // True means that the thread runs, even if no picture came within the wait.
    return true;
}

void CRTPCamera::Stop() {
    EndThread([this] {
        const std::uint64_t one = 1;
        if (wake_ >= 0)
            (void)!write(wake_, &one, sizeof(one));
    });
    // Empties the event counter; left readable, it would end the next ReceiveLoop at once. The
    // descriptor is non-blocking, so an empty counter does not hold this up.
    if (std::uint64_t count = 0; wake_ >= 0)
        (void)!read(wake_, &count, sizeof(count));
    CloseStream();
    stop_.store(false);
    pictures_.store(0);
}

bool CRTPCamera::Open(const wchar_t* address, const wchar_t*) {
    if (IsRunning())
        return false;
    return OpenSocket(address);
}

// The descriptor stays local until bind and join have succeeded, so a failure leaves socket_ at
// -1. A null address reuses the stored one.
bool CRTPCamera::OpenSocket(const wchar_t* address) {
    CloseStream();
    if (address != nullptr && !ipcam::StoreReaderText(address, address_))
        return false;
    ipcam::RtpAddress parsed;
    if (!ipcam::ParseRtpAddress(address_, parsed))
        return false;
    ip_mreq membership{};
    if (inet_pton(AF_INET, parsed.group.c_str(), &membership.imr_multiaddr) != 1)
        return false;
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Must be set before bind; it lets several sockets on this host share the multicast port.
    const int reuse = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(parsed.port);
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
        close(fd);
        return false;
    }
    std::lock_guard lock(socketLock_);
    socket_ = fd;
    return true;
}

void CRTPCamera::ReadLoop() {
    while (!stop_.load()) {
        if (OpenSocket(nullptr))
            ReceiveLoop();
        CloseStream();
        if (stop_.load())
            break;
        mx::Sleep(kReopenMs);
    }
}

void CRTPCamera::ReceiveLoop() {
    // Larger than any UDP datagram (under 64 KiB), so recv never cuts one short.
    std::vector<std::uint8_t> buffer(kReceiveBytes);
    const int fd = socket_; // this thread's own while it receives
    while (!stop_.load()) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the socket, so a stop wins over waiting datagrams.
        if ((waits[1].revents & POLLIN) != 0)
            return;
        if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return;
        const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        const std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(received));
        if (assembler_.Receive(datagram, mx::GetTickCount64()))
            assembler_.AssembleFrames(mx::GetTickCount64(),
                                      [this](std::span<const std::uint8_t> jpeg) { return Decode(jpeg); });
    }
}

bool CRTPCamera::Decode(std::span<const std::uint8_t> jpeg) {
    if (callback_ == nullptr)
        return false;
    mx::Image picture;
    std::string error;
    if (!picture.Decode(jpeg, error) || picture.BitsPerPixel() != 24)
        return false;
    pictures_.fetch_add(1);
    lastPicture_.store(mx::GetTickCount64());
    // The pixels belong to the local picture and are gone once Decode returns.
    callback_->OnFrame(picture.Bits(), picture.Width(), picture.Height());
    return true;
}
