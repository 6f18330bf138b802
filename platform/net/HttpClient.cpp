// One libcurl easy handle per transfer; the body goes straight into the caller's buffer, and a full buffer
// ends the transfer early instead of reading what would be thrown away.
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace mx {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 10;

struct Sink {
    char* buffer;
    std::size_t capacity;
    std::size_t used = 0;
    bool full = false;
};

std::size_t WriteBody(char* data, std::size_t, std::size_t count, void* context) {
    auto* sink = static_cast<Sink*>(context);
    const std::size_t taken = std::min(count, sink->capacity - sink->used);
    if (taken > 0) {
        std::memcpy(sink->buffer + sink->used, data, taken);
        sink->used += taken;
    }
    if (taken < count)
        sink->full = true; // returning less than offered stops the transfer
    return taken;
}

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpResponse HttpGet(std::string_view url, void* buffer, std::size_t capacity) {
    HttpResponse response;
    InitOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.error = "cannot start a transfer";
        return response;
    }
    const std::string address(url);
    char errorText[CURL_ERROR_SIZE] = {};
    Sink sink{static_cast<char*>(buffer), buffer != nullptr ? capacity : 0};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.received = sink.used;
    response.truncated = sink.full;
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.full)) {
        response.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
        response.received = 0;
        response.truncated = false;
    }
    return response;
}

namespace {

struct Stream {
    CURL* handle;
    const HttpStreamSink& onData;
    const std::function<bool()>& keepGoing;
    bool ended = false; // by onData or keepGoing
};

std::size_t WriteStream(char* data, std::size_t, std::size_t count, void* context) {
    auto* stream = static_cast<Stream*>(context);
    long status = 0;
    curl_easy_getinfo(stream->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return count; // a refusal's body is nobody's data
    const char* type = nullptr;
    curl_easy_getinfo(stream->handle, CURLINFO_CONTENT_TYPE, &type);
    if (!stream->onData(type != nullptr ? type : "", data, count)) {
        stream->ended = true;
        return 0;
    }
    return count;
}

int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* stream = static_cast<Stream*>(context);
    if (stream->keepGoing())
        return 0;
    stream->ended = true;
    return 1;
}

} // namespace

std::string HttpStream(std::string_view url, const std::string& user, const std::string& password,
                       const HttpStreamSink& onData, const std::function<bool()>& keepGoing) {
    InitOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return "cannot start a transfer";
    const std::string address(url);
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    Stream stream{handle, onData, keepGoing};
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteStream);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &stream);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stream);
    if (!user.empty() || !password.empty()) {
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());
    }
    const CURLcode rc = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (stream.ended)
        return {};
    if (rc != CURLE_OK)
        return errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
    return status == 200 ? std::string() : "the server answered " + std::to_string(status);
}

} // namespace mx
