/*
 * Sends files over FTP on a thread that lives only while there is work for it. QueueFiles puts
 * file contents in the queue and starts the thread; UploadSession takes the login from the
 * settings document, then removes and stores one entry after another until the queue is empty or
 * uploading has to stop. The document, the queue and the running flag share one recursive lock,
 * because methods that hold it call others that take it again. The path and the on/off switch live
 * in engine variables, which the registry methods copy from and to the core's profile section.
 */
#include "MurvexEx/CMxFTPStorage.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>

#include "MurvexEx/ShellState.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"
#include "platform/net/FtpClient.h"

namespace {

using CMxEngineExNS::CMxEngineEx21;

// Counts characters without the terminator: buffers are one longer, and ReadPath cuts to this
// length so that a saved path fits the buffer it is later loaded into.
constexpr int kPathChars = 1023;
// SettingsPath turns the backslashes round and normalises the result, so this becomes
// "ftp/ftp.xml" below the program folder.
constexpr const wchar_t* kDefaultPath = L".\\ftp\\ftp.xml";

// A positive id from the engine wins over the fallback. The tag is bound to the id in either case,
// so callers must use the returned id and not their own.
int RegisteredId(CMxEngineEx21& engine, const wchar_t* tag, int fallback) {
    const int id = engine.Tag2Id(tag, true);
    const int used = id > 0 ? id : fallback;
    engine.AddId(used, tag);
    return used;
}

std::wstring Section(CMxEngineEx21& engine) {
    return mx::FormatCW(L"%d\\FTP", engine.GetVar(MX_INFO_CORE_ID, 0, mx::VT_INT, 1).intVal());
}

} // namespace

CMxFTPStorage::CMxFTPStorage(CMxEngineEx21* engine) : engine_(engine) {
    if (engine_ == nullptr)
        return;
    pathId_ = RegisteredId(*engine_, L"MX_FTP_STORAGE_PATH", pathId_);
    enableId_ = RegisteredId(*engine_, L"MX_FTP_STORAGE_ENABLE", enableId_);
}

// The base class's destructor runs only after the members are gone, so listening has to end here
// first.
CMxFTPStorage::~CMxFTPStorage() {
    StopListening();
    std::thread finishing;
    {
        // The thread is moved out under the lock but joined without it: UploadSession needs the
        // lock to finish, and joining while holding it would deadlock.
        std::lock_guard guard(lock_);
        finishing = std::move(thread_);
    }
    if (finishing.joinable())
        finishing.join();
}

bool CMxFTPStorage::Enabled() {
    return engine_ != nullptr && engine_->GetVar(enableId_, 0, mx::VT_INT, 1).intVal() != 0;
}

std::wstring CMxFTPStorage::ReadPath() {
    std::wstring path = engine_->GetVar(pathId_, 0, mx::VT_BSTR, 1).bstrVal();
    if (path.size() > kPathChars)
        path.resize(kPathChars);
    return path;
}

std::wstring CMxFTPStorage::SettingsPath() {
    if (engine_ == nullptr)
        return {};
    const wchar_t* configBase = engine_->GetConfigBase();
    std::wstring path = ReadPath();
    if (path.empty())
        return configBase != nullptr ? GetProgramFolder() + configBase + L"/ftp.xml" : std::wstring();
    // For example "sub\ftp.xml" becomes "sub/ftp.xml" and gets the program folder in front, while
    // "/etc/ftp.xml" stays absolute.
    std::replace(path.begin(), path.end(), L'\\', L'/');
    if (path.front() != L'/')
        path = GetProgramFolder() + path;
    return std::filesystem::path(mx::WideToUtf8(path)).lexically_normal().wstring();
}

bool CMxFTPStorage::LoadSettings() {
    std::lock_guard guard(lock_);
    if (engine_ == nullptr || engine_->GetConfigBase() == nullptr || engine_->GetConfigBase()[0] == L'\0')
        return false;
    if (document_ && document_->document_element())
        return true;
    document_.reset();
    const std::wstring path = SettingsPath();
    if (path.empty())
        return false;
    // The file is parsed into a local document and published only when it has a root element, so
    // document_ is either null or usable. A failed load leaves it null and the next call tries
    // again.
    auto document = std::make_shared<pugi::xml_document>();
    if (!document->load_file(mx::WideToUtf8(path).c_str()) || !document->document_element())
        return false;
    document_ = std::move(document);
    return true;
}

void CMxFTPStorage::OnNewVar(int id, int) {
    if (engine_ == nullptr || id != pathId_)
        return;
    std::lock_guard guard(lock_);
    // LoadSettings keeps a document it already has, so the old one must go first.
    document_.reset();
    LoadSettings();
}

void CMxFTPStorage::QueueFiles(const std::list<std::wstring>& paths) {
    if (!Enabled())
        return;
    // Held for the whole loop, so a thread started by the first file can neither take an entry nor
    // clear running_ before the last file is queued; the later StartUploadThread calls then find
    // it running.
    std::lock_guard guard(lock_);
    if (!LoadSettings())
        return;
    for (const std::wstring& path : paths) {
        // The contents are copied here, so the file on disk may change or vanish once it is
        // queued.
        const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
        if (bytes.empty())
            continue;
        queue_.push_back({GetFileNamePart(path), std::vector<char>(bytes.begin(), bytes.end())});
        StartUploadThread();
    }
}

