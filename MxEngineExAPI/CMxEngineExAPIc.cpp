// The flat functions' object: the hooks over the host's callbacks, its names, and the default file writer.
#include "MxEngineExAPI/CMxEngineExAPIc.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <cwchar>
#include <filesystem>

#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Forwards the framework's hooks to function pointers the host has installed, and supplies the
// writer used when the host installs none. A measurement command first fixes a name through
// NameMeasurement; later the writer joins base path, that name and a suffix chosen by kind, and
// appends the data. The base path, file name and measurement name share one lock and are handed
// out as copies, so the host may change them from one thread while another writes a file.
constexpr std::int64_t kFileTimeAt1970 = 116444736000000000LL;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

// A part of a file name that cannot lead the file out of its folder.
bool IsPlainName(const std::wstring& name) {
    // Backslashes are refused as well as slashes, and ".." anywhere in the text, so "a..b" fails
    // too. An empty name passes.
    return name.find_first_of(L"/\\") == std::wstring::npos && name.find(L"..") == std::wstring::npos;
}

std::wstring SuffixOf(const std::wstring& kind) {
    static const std::pair<const wchar_t*, const wchar_t*> kSuffixes[] = {
        {L"M_XML", L"_M.xml"},   {L"M_XLS", L"_M.xlsm"},       {L"MI_XLS", L"_MI.xlsm"},
        {L"MI_XML", L"_MI.xml"}, {L"M_XML_LOG", L"_MLOG.xml"},
    };
    // The match is on the whole text and is case-sensitive, so "M_XML_LOG" finds its own entry and
    // not that of "M_XML".
    for (const auto& [known, suffix] : kSuffixes)
        if (kind == known)
            return suffix;
    return L"_" + kind;
}

bool AppendAll(const std::filesystem::path& file, const void* data, std::size_t length) {
    // O_APPEND puts the data after what the file already holds, so a file can be delivered in
    // several calls.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bool written = true;
    while (length > 0 && written) {
        // write may take fewer bytes than asked: with 100 bytes and 60 taken, the next turn offers
        // the remaining 40. Zero or a negative answer ends the loop as a failure.
        const ssize_t done = write(fd, bytes, length);
        written = done > 0;
        if (written) {
            bytes += done;
            length -= static_cast<std::size_t>(done);
        }
    }
    // close comes first in the condition so that the descriptor is released after a failed write
    // too; an error reported only on closing also counts as failure.
    return close(fd) == 0 && written;
}

} // namespace

namespace mxapi {

unsigned long long SecondsSince1970() {
    // The clock keeps local time: its fields, read as the local time they are, give the moment.
    const std::time_t local =
        static_cast<std::time_t>((mx::GetLocalFileTime() - kFileTimeAt1970) / kFileTimeUnitsPerSecond);
    std::tm fields{};
    // gmtime_r only splits the count into fields, without a zone shift; mktime then applies the
    // zone. A clock showing 12:00 in a zone two hours ahead of UTC gives the seconds of 10:00 UTC.
    // The -1 lets mktime work out daylight saving itself.
    gmtime_r(&local, &fields);
    fields.tm_isdst = -1;
    return static_cast<unsigned long long>(std::mktime(&fields));
}

} // namespace mxapi

CMxEngineExAPIc::CMxEngineExAPIc() : onWriteFile(&MxAPI_DefaultWriteFile) {}

CMxEngineExAPIc::~CMxEngineExAPIc() {
    // While this part of the object still stands, so that no callback meets it half destroyed.
    Stop();
}

void CMxEngineExAPIc::OnNewVar(int id, int index) {
    // The slot is read once into a local, so a host that clears it between the test and the call
    // cannot turn the call into one through null.
    if (const MxAPI_OnNewVar callback = onNewVar.load())
        callback(this, id, index);
}

int CMxEngineExAPIc::OnVideoFrame(double time, unsigned char* data, long length, void* info) {
    const MxAPI_OnVideoFrame callback = onVideoFrame.load();
    // Without a callback the answer is 0, which leaves the frame with the framework.
    return callback != nullptr ? callback(this, time, data, length, info) : 0;
}

bool CMxEngineExAPIc::WriteFile(const wchar_t* kind, const void* data, int length, bool flag) {
    const MxAPI_OnWriteFile callback = onWriteFile.load();
    return callback != nullptr && callback(this, kind, data, length, flag);
}

