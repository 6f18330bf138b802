// Storing files on an FTP server over one connection: login and the change into the target folder once, then
// one binary STOR per file, in active mode (the server connects back to us). Plain FTP: the login and the
// files cross the network unencrypted, as the servers this talks to speak nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mx {

struct FtpLogin {
    std::string host;
    std::uint16_t port = 21;
    std::string user;
    std::string password;
    // The server's folder that receives the files; its parts are separated by "/".
    std::string folder;
};

class FtpConnection {
public:
    FtpConnection();
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Connects, logs in and changes into the folder. Empty on success, else a readable reason that never
    // holds the password.
    std::string Open(const FtpLogin& login);
    bool IsOpen() const;
    // Stores the bytes as the file name in the folder, replacing a file of that name. Empty on success, else
    // the reason; a failed file leaves the connection usable for the next one when the server allows it.
    std::string Store(std::string_view name, const void* data, std::size_t size);
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace mx
