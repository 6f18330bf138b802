// What the engine's result drawing and frame-geometry modules cost per frame when they are switched on: one
// printed line per module, each module run alone on frames of the given size (the stabilisation once it has
// learned, the result drawing as the difference it makes to the whole road).
#pragma once

// False when a module could not be measured.
bool PrintModuleCosts(int width, int height, int frames);
