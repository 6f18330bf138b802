// The web channel player: the frame window and its settings file, the exchange with the page, the frame queue
// and its decoding and presenting threads, and the channel dialog.
#include "mxamcap/CRTCPlayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CMXAMCapApp.h"
#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/image/ImageBuffer.h"
#include "platform/settings/Registry.h"
#include "platform/window/WindowSystem.h"

namespace {

// Polls a web page for encoded pictures and hands them to the capture window as 24-bit frames.
// OnTick asks the page for data through CallJS, OnScriptResult sorts the answers by the script
// that caused them, and OnFrameData queues the frames as text. Workers 1 and 2 decode queued
// frames ahead of time, while worker 0 takes them from the front, decodes what is still undecoded
// and delivers them. queueLock_ guards the queue, scriptLock_ the exchange with the page, and each
// frame's own lock its decoding; presented_ counts delivered frames, with -1 telling the workers
// to stop. The window's place and the cookies are kept in frame.xml.
constexpr mx::RECT kDefaultRect{100, 100, 740, 580};

// The folder of the capture window's settings key below the user's settings folder; a key of the host never
// leads out of it.
std::filesystem::path SettingsFolder(const std::wstring& key) {
    std::filesystem::path folder = mx::UserConfigFolder();
    for (const std::wstring& part : SplitByText(mx::NormalizePath(key), L"/"))
        if (!part.empty() && part != L"." && part != L"..")
            folder /= mx::ToFsPath(part);
    return folder;
}

// The document as the file holds it; an empty one when there is none or it does not parse.
pugi::xml_document LoadSettings(const std::wstring& path, bool& parsed) {
    pugi::xml_document document;
    parsed = static_cast<bool>(document.load_file(mx::ToFsPath(path).c_str()));
    // A failed parse can leave part of a tree behind; the reset makes SaveSettings start from an
    // empty document instead.
    if (!parsed)
        document.reset();
    return document;
}

// The file is written readable by its user only (it holds the page's cookies), under a new name first so
// that a write that fails leaves the file before it.
bool WritePrivately(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    const std::filesystem::path partial = file.string() + ".partial";
    // The mode given here counts only when the file is created, so fchmod sets it again for a
    // partial file left by an earlier run. O_TRUNC drops that file's old content, and O_NOFOLLOW
    // makes the open fail on a symbolic link.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    std::size_t written = 0;
    // One write may take fewer bytes than asked, so the loop goes on from where the last one
    // ended; an error or a zero count leaves written short and the file counts as incomplete.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // The data is flushed to disk before the rename, so the final name is not given to content
    // that is still unwritten.
    const bool complete = written == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete || ::rename(partial.c_str(), file.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    return true;
}

// Cuts the text to capacity - 1 characters and ends it with a null: "abcdef" into 4 gives "abc". A
// cut text still returns 1; 0 means only that there was no room for even the null.
int Copy(const std::wstring& text, wchar_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity) - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return 1;
}

// Edges that merely touch do not count: a rectangle ending at x = 100 does not meet one starting
// at 100.
bool Intersect(const mx::RECT& a, const mx::RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Empty(const mx::RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

bool operator!=(const mx::RECT& a, const mx::RECT& b) {
    return a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom;
}

// Removes spaces only, not tabs or line ends: in "  a b " the first kept index is 2 and the last
// 4, which gives the 3 characters "a b".
std::wstring TrimmedBlanks(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

} // namespace

// ---- The frame window ----

void CRTCPlayerWnd::OnClose() {
    // Not closed by the close itself: the capture window stops the channel, which destroys this window.
    mx::PostMessage(player_->Window()->Handle(), kStopMessage);
}

// ---- The player ----

CRTCPlayer::CRTCPlayer(CAMCapWndBase* window, int device) : window_(window), device_(device) {
    settingsPath_ = mx::FromFsPath(SettingsFolder(window->RegistryKey()) / "frame.xml");
    // The index chooses the role in Worker: 0 presents, 1 and 2 decode. The threads start running
    // at once, so whatever they need has to be set before this loop.
    for (int i = 0; i < 3; ++i)
        workers_[static_cast<std::size_t>(i)] = std::thread([this, i] { Worker(i); });
}

CRTCPlayer::~CRTCPlayer() {
    {
        // Under stateLock_ the stop value cannot land between the check and the change of
        // presented_ in OnReady or PresentFrame, which would overwrite -1 and keep the workers
        // looping.
        std::lock_guard lock(stateLock_);
        presented_ = -1;
    }
    WakeAll();
    for (std::thread& worker : workers_) {
        worker.join();
        presented_ = -1;
    }
    // Reached only after the workers are joined. An empty rectangle means that no tick has
    // recorded the window's place, and the file then stays as it is.
    if (!Empty(savedRect_))
        SaveSettings();
    if (frame_)
        frame_->Destroy();
}

mx::HWND CRTCPlayer::FrameWindow() const {
    return frame_ ? frame_->Handle() : nullptr;
}

std::size_t CRTCPlayer::QueueLength() const {
    std::lock_guard lock(queueLock_);
    return queue_.size();
}

std::uint64_t CRTCPlayer::Received() const {
    std::lock_guard lock(queueLock_);
    return received_;
}

void CRTCPlayer::SaveSettings() {
    bool parsed = false;
    // The file is read again and changed in place, so entries that this class does not know
    // survive the save. Existing attributes are reused, since appending would add a second one of
    // the same name.
    pugi::xml_document document = LoadSettings(settingsPath_, parsed);
    pugi::xml_node frame = document.child("frame");
    if (!frame)
        frame = document.append_child("frame");
    const auto set = [&](const char* name, long value) {
        pugi::xml_attribute attribute = frame.attribute(name);
        if (!attribute)
            attribute = frame.append_attribute(name);
        attribute.set_value(value);
    };
    set("x", savedRect_.left);
    set("y", savedRect_.top);
    set("w", savedRect_.right - savedRect_.left);
    set("h", savedRect_.bottom - savedRect_.top);
    pugi::xml_node cookies = frame.child("cookies");
    if (!cookies)
        cookies = frame.append_child("cookies");
    {
        std::lock_guard lock(scriptLock_);
        cookies.text().set(mx::WideToUtf8(cookies_).c_str());
    }
    std::ostringstream text;
    document.save(text, "\t");
    WritePrivately(mx::ToFsPath(settingsPath_), text.str());
}

bool CRTCPlayer::OpenWindow() {
    if (frame_ && frame_->Handle() != nullptr)
        return true;
    frame_ = std::make_shared<CRTCPlayerWnd>(this);
    const std::wstring channel = window_->GetRtcChannel();
    window_->SetDeviceName(device_, channel);
    mx::RECT rect = kDefaultRect;
    bool parsed = false;
    const pugi::xml_document document = LoadSettings(settingsPath_, parsed);
    if (parsed) {
        const pugi::xml_node frame = document.child("frame");
        const int x = frame.attribute("x").as_int(), y = frame.attribute("y").as_int();
        // The file holds a size, not the right and bottom edges: x 100 and w 640 give right = 740,
        // the reverse of the subtraction in SaveSettings.
        rect = {x, y, x + frame.attribute("w").as_int(), y + frame.attribute("h").as_int()};
        // The stored cookies are in place before Create makes the control, so they are there for
        // RestoreCookies whenever the page asks for them.
        std::lock_guard lock(scriptLock_);
        cookies_ = mx::Utf8ToWide(frame.child("cookies").text().as_string());
    }
    if (!frame_->CreateTopLevel(channel, rect, 0)) {
        frame_.reset();
        return false;
    }
    frame_->Show(mx::SW_SHOW);
    const mx::HWND control = Create(frame_->Handle(), PathFolderPart(settingsPath_));
    frame_->Update();
    return control != nullptr;
}

void CRTCPlayer::OnTick() {
    if (!frame_ || frame_->Handle() == nullptr)
        return;
    mx::Window* desktop = mx::GetDesktopWindow();
    const mx::RECT screen = desktop != nullptr ? desktop->ClientRect() : mx::RECT{0, 0, 0, 0};
    // A window wholly outside the desktop, as after a change of screens, is moved to fill it. An
    // empty desktop rectangle says nothing about the position and is ignored.
    if (!Empty(screen) && !Intersect(frame_->WindowRect(), screen)) {
        frame_->Move(screen);
        frame_->Invalidate();
    }
    const mx::RECT windowRect = frame_->WindowRect();
    const mx::RECT client = frame_->ClientRect();
    // Moves and size changes are found by comparing with the last recorded rectangle. While the
    // client area is empty nothing is recorded, so the last usable place is the one saved.
    if (windowRect != savedRect_) {
        OnSize(client);
        if (!Empty(client))
            savedRect_ = windowRect;
    }
    std::lock_guard lock(scriptLock_);
    // At most one poll is under way: pending_ rises when a poll is sent and falls in
    // OnScriptResult, so a slow page is not flooded with requests.
    if (ready_ == 0 || pending_ != 0)
        return;
    // Holds the page's answer to "typeof" for the poll function. Until a usable answer has come,
    // each tick that gets here adds the scripts if needed and asks again.
    const std::wstring& defined = scriptVariables_[pollName_];
    if (!defined.empty() && defined != L"null" && defined != L"undefined") {
        // Every kCookieEvery-th turn reads the cookies in place of a frame. tickCount_ rises only
        // on ticks that pass the checks above, so the turns are not plain timer ticks.
        const std::wstring script = tickCount_ % kCookieEvery != 0 ? pollName_ + L"()" : L"document.cookie";
        if (CallJS(script) != 0)
            ++pending_;
    } else {
        LoadScripts();
        CallJS(L"typeof " + pollName_);
    }
    ++tickCount_;
}

int CRTCPlayer::LoadScripts() {
    wchar_t path[2048];
    if (GetScriptConfigPath(path, 2048) == 0 || !FileExists(path))
        return 0;
    pugi::xml_document document;
    if (!document.load_file(mx::ToFsPath(path).c_str()) ||
        std::string(document.document_element().name()) != "rtc")
        return 0;
    const pugi::xml_node rtc = document.document_element();
    // OnTick calls this with scriptLock_ already held on the same thread, so the lock has to allow
    // its holder to take it again.
    std::lock_guard lock(scriptLock_);
    // Read before the scriptsAdded_ check, so a changed function name takes effect without a new
    // page; the "typeof" query that follows in OnTick then uses it.
    const std::wstring name = mx::Utf8ToWide(rtc.attribute("fn").as_string());
    pollName_ = name.empty() ? L"getFrameData" : name;
    // A script element added through the page's markup would never run, and rebuilding the markup would
    // undo the page; each script is added as an element of its own, once for each page loaded.
    if (scriptsAdded_)
        return 0;
    scriptsAdded_ = true;
    static std::mt19937 random{std::random_device{}()};
    int count = 0;
    for (const pugi::xml_node script : rtc.children("script")) {
        const std::wstring url = mx::Utf8ToWide(script.attribute("url").as_string());
        const std::wstring file = mx::Utf8ToWide(script.attribute("file").as_string());
        if (!url.empty()) {
            // The number from 0 to 32767 varies the address between loads, so a cached copy of the
            // script is seldom used.
            const std::wstring source = url + L"?" + std::to_wstring(random() % 32768);
            CallJS(L"(function(){var s=document.createElement('script');s.src=" + JsString(source) +
                   L";(document.head||document.documentElement).appendChild(s);})()");
            ++count;
        } else if (!file.empty()) {
            CallJS(ReadTextFileUtf8(GetCaptureModuleFolder() + file));
            ++count;
        }
    }
    // Counts the entries handed to the page, not the scripts that ran. An entry with both
    // attributes uses url, and one with neither is not counted.
    return count;
}

std::uint64_t CRTCPlayer::GetTickTime() {
    return mx::GetTickCount64();
}

int CRTCPlayer::RestoreCookies() {
    std::wstring cookies;
    {
        std::lock_guard lock(scriptLock_);
        cookies = cookies_;
    }
    // The cookie text may still carry the quotes of a script result; one is taken off each end. An
    // assignment to document.cookie sets a single cookie, so "a=1; b=2" becomes two assignments,
    // with the blank before b trimmed.
    if (!cookies.empty() && cookies.front() == L'"')
        cookies.erase(0, 1);
    if (!cookies.empty() && cookies.back() == L'"')
        cookies.pop_back();
    std::wstring script;
    for (const std::wstring& part : SplitByText(cookies, L";"))
        script += L"document.cookie=" + JsString(TrimmedBlanks(part)) + L";";
    CallJS(script);
    return 1;
}

void CRTCPlayer::OnReady(int ready) {
    {
        std::lock_guard lock(scriptLock_);
        ready_ = ready;
        // A new page has none of the functions or scripts of the one before. Clearing both records
        // makes the next ticks ask for the poll function and add the scripts again.
        scriptVariables_.clear();
        scriptsAdded_ = false;
    }
    baseTime_ = -1;
    {
        std::lock_guard lock(stateLock_);
        // Zero makes the next delivered frame the new start of time. The stop value -1 is left
        // alone, or the workers would run on during destruction.
        if (presented_ != -1)
            presented_ = 0;
    }
    if (ready != 0)
        CallJS(L"document.cookie");
}

int CRTCPlayer::GetPageUrl(wchar_t* buffer, int capacity) {
    const tagAMCAP_DEVICE record = window_->DeviceRecord(device_);
    Copy(mx::ReplaceAll(record.url, L"{CHANNEL_ID}", record.name), buffer, capacity);
    return 1;
}

int CRTCPlayer::GetScriptConfigPath(wchar_t* buffer, int capacity) {
    // Emptied first, so a device without a script path leaves an empty string rather than old
    // content. A path is cut to 1023 characters even in a larger buffer.
    if (buffer != nullptr && capacity > 0)
        buffer[0] = 0;
    const std::wstring path = window_->DeviceRecord(device_).script;
    if (path.empty())
        return 0;
    return Copy(path, buffer, std::min(capacity, 1024));
}

void CRTCPlayer::OnScriptResult(void*, const std::wstring& script, const std::wstring& result) {
    // Held to the end, so OnFrameData and the host callback it may call also run under
    // scriptLock_; a long callback holds up OnTick.
    std::lock_guard lock(scriptLock_);
    lastScript_ = script;
    if (script.rfind(L"typeof ", 0) == 0)
        scriptVariables_[script.substr(7)] = result;
    else if (script == L"document.cookie")
        cookies_ = result;
    else if (script == pollName_ + L"()")
        OnFrameData(result);
    // Each answer lowers the count, even one matching no case above, so a poll whose function name
    // has changed meanwhile does not block the next one. The check keeps it from going below zero,
    // as some scripts are sent without being counted.
    if (pending_ > 0)
        --pending_;
}

std::wstring CRTCPlayer::JsString(const std::wstring& text) {
    std::wstring literal = L"\"";
    for (const wchar_t c : text) {
        switch (c) {
        case L'"':
            literal += L"\\\"";
            break;
        case L'\\':
            literal += L"\\\\";
            break;
        case L'\n':
            literal += L"\\n";
            break;
        case L'\r':
            literal += L"\\r";
            break;
        default:
            // Control characters, the two line separators and "<" (which could end a surrounding script
            // element) as escapes.
            if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == L'<')
                literal += mx::FormatCW(L"\\u%04x", static_cast<unsigned>(c));
            else
                literal += c;
        }
    }
    return literal + L"\"";
}

// ---- Frames ----

std::int64_t CRTCPlayer::ParseFrameText(const std::string& text, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (text.empty())
        return -1;
    std::int64_t time = -1;
    std::size_t search = 0;
    const std::size_t marker = text.find("frame:");
    if (marker != std::string::npos) {
        // Only a key that is exactly "t" counts. In "frame:t=1234;/data:image/png;base64,AAAA" the
        // first part gives the time 1234, and the others have no such key.
        for (const std::string& part : SplitByText(text.substr(marker + 6), ";")) {
            const std::size_t equals = part.find('=');
            if (equals != std::string::npos && part.compare(0, equals, "t") == 0)
                time = std::strtoll(part.c_str() + equals + 1, nullptr, 10);
        }
        // After a "frame:" header the picture is looked for from the first slash on, so a slash
        // has to stand between the header fields and "data:image/". Without the header the search
        // starts at 0 and the time stays -1.
        search = text.find('/');
        if (search == std::string::npos)
            return time;
    }
    const std::size_t data = text.find("data:image/", search);
    if (data == std::string::npos)
        return time;
    const std::size_t base64 = text.find("base64,", data);
    if (base64 == std::string::npos)
        return time;
    // A payload that is not base64 gives no image: a picture decoded from it would be wrong.
    if (std::optional<std::vector<std::uint8_t>> decoded =
            mx::Base64Decode(std::string_view(text).substr(base64 + 7)))
        bytes = std::move(*decoded);
    return time;
}

void CRTCPlayer::OnFrameData(const std::wstring& result) {
    std::wstring text = result;
    const auto edge = [](wchar_t c) { return c == L'\n' || c == L'"'; };
    while (!text.empty() && edge(text.back()))
        text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && edge(text[first]))
        ++first;
    text.erase(0, first);
    for (std::string& part : SplitByText(mx::WideToUtf8(text), "|")) {
        if (part.empty())
            continue;
        if (part.rfind("message:", 0) == 0) {
            // The 8 skips "message:". A payload that is not base64 reaches the callback as an
            // empty string.
            const std::optional<std::vector<std::uint8_t>> message =
                mx::Base64Decode(std::string_view(part).substr(8));
            const std::string decoded =
                message ? std::string(message->begin(), message->end()) : std::string();
            if (const AMCapRtcCallback callback = window_->RtcCallback())
                callback(window_->VideoGrabber().UserData(), decoded.c_str());
            continue;
        }
        auto frame = std::make_shared<tagLOCKED_FRAME>();
        frame->text = std::move(part);
        {
            std::lock_guard lock(queueLock_);
            // Trims to kQueueLimit before the push, so the queue can hold one frame more than the
            // limit; the oldest frames go first.
            while (queue_.size() > kQueueLimit)
                queue_.pop_front();
            // From kBacklog waiting frames on, only every other one is queued. received_ also
            // counts the frames left out, so its parity keeps alternating.
            if (received_ % 2 == 1 || queue_.size() < kBacklog)
                queue_.push_back(frame);
            ++received_;
            receivedMeter_.Tick();
        }
        WakeAll();
    }
}

void CRTCPlayer::WakeAll() {
    for (mx::Event& event : wake_)
        event.Set();
}

void CRTCPlayer::DecodeFrame(tagLOCKED_FRAME& frame) {
    // A decoder and the presenter may pick the same frame. The second one waits here, then finds
    // it decoded and returns.
    std::lock_guard lock(frame.lock);
    if (frame.decoded)
        return;
    frame.time = ParseFrameText(frame.text, frame.bytes);
    frame.image = std::make_shared<mx::Image>();
    if (frame.bytes.empty() || !ImageFromBytes(*frame.image, frame.bytes.data(), frame.bytes.size())) {
        frame.image.reset();
        frame.time = -1;
    }
    // Set for a failed decode too, so that it is not tried again; the null image makes
    // PresentFrame skip the frame.
    frame.decoded = true;
    wake_[0].Set();
}

void CRTCPlayer::Worker(int index) {
    mx::Event& wake = wake_[static_cast<std::size_t>(index)];
    while (presented_ != -1) {
        const bool woken = wake.Wait(10);
        wake.Reset();
        if (!woken || presented_ == -1)
            continue;
        if (index != 0) {
            FramePtr newest;
            {
                std::lock_guard lock(queueLock_);
                // Decoders search from the newest frame back while the presenter takes from the
                // front, which keeps them apart while the queue is long. The shared pointer keeps
                // the frame alive if it leaves the queue during decoding, which runs without
                // queueLock_.
                for (auto it = queue_.rbegin(); it != queue_.rend() && !newest; ++it)
                    if (!(*it)->decoded)
                        newest = *it;
            }
            if (newest)
                DecodeFrame(*newest);
            continue;
        }
        // The presenter: a longer queue is shown faster, a short one more slowly, up to the rate it comes.
        const float measured = presentedMeter_.Rate();
        const int rate = measured > 0.0f ? static_cast<int>(measured) : 30;
        const std::size_t waiting = QueueLength();
        // The delay falls by 10 ms above 20 waiting frames, or by 2 ms above 10 frames or once it
        // is down to 20. With 3 or fewer it grows by 1 ms up to 1000 / rate, which is 33 at 30
        // frames per second. From 4 to 10 frames it stays.
        if (waiting > 20 && interval_ > 20)
            interval_ -= 10;
        else if (waiting > 10)
            interval_ -= interval_ > 5 ? 2 : 0;
        else if (waiting <= 3 && interval_ < 1000 / std::max(rate, 1))
            ++interval_;
        if (waiting > 2) {
            wake_[1].Set();
            wake_[2].Set();
        }
        while (presented_ != -1) {
            const std::uint32_t now = static_cast<std::uint32_t>(mx::GetTickCount64());
            // Unsigned subtraction stays right when the 32-bit tick count wraps: from 0xFFFFFFF0
            // to 0x10 is 32 ms.
            const std::uint32_t elapsed = now - lastPresent_;
            FramePtr front;
            std::uint32_t pause = 0;
            {
                std::lock_guard lock(queueLock_);
                if (queue_.empty())
                    break;
                front = queue_.front();
                queue_.pop_front();
                presentedMeter_.Tick();
                pause = static_cast<std::uint32_t>(interval_);
                lastPresent_ = now;
            }
            PresentFrame(*front);
            if (pause < elapsed)
                pause = 1;
            if (elapsed < pause)
                mx::Sleep(pause - elapsed);
        }
    }
}

void CRTCPlayer::PresentFrame(tagLOCKED_FRAME& frame) {
    DecodeFrame(frame);
    if (!frame.image || presented_ == -1)
        return;
    {
        std::lock_guard lock(frame.lock);
        // The first frame after a page load, or one with an earlier time than the base, becomes
        // time zero, so sample times are not negative. With a base of 5000, a frame at 5040 is
        // delivered at 0.04 s.
        if (presented_ == 0 || frame.time < baseTime_)
            baseTime_ = frame.time;
        if (presented_ != -1)
            DeliverImage(static_cast<double>(frame.time - baseTime_) / 1000.0, *frame.image);
    }
    std::lock_guard lock(stateLock_);
    if (presented_ != -1)
        ++presented_;
}

void CRTCPlayer::DeliverImage(double sampleTime, mx::Image& image) {
    const int width = image.Width(), height = image.Height();
    mx::BYTE* pixels = nullptr;
    if (image.BitsPerPixel() == 24) {
        pixels = width > 0 && height > 0 ? image.Bits() : nullptr;
    } else if (mx::PrepareImageBuffer(conversion_, width, height, 24) != nullptr) {
        // Each pixel is written as blue, green, red, so pixel 2 fills bytes 6 to 8 of its row.
        // conversion_ is reused from frame to frame, and its pixels hold only until the next
        // conversion.
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = conversion_.Row(y);
            for (int x = 0; x < width; ++x) {
                const mx::RGBQUAD colour = image.PixelColor(x, y);
                row[3 * x] = colour.rgbBlue;
                row[3 * x + 1] = colour.rgbGreen;
                row[3 * x + 2] = colour.rgbRed;
            }
        }
        pixels = conversion_.Bits();
    }
    // A frame that meets a busy window is dropped, not kept for later.
    if (window_->Busy())
        return;
    window_->DeliverRgb24Frame(sampleTime, pixels, width, height);
}

