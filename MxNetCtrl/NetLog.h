// Log entries of the network link: what it dropped or could not do, and why. They go to the system log
// under the library's name; a test can take them instead.
#pragma once

#include <functional>
#include <string>

namespace mxnet {

void NetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every entry in place of the system log while set; an empty function gives the system log back.
using NetLogSink = std::function<void(const std::string& entry)>;
void SetNetLogSink(NetLogSink sink);

} // namespace mxnet
