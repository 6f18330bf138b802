// Sounds the program plays for the user: sound files, tones and the beeps of message boxes. As with the
// Windows sound functions, the process plays one sound at a time: a new sound, or StopSound, ends the one
// that plays.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

namespace mx {

enum class PlayMode {
    Wait,       // returns when the sound has played or was ended by another
    Background, // returns at once
};

// A WAVE file (see WaveFile.h). False, with the reason in error, for a file that cannot be played or when no
// sound output opens; nothing that played before is ended then.
bool PlaySoundFile(std::wstring_view path, PlayMode mode, std::string* error = nullptr);
// A sine tone; frequencies from 20 Hz to 20 kHz, durations up to a minute.
bool PlayTone(int frequencyHz, int durationMs, PlayMode mode, std::string* error = nullptr);
// The beep that goes with a message box of that MB_ICON type; 0xFFFFFFFF is the plain beep. Plays in the
// background.
bool PlayMessageBeep(UINT type);
// Ends the sound that plays, if any.
void StopSound();

} // namespace mx
