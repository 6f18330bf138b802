// Fetching a resource by URL over libcurl (http, https, ftp), with the server's certificate checked.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mx {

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
};

// Reads the body of url into buffer, up to capacity bytes, following redirects between http and https. A
// connection that cannot be made within 30 seconds, or that moves no byte for 60 seconds, fails.
HttpResponse HttpGet(std::string_view url, void* buffer, std::size_t capacity);

// Streams the body of an http url to onData as it arrives, with the response's content type ("" when it gave
// none), until the server ends it, onData answers false, keepGoing (asked at least once a second) answers
// false, or nothing moves for 60 seconds. The user name and password, when not empty, go to the server as
// basic authentication. A status other than 200 delivers nothing. The error text as HttpGet's; onData's and
// keepGoing's ends are no error.
using HttpStreamSink = std::function<bool(std::string_view contentType, const char* data, std::size_t count)>;
std::string HttpStream(std::string_view url, const std::string& user, const std::string& password,
                       const HttpStreamSink& onData, const std::function<bool()>& keepGoing);

} // namespace mx
