// The camera source element and device provider as GStreamer sees them after the module's registration:
// the devices of the valid entries, the one format as the capture library reads it, refused sizes and
// entries, and the times and flags of the samples.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "IpCamSource/CIpCamDeviceProvider.h"
#include "IpCamSource/CIpCamSource.h"
#include "IpCamSource/IpCamSourceApi.h"
#include "IpCamSource/tests/support/CameraEntries.h"
#include "mxamcap/MediaType.h"

extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

std::string DeviceText(GstDevice* device, const char* what) {
    gchar* text = nullptr;
    if (std::string(what) == "name")
        text = gst_device_get_display_name(device);
    else
        text = gst_device_get_device_class(device);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// The devices the module's provider lists now.
std::vector<GstDevice*> ProbeDevices() {
    GstDeviceProvider* provider = gst_device_provider_factory_get_by_name(CIpCamDeviceProvider::kFactoryName);
    EXPECT_NE(provider, nullptr);
    std::vector<GstDevice*> devices;
    if (provider == nullptr)
        return devices;
    GList* list = gst_device_provider_get_devices(provider);
    for (GList* item = list; item != nullptr; item = item->next)
        devices.push_back(GST_DEVICE(item->data));
    g_list_free(list);
    gst_object_unref(provider);
    return devices;
}

void Release(std::vector<GstDevice*>& devices) {
    for (GstDevice* device : devices)
        gst_object_unref(device);
    devices.clear();
}

// Runs "ipcamsrc index=N ! <tail>" and answers the first error, of linking or on the bus (empty when it
// started).
std::string StartError(unsigned index, const std::string& tail = "fakesink") {
    GError* error = nullptr;
    GstElement* pipeline =
        gst_parse_launch(("ipcamsrc index=" + std::to_string(index) + " ! " + tail).c_str(), &error);
    std::string text;
    if (error != nullptr) {
        text = error->message;
        g_error_free(error);
        if (pipeline != nullptr)
            gst_object_unref(pipeline);
        return text;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 3 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE));
    if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        text = failure->message;
        g_error_free(failure);
    }
    if (message != nullptr)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return text;
}

class Element : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(DllRegisterServer(), S_OK); }

    CameraEntries entries_{"ipcam_element"};
};

TEST_F(Element, RegistrationAnnouncesTheElementAndTheProviderAndUnregistrationChangesNothing) {
    GstElementFactory* factory = gst_element_factory_find("ipcamsrc");
    ASSERT_NE(factory, nullptr);
    gst_object_unref(factory);
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    factory = gst_element_factory_find("ipcamsrc");
    EXPECT_NE(factory, nullptr);
    if (factory != nullptr)
        gst_object_unref(factory);
}

TEST_F(Element, AnEmptyStoreListsNoDevice) {
    std::vector<GstDevice*> devices = ProbeDevices();
    EXPECT_TRUE(devices.empty());
    Release(devices);
}

TEST_F(Element, EveryValidEntryIsAVideoSourceNamedAnewAtEachEnumeration) {
    entries_.Camera(0, L"rtsp://10.0.0.5/stream", L"Tür Nord");
    entries_.Camera(7, L"rtp://239.1.2.3:5004", L"Hof");
    entries_.Camera(12, L"rtsp:", L"Too short"); // not valid
    entries_.Camera(19, L"rtsp://10.0.0.9/stream", L"Last", 640, 480, L"12.5");
    std::vector<GstDevice*> devices = ProbeDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(DeviceText(devices[0], "name"), "Tür Nord");
    EXPECT_EQ(DeviceText(devices[0], "class"), "Video/Source");
    EXPECT_EQ(DeviceText(devices[1], "name"), "Hof");
    EXPECT_EQ(DeviceText(devices[2], "name"), "Last");
    GstStructure* properties = gst_device_get_properties(devices[2]);
    EXPECT_STREQ(gst_structure_get_string(properties, "device.clsid"),
                 "{E1F076D0-102A-486D-8C91-C5EF22A71724}");
    EXPECT_EQ(gst_structure_get_string(properties, "device.url"), nullptr) << "addresses may hold passwords";
    gst_structure_free(properties);
    GstCaps* caps = gst_device_get_caps(devices[2]);
    GstCaps* expected = gst_caps_from_string(
        "video/x-raw,format=BGR,width=640,height=480,framerate=25/2,pixel-aspect-ratio=1/1");
    EXPECT_TRUE(gst_caps_is_equal(caps, expected));
    gst_caps_unref(caps);
    gst_caps_unref(expected);

    // The device makes the element of its entry.
    GstElement* source = gst_device_create_element(devices[1], nullptr);
    ASSERT_NE(source, nullptr);
    guint index = 0;
    g_object_get(source, "index", &index, nullptr);
    EXPECT_EQ(index, 7u);
    gst_object_unref(gst_object_ref_sink(source));
    Release(devices);

    entries_.Text(7, L"name", L"Hof Süd");
    devices = ProbeDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(DeviceText(devices[1], "name"), "Hof Süd");
    Release(devices);
}

