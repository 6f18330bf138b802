// Log entries of the network link: what it dropped or could not do, and why. They go to the system's event
// log under the library's name. A peer that floods the link must not flood the log: each reason (the entry's
// format) is written at most once a second, and the next entry of it counts the ones held back meanwhile.
#pragma once

namespace mxnet {

void NetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace mxnet
