// One libcurl easy handle per connection: libcurl keeps the control connection of a handle open between its
// transfers, so the login and the folder change happen once and every file after that is one STOR.
#include "platform/net/FtpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "platform/net/CurlInit.h"

namespace mx {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;

struct Source {
    const char* data;
    std::size_t size;
    std::size_t sent = 0;
};

// Hands out the next stretch of the bytes on each call; once all are sent it returns 0, which
// libcurl takes as the end of the upload.
std::size_t ReadData(char* out, std::size_t size, std::size_t count, void* context) {
    auto* source = static_cast<Source*>(context);
    const std::size_t taken = std::min(size * count, source->size - source->sent);
    std::memcpy(out, source->data + source->sent, taken);
    source->sent += taken;
    return taken;
}

// Takes the place of libcurl's default, which writes to standard output. It must claim every byte,
// as a smaller count would abort the transfer.
std::size_t DropData(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// "/" + each part of the path percent-encoded, so that a name can hold any character but never a folder.
std::string EncodedPath(std::string_view path) {
    std::string out;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        // Empty parts are skipped, so "a//b/" gives "/a/b". The test also keeps a length of 0 from
        // curl_easy_escape, which would then measure the text by itself up to a terminating zero.
        if (end > at) {
            char* part = curl_easy_escape(nullptr, path.data() + at, static_cast<int>(end - at));
            if (part != nullptr) {
                out += '/';
                out += part;
                curl_free(part);
            }
        }
        at = end + 1;
    }
    return out;
}

} // namespace

struct FtpConnection::Impl {
    // Null means not connected; IsOpen and Store go by this alone.
    CURL* handle = nullptr;
    std::string folderUrl; // ends with "/"
    // libcurl writes here during a transfer, so the buffer lives beside the handle and as long as
    // it.
    char errorText[CURL_ERROR_SIZE] = {};

    std::string Reason(CURLcode rc) const {
        return errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(rc));
    }
};

FtpConnection::FtpConnection() : impl_(std::make_unique<Impl>()) {}

FtpConnection::~FtpConnection() {
    Close();
}

std::string FtpConnection::Open(const FtpLogin& login) {
    // Opening again drops the earlier connection first, even if the new one then fails.
    Close();
    InitCurlOnce();
    if (login.host.empty())
        return "no FTP server named";
    impl_->handle = curl_easy_init();
    if (impl_->handle == nullptr)
        return "cannot start a transfer";
    const bool literal6 = login.host.find(':') != std::string::npos;
    impl_->folderUrl = "ftp://" + (literal6 ? "[" + login.host + "]" : login.host) + ":" +
                       std::to_string(login.port) + EncodedPath(login.folder) + "/";
    CURL* handle = impl_->handle;
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(handle, CURLOPT_USERNAME, login.user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, login.password.c_str());
    // Asks for active mode, with "-" letting libcurl offer this machine's own address for the
    // server to connect back to.
    curl_easy_setopt(handle, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With the limit of 1 byte per second above, a transfer is given up after 60 seconds of
    // practically no data; its total time is not limited.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, impl_->errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DropData);
    // The login and the change into the folder, without a transfer.
    curl_easy_setopt(handle, CURLOPT_URL, impl_->folderUrl.c_str());
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    impl_->errorText[0] = '\0';
    const CURLcode rc = curl_easy_perform(handle);
    if (rc != CURLE_OK) {
        const std::string reason = impl_->Reason(rc);
        Close();
        return reason;
    }
    return {};
}

bool FtpConnection::IsOpen() const {
    return impl_->handle != nullptr;
}

std::string FtpConnection::Store(std::string_view name, const void* data, std::size_t size) {
    if (impl_->handle == nullptr)
        return "not connected";
    const std::string path = EncodedPath(name);
    // A slash is refused here because EncodedPath would keep it as a separator and the file would
    // land in a subfolder.
    if (path.empty() || name.find('/') != std::string_view::npos)
        return "not a file name";
    // folderUrl already ends with "/", so the one EncodedPath puts first is cut off: "a b.txt"
    // adds "a%20b.txt".
    const std::string url = impl_->folderUrl + path.substr(1);
    Source source{static_cast<const char*>(data), size};
    CURL* handle = impl_->handle;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Undoes the setting Open left on the handle; options persist from one transfer to the next.
    curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadData);
    // source lives only for this call. The handle keeps the stale pointer afterwards, but every
    // Store sets its own before it transfers.
    curl_easy_setopt(handle, CURLOPT_READDATA, &source);
    impl_->errorText[0] = '\0';
    const CURLcode rc = curl_easy_perform(handle);
    return rc == CURLE_OK ? std::string() : impl_->Reason(rc);
}

void FtpConnection::Close() {
    if (impl_->handle != nullptr)
        curl_easy_cleanup(impl_->handle);
    // Cleared so that a second Close, such as the destructor's after an explicit one, does
    // nothing.
    impl_->handle = nullptr;
}

} // namespace mx
