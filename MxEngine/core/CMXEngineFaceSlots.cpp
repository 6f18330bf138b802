// Face slots of the engine interface.
// Placeholder: built with face detection and tracking.
#include "MxEngine/core/CMXEngineBaseCPU.h"

void CMXEngineBaseCPU::TriggerFace() {}
void CMXEngineBaseCPU::SetFaceParams(int, int, int, unsigned, int) {}
