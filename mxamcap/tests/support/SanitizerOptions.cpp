// What the sanitizers are told about the libraries the capture road runs on: GLib and GStreamer are not built
// for them, and GLib's locks work on futexes that the thread sanitizer cannot see, so accesses that those
// libraries order among themselves are not reported as races.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgstreamer-1.0.so\n"
           "called_from_lib:libgstbase-1.0.so\n";
}
