#include "MxNetCtrl/NetLog.h"

#include <syslog.h>

#include <cstdarg>
#include <mutex>

#include "platform/base/Text.h"

namespace mxnet {
namespace {

std::mutex g_sinkLock;
NetLogSink g_sink;

} // namespace

void NetLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string entry = mx::FormatCV(format, args);
    va_end(args);
    std::lock_guard guard(g_sinkLock);
    if (g_sink)
        g_sink(entry);
    else
        syslog(LOG_USER | LOG_NOTICE, "MxNetCtrl: %s", entry.c_str());
}

void SetNetLogSink(NetLogSink sink) {
    std::lock_guard guard(g_sinkLock);
    g_sink = std::move(sink);
}

} // namespace mxnet
