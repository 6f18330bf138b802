// The system's event log: one entry per report under the name of the library or program that reports it,
// written to syslog(3) with that name as the ident. A test can take the entries itself to check what was
// logged.
#pragma once

#include <functional>
#include <string_view>

#include "platform/base/WinTypes.h"

namespace mx {

// The event types of the Windows event log, with their values, so that a caller can pass a type on as it is.
enum class EventType : WORD { Error = 0x0001, Warning = 0x0002, Information = 0x0004 };

void ReportEvent(std::string_view source, EventType type, std::string_view text);

// While a sink is set, every entry goes to it and not to syslog; an empty sink gives the entries back to
// syslog.
using EventSink = std::function<void(std::string_view source, EventType type, std::string_view text)>;
void SetEventSinkForTesting(EventSink sink);

} // namespace mx
