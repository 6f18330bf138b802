// An RTSP server of the test's own on 127.0.0.1 (a port the system picks), serving one stream at "/cam"
// from a GStreamer pipeline description, optionally for one user and password only.
#pragma once

#include <string>
#include <thread>

struct _GMainContext;
struct _GMainLoop;
struct _GstRTSPServer;

class RtspTestServer {
public:
    // A pipeline of 320 x 240 test pictures at 25 per second, as H.264 or as JPEG.
    static std::string H264(int width = 320, int height = 240);
    static std::string Jpeg(int width = 320, int height = 240);

    explicit RtspTestServer(const std::string& launch, const std::string& user = "",
                            const std::string& password = "");
    ~RtspTestServer();
    RtspTestServer(const RtspTestServer&) = delete;
    RtspTestServer& operator=(const RtspTestServer&) = delete;

    // rtsp://[userinfo@]127.0.0.1:port/cam
    std::string Url(const std::string& userinfo = "") const;
    std::wstring WideUrl(const std::string& userinfo = "") const;

private:
    _GMainContext* context_ = nullptr;
    _GMainLoop* loop_ = nullptr;
    _GstRTSPServer* server_ = nullptr;
    unsigned source_ = 0;
    int port_ = 0;
    std::thread thread_;
};