TEST_F(Element, TheCaptureLibrarySeesOneBottomUpRgb24FormatOfTheEntry) {
    struct Case {
        int w, h;
        std::wstring fps;
        std::int64_t interval;
    };
    const Case cases[] = {
        {640, 480, L"25", 400000}, {322, 240, L"12.5", 800000}, {1920, 1080, L"30", 333333}};
    for (const Case& c : cases) {
        entries_.Camera(3, L"rtsp://10.0.0.5/stream", L"Gate", c.w, c.h, c.fps);
        GstElement* source = gst_element_factory_make("ipcamsrc", nullptr);
        g_object_set(source, "index", 3u, nullptr);
        GstPad* pad = gst_element_get_static_pad(source, "src");
        GstCaps* caps = gst_pad_query_caps(pad, nullptr);
        const AM_MEDIA_TYPE type = MediaTypeFromCaps(caps);
        ASSERT_EQ(type.subtype, MediaSubtype::RGB24);
        const VIDEOINFOHEADER* info = type.VideoInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->bmiHeader.biSize, 40u);
        EXPECT_EQ(info->bmiHeader.biWidth, c.w);
        EXPECT_EQ(info->bmiHeader.biHeight, c.h);
        EXPECT_EQ(info->bmiHeader.biPlanes, 1);
        EXPECT_EQ(info->bmiHeader.biBitCount, 24);
        EXPECT_EQ(info->bmiHeader.biCompression, BI_RGB);
        EXPECT_EQ(info->bmiHeader.biSizeImage, static_cast<mx::DWORD>(((c.w * 3 + 3) & ~3) * c.h));
        EXPECT_EQ(info->AvgTimePerFrame, c.interval);
        gst_caps_unref(caps);
        gst_object_unref(pad);
        gst_object_unref(gst_object_ref_sink(source));
    }
}

TEST_F(Element, AnotherSizeIsRefused) {
    entries_.Camera(2, L"file:///nonexistent/camera", L"Gate", 320, 240);
    EXPECT_NE(StartError(2, "video/x-raw,width=320,height=200 ! fakesink"), "");
    EXPECT_EQ(StartError(2, "video/x-raw,width=320,height=240 ! fakesink"), "");
}

TEST_F(Element, AnEntryWithoutAUsablePictureRefusesToStart) {
    struct Case {
        int w, h;
        std::wstring fps;
    };
    const Case cases[] = {{320, 240, L"0"}, {320, 240, L"-5"},   {0, 240, L"25"},
                          {320, 0, L"25"},  {1921, 1080, L"25"}, {1920, 1081, L"25"}};
    for (const Case& c : cases) {
        entries_.Camera(4, L"rtsp://user:secret@10.0.0.5/stream", L"Gate", c.w, c.h, c.fps);
        const std::string error = StartError(4);
        EXPECT_NE(error.find("no usable picture"), std::string::npos) << c.w << "x" << c.h << " " << error;
        EXPECT_EQ(error.find("secret"), std::string::npos);
    }
}

// Buffers and the segment at the source's pad.
struct PadLog {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<GstClockTime> pts;
    std::vector<GstClockTime> durations;
    std::vector<bool> discontinuities;
    guint64 segmentStart = 0;

    static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* log = static_cast<PadLog*>(data);
        std::lock_guard hold(log->lock);
        if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            log->pts.push_back(GST_BUFFER_PTS(buffer));
            log->durations.push_back(GST_BUFFER_DURATION(buffer));
            log->discontinuities.push_back(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT));
            log->arrived.notify_all();
        } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                   GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            log->segmentStart = segment->start;
        }
        return GST_PAD_PROBE_OK;
    }
};

TEST_F(Element, SamplesBeforeTheStartCarryTimesBeforeTheSegmentAndAreDiscontinuities) {
    entries_.Camera(6, L"file:///nonexistent/camera", L"Gate", 64, 48, L"25");
    entries_.Number(6, L"tShift", -200);
    GstElement* pipeline = gst_parse_launch("ipcamsrc name=source index=6 ! fakesink sync=true", nullptr);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstPad* pad = gst_element_get_static_pad(source, "src");
    PadLog log;
    gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        &PadLog::Probe, &log, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    {
        std::unique_lock hold(log.lock);
        ASSERT_TRUE(
            log.arrived.wait_for(hold, std::chrono::seconds(10), [&] { return log.pts.size() >= 7; }));
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    EXPECT_EQ(log.segmentStart, 200 * GST_MSECOND);
    for (std::size_t i = 0; i < 7; ++i) {
        // Running times -200 ms, -160 ms ... 40 ms.
        const auto running =
            static_cast<std::int64_t>(log.pts[i]) - static_cast<std::int64_t>(log.segmentStart);
        EXPECT_EQ(running, (static_cast<std::int64_t>(i) * 40 - 200) * 1000000) << i;
        EXPECT_EQ(log.durations[i], 40 * GST_MSECOND);
        EXPECT_EQ(log.discontinuities[i], running < 0 || i == 0) << i;
    }
    gst_object_unref(pad);
    gst_object_unref(source);
    gst_object_unref(pipeline);
}

} // namespace
