// Fetching a resource by URL over libcurl (http, https, ftp), with the server's certificate checked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mx {

// How far a POST got: an address that does not parse, a server that could not be reached (or whose
// certificate was refused), or a request that went out.
enum class HttpStage { BadAddress, Refused, Sent };

struct HttpResponse {
    // Empty when the transfer succeeded; otherwise a readable reason (no connection, a refused certificate,
    // a malformed address, a server status of 400 or above).
    std::string error;
    // The server's status code, 0 when none came.
    long status = 0;
    // Bytes of the body in the buffer; 0 after a failure, which may have left part of a body there.
    std::size_t received = 0;
    // The body was longer than the buffer; the transfer stopped when the buffer was full.
    bool truncated = false;
    HttpStage stage = HttpStage::BadAddress;
};

// One POST: the body is the pieces one after the other, sent from where they lie with their total as the
// Content-Length. Each header line ("Name: value", no line end) replaces a header of that name libcurl would
// send. The system's proxy settings (http_proxy, https_proxy, no_proxy) apply.
struct HttpPostRequest {
    std::string url;
    std::string agent;
    std::vector<std::string> headers;
    std::vector<std::string_view> body;
};

// Posts the request and reads the reply's body into buffer, up to capacity bytes, whatever the status (the
// caller decides what a status means). Time limits as for HttpGet; redirects are not followed, as a POST
// must not turn into a GET elsewhere.
HttpResponse HttpPost(const HttpPostRequest& request, void* buffer, std::size_t capacity);

// Reads the body of url into buffer, up to capacity bytes, following redirects between http and https. A
// connection that cannot be made within 30 seconds, or that moves no byte for 60 seconds, fails.
HttpResponse HttpGet(std::string_view url, void* buffer, std::size_t capacity);

} // namespace mx
