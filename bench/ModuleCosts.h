// What the engine's result drawing and frame-geometry modules cost per frame when they are switched on: one
// printed line per module, each module run alone on frames of the given size (the stabilisation once it has
// learned, the result drawing of the newest frame by itself).
#pragma once

// False when a module could not be measured.
bool PrintModuleCosts(int width, int height, int frames);
