// Event-log entries over syslog(3). openlog keeps one ident for the whole process, so each entry opens the
// log under its own source and closes it again, under one lock.
#include "platform/base/EventLog.h"

#include <mutex>
#include <string>
#include <syslog.h>

namespace mx {

namespace {

std::mutex g_lock;
EventSink g_sink;

int SyslogPriority(EventType type) {
    switch (type) {
    case EventType::Error:
        return LOG_ERR;
    case EventType::Warning:
        return LOG_WARNING;
    case EventType::Information:
        break;
    }
    return LOG_INFO;
}

} // namespace

void ReportEvent(std::string_view source, EventType type, std::string_view text) {
    const std::lock_guard<std::mutex> hold(g_lock);
    if (g_sink) {
        g_sink(source, type, text);
        return;
    }
    // syslog keeps a pointer to the ident until closelog.
    const std::string ident(source);
    const std::string message(text);
    openlog(ident.c_str(), LOG_PID, LOG_USER);
    syslog(SyslogPriority(type), "%s", message.c_str());
    closelog();
}

void SetEventSinkForTesting(EventSink sink) {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_sink = std::move(sink);
}

} // namespace mx
