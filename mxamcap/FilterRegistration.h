// Registration of the capture library's own filters. They are GStreamer elements built into the library, so
// registering them means announcing their factories to GStreamer in this process; nothing is written to the
// machine and no rights are needed.
#pragma once

#include "mxamcap/MediaType.h"

// Starts GStreamer for the process once; false when it cannot start (then no graph can be built).
bool EnsureGStreamer();

// Registers (reg true) the library's filter factories; S_OK, or E_FAIL when GStreamer does not start or a
// factory is refused. Factories cannot be withdrawn from a running process, so unregistering (reg false)
// leaves them in place and answers S_OK.
HRESULT RegisterOwnFilters(bool reg);

// Whether the grab filter's factory can be found in this process.
bool OwnFiltersRegistered();
