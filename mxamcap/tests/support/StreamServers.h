// Servers of stream addresses for the playback tests, on 127.0.0.1 with ports the system chooses: an RTSP
// server of a live green test picture, and python3's HTTP server over a folder.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process/tests/HttpTestServer.h"

// Serves RTSP from a main context and thread of its own, so it needs no main loop in the test. The
// constructor attaches the server, learns its port and only then starts the loop; the destructor
// stops and joins the thread before it takes the server apart, so nothing is served from objects
// being released.
class RtspTestServer {
public:
    RtspTestServer() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        server_ = gst_rtsp_server_new();
        // Service "0" lets the system pick a free port, so the number is known only after the
        // attach below.
        g_object_set(server_, "address", "127.0.0.1", "service", "0", nullptr);
        GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
        GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
        gst_rtsp_media_factory_set_launch(factory,
                                          "( videotestsrc is-live=true pattern=5 ! "
                                          "video/x-raw,format=I420,width=160,height=120,framerate=15/1 ! "
                                          "jpegenc ! "
                                          "rtpjpegpay name=pay0 pt=96 )");
        // Clients of the address share one running pipeline instead of getting one each.
        gst_rtsp_media_factory_set_shared(factory, TRUE);
        // The mount points take over the factory, so only the reference to the mount points is
        // dropped here.
        gst_rtsp_mount_points_add_factory(mounts, "/test", factory);
        g_object_unref(mounts);
        source_ = gst_rtsp_server_attach(server_, context_);
        port_ = gst_rtsp_server_get_bound_port(server_);
        thread_ = std::thread([this] { g_main_loop_run(loop_); });
    }
    ~RtspTestServer() {
        g_main_loop_quit(loop_);
        thread_.join();
        // The source is looked up in context_ because g_source_remove searches the default context
        // only.
        if (GSource* source = g_main_context_find_source_by_id(context_, source_))
            g_source_destroy(source);
        g_object_unref(server_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    RtspTestServer(const RtspTestServer&) = delete;
    RtspTestServer& operator=(const RtspTestServer&) = delete;

    // The address with the scheme written as given.
    std::string Address(const std::string& scheme = "rtsp") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + "/test";
    }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    GstRTSPServer* server_ = nullptr;
    guint source_ = 0;
    int port_ = 0;
    std::thread thread_;
};
