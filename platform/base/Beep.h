// The system's short alert sound (MessageBeep). Without a desktop to ask, it rings the terminal's bell when
// the program has one; a test, or a user interface that knows better, takes the beeps itself.
#pragma once

#include <cstdint>
#include <functional>

namespace mx {

// type is the Windows sound type (0xFFFFFFFF: the simple beep); it is handed to the sink as it is.
void MessageBeep(std::uint32_t type);

// While a sink is set, every beep goes to it instead; an empty sink gives the beeps back to the terminal.
using BeepSink = std::function<void(std::uint32_t type)>;
void SetBeepSink(BeepSink sink);

} // namespace mx
