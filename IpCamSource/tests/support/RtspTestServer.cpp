// The test RTSP server over GStreamer's RTSP server library, run on a main loop of its own.
#include "IpCamSource/tests/support/RtspTestServer.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "platform/base/Text.h"

// Serves a GStreamer pipeline over RTSP from a thread with its own main context, so a test needs
// no main loop. H264 and Jpeg build launch descriptions for the constructor, which mounts one at
// "/cam", attaches the server, learns the port and only then starts the loop. The destructor stops
// the loop and joins the thread before it releases what the loop was using.
std::string RtspTestServer::H264(int width, int height) {
    // The server library finds the payloader by the name pay0. A key picture at least every 10
    // pictures (0.4 s) and parameter sets repeated each second let a client that joins late begin
    // decoding soon.
    return "( videotestsrc is-live=true pattern=ball ! video/x-raw,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) +
           ",framerate=25/1 ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! "
           "rtph264pay name=pay0 pt=96 config-interval=1 )";
}

std::string RtspTestServer::Jpeg(int width, int height) {
    // 26 is the static RTP payload type for JPEG.
    return "( videotestsrc is-live=true ! video/x-raw,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) +
           ",framerate=25/1,format=I420 ! jpegenc ! rtpjpegpay name=pay0 pt=26 )";
}

RtspTestServer::RtspTestServer(const std::string& launch, const std::string& user,
                               const std::string& password) {
    gst_init(nullptr, nullptr);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    server_ = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server_, "127.0.0.1");
    // Service "0" asks the system for a free port, known only after the attach below.
    gst_rtsp_server_set_service(server_, "0");
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    // Clients share one running pipeline instead of getting one each.
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    if (!user.empty()) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        // The token ties the login to the role "viewer", and the factory must grant that same role
        // access and construction below, or a correct password would still be refused.
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
        gchar* basic = gst_rtsp_auth_make_basic(user.c_str(), password.c_str());
        gst_rtsp_auth_add_basic(auth, basic, token);
        g_free(basic);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server_, auth);
        g_object_unref(auth);
        gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN,
                                        TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE,
                                        nullptr);
    }
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
    // The mount points take over the factory reference, so it is not released here.
    gst_rtsp_mount_points_add_factory(mounts, "/cam", factory);
    g_object_unref(mounts);
    source_ = gst_rtsp_server_attach(server_, context_);
    port_ = gst_rtsp_server_get_bound_port(server_);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
}

RtspTestServer::~RtspTestServer() {
    // Quitting from inside the loop works whether or not the loop has begun to run.
    GSource* quit = g_idle_source_new();
    // A quit called directly before g_main_loop_run would be lost, since running marks the loop as
    // running again. The idle source waits in the context until the loop dispatches it.
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
    // The thread has ended, so nothing can be dispatching the listening source while it is
    // destroyed.
    if (GSource* listening = g_main_context_find_source_by_id(context_, source_))
        g_source_destroy(listening);
    g_object_unref(server_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

std::string RtspTestServer::Url(const std::string& userinfo) const {
    // The user info goes in as given; characters special to a URL must already be escaped.
    return "rtsp://" + (userinfo.empty() ? "" : userinfo + "@") + "127.0.0.1:" + std::to_string(port_) +
           "/cam";
}

std::wstring RtspTestServer::WideUrl(const std::string& userinfo) const {
    return mx::Utf8ToWide(Url(userinfo));
}
