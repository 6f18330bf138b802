#include "MxNetCtrl/NetLog.h"

#include <cstdarg>
#include <string>

#include "platform/base/EventLog.h"
#include "platform/base/Text.h"

namespace mxnet {

void NetLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string entry = mx::FormatCV(format, args);
    va_end(args);
    mx::ReportEvent("MxNetCtrl", mx::EventType::Warning, entry);
}

} // namespace mxnet