bool CMxFTPStorage::StartUploadThread() {
    if (engine_ == nullptr)
        return false;
    std::lock_guard guard(lock_);
    if (running_)
        return false;
    // A thread that has ended has cleared running_ as its last step under the lock: joining it is quick.
    if (thread_.joinable())
        thread_.join();
    running_ = true;
    thread_ = std::thread([this] { UploadSession(); });
    return true;
}

void CMxFTPStorage::UploadSession() {
    // A copy: a change of the settings file's path may drop the document while the files go out.
    const std::optional<mx::FtpLogin> login = CurrentLogin();
    mx::FtpConnection connection;
    if (login)
        connection.Open(*login);
    // The thread counts as ended from the moment it finds nothing more to do, under the same lock a
    // QueueFiles takes: a file queued after that starts a thread of its own.
    for (;;) {
        Item item;
        {
            std::lock_guard guard(lock_);
            // Checked before each file, so switching uploads off or closing the shell takes effect
            // between files. With no login the connection was never opened, and the first pass
            // ends here with the queue untouched.
            if (!connection.IsOpen() || !Enabled() || ShellIsClosing() || queue_.empty()) {
                running_ = false;
                idle_.notify_all();
                break;
            }
            // Moved out so that the transfer runs without the lock and QueueFiles can add files
            // meanwhile.
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        UploadItem(connection, item);
    }
    connection.Close();
}

bool CMxFTPStorage::UploadItem(mx::FtpConnection& connection, const Item& item) {
    if (item.data.empty())
        return true;
    // Store answers with an error text; an empty one means success.
    return connection.Store(mx::WideToUtf8(item.fileName), item.data.data(), item.data.size()).empty();
}

void CMxFTPStorage::LoadRegistrySettings() {
    CMxEngineExNS::CMxEngineExRegInterface* reg = engine_ != nullptr ? engine_->GetReg() : nullptr;
    if (reg == nullptr)
        return;
    const std::wstring section = Section(*engine_);
    const bool enabled = reg->GetProfileIntEx(section.c_str(), L"MX_FTP_STORAGE_ENABLE", 0) != 0;
    std::vector<wchar_t> buffer(kPathChars + 1, L'\0');
    reg->GetProfileStringEx(section.c_str(), L"MX_FTP_STORAGE_PATH", buffer.data(), kPathChars + 1,
                            kDefaultPath);
    engine_->PutVar(enableId_, 0, mx::Variant::Bool(enabled), 1);
    engine_->PutVar(pathId_, 0, mx::Variant::Text(buffer.data()), 1);
}

void CMxFTPStorage::SaveRegistrySettings() {
    CMxEngineExNS::CMxEngineExRegInterface* reg = engine_ != nullptr ? engine_->GetReg() : nullptr;
    if (reg == nullptr)
        return;
    const std::wstring section = Section(*engine_);
    // Loading tests only for non-zero, so -1 reads back as on.
    reg->WriteProfileIntEx(section.c_str(), L"MX_FTP_STORAGE_ENABLE", Enabled() ? -1 : 0);
    reg->WriteProfileStringEx(section.c_str(), L"MX_FTP_STORAGE_PATH", ReadPath().c_str());
}

std::optional<mx::FtpLogin> CMxFTPStorage::CurrentLogin() {
    std::lock_guard guard(lock_);
    // Reading a child of an empty pugixml node gives empty text, so a missing document or element
    // needs no check of its own.
    const pugi::xml_node root = document_ ? document_->document_element() : pugi::xml_node();
    mx::FtpLogin login;
    login.host = root.child("host").text().get();
    login.user = root.child("user").text().get();
    login.password = root.child("pwd").text().get();
    login.folder = root.child("path").text().get();
    std::string port = root.child("port").text().get();
    if (port.empty())
        port = "21";
    // A number the 16 bits of a port cannot hold names no server: no connection, rather than one to
    // whatever port the cut-off number would give.
    std::size_t used = 0;
    const std::wstring digits = mx::Utf8ToWide(port);
    const long number = mx::ParseLongC(digits, &used);
    // "2121" passes, "21x" fails because only two of its three characters are used, and "70000"
    // fails the range, where the cast below would have made it 4464.
    if (used != digits.size() || number <= 0 || number > 65535)
        return std::nullopt;
    login.port = static_cast<std::uint16_t>(number);
    return login;
}

std::vector<std::wstring> CMxFTPStorage::QueuedNames() {
    std::lock_guard guard(lock_);
    std::vector<std::wstring> names;
    for (const Item& item : queue_)
        names.push_back(item.fileName);
    return names;
}

void CMxFTPStorage::WaitIdle() {
    // Waiting releases one level of the recursive lock, so a caller that already holds it would
    // keep the upload thread from ever finishing.
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return !running_; });
}