// ---- The channel dialog ----

namespace {

// X and Y turn layout units into pixels, at 1.5 across and 1.625 down, with the fraction cut off:
// the dialog's 441 by 66 units become 661 by 107.
mx::LONG X(int units) {
    return units * 3 / 2;
}
mx::LONG Y(int units) {
    return units * 13 / 8;
}

} // namespace

CDlgRTC::CDlgRTC(std::wstring addressTemplateText)
    : mx::Dialog(L"Property window form", {X(441), Y(66)}), addressTemplate(std::move(addressTemplateText)) {}

bool CDlgRTC::OnInitDialog() {
    label_.Create(this, L"ID", {X(7), Y(9), X(27), Y(19)});
    identifierEdit_.Create(this, {X(30), Y(7), X(434), Y(21)}, kIdentifierId);
    addressEdit_.Create(this, {X(7), Y(26), X(434), Y(40)}, kAddressId);
    addressEdit_.Enable(false); // the address is only shown
    addressEdit_.SetLimit(65536);
    ok_.Create(this, L"OK", {X(384), Y(45), X(434), Y(59)}, mx::IDOK);
    identifierEdit_.SetText(identifier);
    // Set after the starting text, so the first address comes from the direct Update call below
    // and later ones from each edit.
    identifierEdit_.SetChangeHandler([this] { Update(); });
    Update();
    return true;
}

// Keeps identifier and address in step with the edit field, so both are current whenever the
// dialog closes. The template "x/{CHANNEL_ID}/y" with the identifier 7 gives "x/7;c/y".
void CDlgRTC::Update() {
    identifier = identifierEdit_.Text();
    address = mx::ReplaceAll(addressTemplate, L"{CHANNEL_ID}", identifier + L";c");
    addressEdit_.SetText(address);
}
