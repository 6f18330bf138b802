// One libcurl easy handle per transfer; the body goes straight into the caller's buffer, and a full buffer
// ends the transfer early instead of reading what would be thrown away.
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include "platform/net/CurlInit.h"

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

// The unnamed parameter is the item size, which libcurl always passes as 1. With capacity 10, used
// 8 and 5 bytes offered, 2 are copied and full is set. A body that fits exactly leaves full false,
// as nothing was turned away.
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

// The body pieces of a POST, handed to libcurl as it asks for them.
struct BodySource {
    // Neither the list nor the bytes behind its views are copied, so both must outlive the
    // transfer.
    const std::vector<std::string_view>* pieces;
    std::size_t piece = 0;
    std::size_t offset = 0;
};

// Fills the offered room across piece borders: "ab" and "cde" with room for 4 give "abcd", then
// "e", then 0 for the end. An empty piece copies nothing and is stepped over at once, since its
// offset already equals its size.
std::size_t ReadBody(char* out, std::size_t size, std::size_t count, void* context) {
    auto* source = static_cast<BodySource*>(context);
    const std::size_t room = size * count;
    std::size_t given = 0;
    while (given < room && source->piece < source->pieces->size()) {
        const std::string_view piece = (*source->pieces)[source->piece];
        const std::size_t taken = std::min(room - given, piece.size() - source->offset);
        std::memcpy(out + given, piece.data() + source->offset, taken);
        given += taken;
        source->offset += taken;
        if (source->offset == piece.size()) {
            ++source->piece;
            source->offset = 0;
        }
    }
    return given;
}

// The transfer's limits every request of this layer shares.
void SetCommonOptions(CURL* handle, char* errorText) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Together with the next option this ends a transfer that stalls for 60 seconds, while a slow
    // one that keeps moving may take as long as it needs.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // Keeps libcurl from using signals for its time-outs, which do not go well with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
}

// Runs the transfer set up on handle and reads how it went.
HttpResponse Perform(CURL* handle, const Sink& sink, const char* errorText) {
    HttpResponse response;
    const CURLcode rc = curl_easy_perform(handle);
    long requestSize = 0;
    curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestSize);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    // The request size tells whether anything of an HTTP request went out: when the connection is
    // refused it stays 0, so the server cannot have acted on it.
    response.stage = requestSize > 0 ? HttpStage::Sent : HttpStage::Refused;
    response.received = sink.used;
    response.truncated = sink.full;
    // A write error with a full sink is the early stop WriteBody asked for, and counts as a
    // success with truncated set. After any other error received is 0, although the buffer may
    // already hold part of a body.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.full)) {
        response.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
        response.received = 0;
        response.truncated = false;
    }
    return response;
}

} // namespace

// FtpConnection::Open comes through here as well, so whichever client is first does the start, and
// threads arriving meanwhile wait until it is done.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse HttpGet(std::string_view url, void* buffer, std::size_t capacity) {
    HttpResponse response;
    InitCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.error = "cannot start a transfer";
        return response;
    }
    const std::string address(url);
    char errorText[CURL_ERROR_SIZE] = {};
    // A null buffer counts as capacity 0, so the first body byte ends the transfer as truncated
    // and nothing is written through the pointer.
    Sink sink{static_cast<char*>(buffer), buffer != nullptr ? capacity : 0};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // An ftp address may be asked for directly, but a redirect may not lead to one.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Turns a status of 400 or above into an error, so a server's error page is not taken for the
    // wanted content. HttpPost leaves this out, and its caller gets the status together with the
    // body.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    SetCommonOptions(handle, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    return Perform(handle, sink, errorText);
}

HttpResponse HttpPost(const HttpPostRequest& request, void* buffer, std::size_t capacity) {
    HttpResponse response;
    InitCurlOnce();
    // Declared before the easy handle and so destroyed after it, because the handle refers to this
    // parsed address instead of copying it.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!url || !curl) {
        response.error = "cannot start a transfer";
        response.stage = HttpStage::Refused;
        return response;
    }
    char* scheme = nullptr;
    // Without flags the parser neither guesses nor adds a scheme, so "host/path" alone is refused.
    const bool parsed = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) == CURLUE_OK &&
                        curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    // Copied before the free below; a null scheme, left by a failed parse, becomes an empty text.
    const std::string schemeText = scheme != nullptr ? scheme : "";
    curl_free(scheme);
    if (!parsed || (schemeText != "http" && schemeText != "https")) {
        response.error = "not an http or https address";
        return response;
    }

    // "Expect:" keeps libcurl from waiting for a "100 Continue" that many servers never send.
    std::vector<std::string> lines = request.headers;
    lines.emplace_back("Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    for (const std::string& line : lines) {
        curl_slist* added = curl_slist_append(headers.get(), line.c_str());
        if (added == nullptr) {
            response.error = "cannot add a header";
            response.stage = HttpStage::Refused;
            return response;
        }
        // The old list is now part of added, so it is released first; a plain reset would free
        // nodes still in use. When the append fails, headers still owns the old list and frees it
        // on return.
        headers.release();
        headers.reset(added);
    }
    // The length announced to the server. It must equal what ReadBody will deliver, so it is
    // summed over the same pieces.
    curl_off_t total = 0;
    for (const std::string_view piece : request.body)
        total += static_cast<curl_off_t>(piece.size());

    char errorText[CURL_ERROR_SIZE] = {};
    Sink sink{static_cast<char*>(buffer), buffer != nullptr ? capacity : 0};
    BodySource source{&request.body};
    CURL* handle = curl.get();
    // The handle gets the address as parsed above, so the scheme that was checked is the one used.
    // Redirects are not followed here: a 3xx answer goes back to the caller as it is.
    curl_easy_setopt(handle, CURLOPT_CURLU, url.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.agent.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, total);
    // No body text is set on the handle, so libcurl fetches the POST data through this callback.
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(handle, CURLOPT_READDATA, &source);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    SetCommonOptions(handle, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    return Perform(handle, sink, errorText);
}

} // namespace mx
