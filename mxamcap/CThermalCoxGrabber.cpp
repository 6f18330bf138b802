// Finding the thermal program's window.
#include "mxamcap/CThermalCoxGrabber.h"

std::shared_ptr<CThermalCoxGrabber> CThermalCoxGrabber::Create(CAMCapWndBase*) {
    // Placeholder: the thermal window grabber comes with the capture sources; until then no thermal program's
    // window is ever found, which is the answer on every machine where that program does not run.
    return nullptr;
}
