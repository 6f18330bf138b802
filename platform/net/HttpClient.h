// Fetching a resource by URL over libcurl (http, https, ftp), with the server's certificate checked.
#pragma once

#include <cstddef>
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

} // namespace mx