bool CMxEngineExAPIc::OnSessionStart() {
    const MxAPI_OnSessionStart callback = onSessionStart.load();
    return callback != nullptr && callback(this);
}

void CMxEngineExAPIc::OnSessionAbort() {
    if (const MxAPI_OnSessionAbort callback = onSessionAbort.load())
        callback(this);
}

void CMxEngineExAPIc::OnSessionStopped(const wchar_t* path) {
    if (const MxAPI_OnSessionStopped callback = onSessionStopped.load())
        callback(this, path);
}

void CMxEngineExAPIc::OnSessionClosed(const wchar_t* path) {
    if (const MxAPI_OnSessionClosed callback = onSessionClosed.load())
        callback(this, path);
}

bool CMxEngineExAPIc::canWrite(const wchar_t* kind) {
    // With the default writer this is true even before a base path is set, because null data is
    // answered first; with no writer it is false.
    return WriteFile(kind, nullptr, 0, false);
}

bool CMxEngineExAPIc::GetBasePath(wchar_t* buffer, int size) {
    if (buffer == nullptr)
        return false;
    const std::wstring base = BasePath();
    std::wstring parent = base;
    // "/data/run/" gives "/data/run" here. In the other branch "/data//run" loses "run", then both
    // separators, and gives "/data"; "/run" is stripped to nothing and gets its leading "/" back.
    if (!parent.empty() && IsSeparator(parent.back())) {
        parent.pop_back();
    } else {
        while (!parent.empty() && !IsSeparator(parent.back()))
            parent.pop_back();
        while (!parent.empty() && IsSeparator(parent.back()))
            parent.pop_back();
        if (parent.empty() && !base.empty() && IsSeparator(base.front()))
            parent = base.substr(0, 1);
    }
    // The terminator needs room too: a parent of 5 characters fits a size of 6 but not of 5.
    if (parent.empty() || size <= 0 || parent.size() >= static_cast<std::size_t>(size)) {
        if (size > 0)
            buffer[0] = L'\0';
        return false;
    }
    std::wmemcpy(buffer, parent.c_str(), parent.size() + 1);
    return true;
}

bool CMxEngineExAPIc::NewItemName(const wchar_t*, wchar_t* buffer, int size) {
    if (buffer != nullptr && size != 0)
        buffer[0] = L'\0';
    return true;
}

void CMxEngineExAPIc::NameMeasurement(bool byTime) {
    const std::wstring stamp = mx::FormatCW(L"%llu", mxapi::SecondsSince1970());
    std::lock_guard lock(namesLock_);
    // The choice is copied now, so a later SetFileName leaves the running measurement's files
    // alone and counts from the next naming on.
    measurementName_ = !byTime && !fileName_.empty() ? fileName_ : stamp;
}

void CMxEngineExAPIc::SetBasePath(const wchar_t* path) {
    std::lock_guard lock(namesLock_);
    // Null becomes the empty text, which GetBasePath and the default writer both treat as no
    // folder.
    basePath_ = path != nullptr ? path : L"";
}

void CMxEngineExAPIc::SetFileName(const wchar_t* name) {
    std::lock_guard lock(namesLock_);
    fileName_ = name != nullptr ? name : L"";
}

std::wstring CMxEngineExAPIc::BasePath() {
    std::lock_guard lock(namesLock_);
    return basePath_;
}

std::wstring CMxEngineExAPIc::MeasurementName() {
    std::lock_guard lock(namesLock_);
    return measurementName_;
}

MXAPI_EXPORT bool MxAPI_DefaultWriteFile(CMxEngineExAPIc* object, const wchar_t* kind, const void* data,
                                         int length, bool) {
    // This test precedes the one for the object, so a query with null data is answered true
    // whatever the object or its paths are.
    if (kind == nullptr || data == nullptr || length <= 0)
        return true;
    if (object == nullptr)
        return false;
    const std::wstring base = object->BasePath();
    const std::wstring name = object->MeasurementName();
    const std::wstring suffix = SuffixOf(kind);
    if (base.empty() || !IsPlainName(name) || !IsPlainName(suffix))
        return false;
    const std::filesystem::path folder = mx::ToFsPath(base);
    std::error_code error;
    // The error_code form does not throw for a folder that cannot be made. Its result needs no
    // test, since opening the file then fails and gives false.
    std::filesystem::create_directories(folder, error);
    return AppendAll(folder / mx::ToFsPath(name + suffix), data, static_cast<std::size_t>(length));
}
