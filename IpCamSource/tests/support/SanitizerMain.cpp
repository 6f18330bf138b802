// The start of the camera source's sanitizer tests. GLib, GStreamer, FFmpeg and OpenCV are not built for the
// thread sanitizer: what happens inside them is not reported (their locks work on futexes or atomics the
// sanitizer cannot see). GLib hands memory between threads through plain allocations unless it is told to
// use malloc, which it reads from its environment before any code of ours runs, hence the new start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Each library is named once: a name may match one library only.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libgstreamer-1.0.so.0\n"
           "called_from_lib:libgstbase-1.0.so.0\n"
           "called_from_lib:libgstapp-1.0.so.0\n"
           "called_from_lib:libgstcoreelements.so\n"
           "called_from_lib:libgstapp.so\n"
           "called_from_lib:libavformat.so.59\n"
           "called_from_lib:libavcodec.so.59\n"
           "called_from_lib:libavutil.so.57\n"
           "called_from_lib:libswscale.so.6\n"
           "called_from_lib:libopencv_videoio.so.406\n"
           "called_from_lib:libopencv_core.so.406\n"
           // OpenCV's thread-local storage unlocks, as its threads end, a mutex the sanitizer never saw
           // locked.
           "mutex:libopencv_core.so.406\n"
           "race_top:libglib-2.0.so\n"
           "race_top:libgobject-2.0.so\n"
           "race_top:libgst\n"
           "race_top:libav\n"
           "race_top:libopencv\n";
}

int main(int argc, char** argv) {
    const char* slices = std::getenv("G_SLICE");
    if (slices == nullptr || std::strcmp(slices, "always-malloc") != 0) {
        setenv("G_SLICE", "always-malloc", 1);
        execv("/proc/self/exe", argv); // returns only when the new start fails; the tests run as they are
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
