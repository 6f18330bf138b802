// The start of the capture road's sanitizer tests. GLib and GStreamer are not built for the thread sanitizer:
// what happens inside them is not reported (their locks work on futexes the sanitizer cannot see), and GLib
// hands memory between threads through plain allocations, so that a block that changes threads is seen to
// change hands. GLib reads that choice from its environment before any code of ours runs, hence the new
// start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Each library that GStreamer loads for these tests is named once: a name may match one library only.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libgstreamer-1.0.so.0\n"
           "called_from_lib:libgstbase-1.0.so.0\n"
           "called_from_lib:libgstvideo-1.0.so.0\n"
           "called_from_lib:libgstaudio-1.0.so.0\n"
           "called_from_lib:libgstcoreelements.so\n"
           "called_from_lib:libgstvideotestsrc.so\n"
           "called_from_lib:libgstaudiotestsrc.so\n"
           "called_from_lib:libgstvideoconvertscale.so\n"
           "called_from_lib:libgstaudioconvert.so\n"
           "called_from_lib:libgstaudioresample.so\n"
           "called_from_lib:libgstpulseaudio.so\n"
           "called_from_lib:libpulse.so.0\n"
           "called_from_lib:libpulsecommon-16.1.so\n"
           "called_from_lib:libgstavi.so\n"
           "called_from_lib:libgstjpeg.so\n"
           "called_from_lib:libjpeg.so.62\n"
           "called_from_lib:libgstvideo4linux2.so\n"
           "called_from_lib:libgstapp-1.0.so.0\n"
           "called_from_lib:libgstpbutils-1.0.so.0\n"
           "called_from_lib:libgstplayback.so\n"
           "called_from_lib:libgsttypefindfunctions.so\n"
           // The window's paints draw text with Pango, whose locks (glib's) the sanitizer sees only in part.
           "mutex:libpango-1.0.so.0\n"
           "race_top:libglib-2.0.so\n"
           "race_top:libgobject-2.0.so\n"
           "race_top:libgst\n"
           "race_top:libpulse\n"
           // The engine builds are loaded at run time: the loader frees their thread-local blocks as a thread
           // ends, a hand-over the sanitizer does not see.
           "race:_dl_deallocate_tls\n";
}

// GLib keeps what it allocates while it loads for the whole life of the process, and so does fontconfig with
// the configuration Pango has it load for the window's text. GLib has no frame pointers, so allocations are
// traced the slow way, through its frames, to tell those from anything else.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n"
           "leak:FcInitLoadConfigAndFonts\n";
}

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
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
