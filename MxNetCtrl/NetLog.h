// Log entries of the network link: what it dropped or could not do, and why. They go to the system's event
// log under the library's name.
#pragma once

namespace mxnet {

void NetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace mxnet
