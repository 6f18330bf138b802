// What the camera source module exports: the reader functions, its registration entry points and its
// GStreamer plugin description carry default visibility; everything else stays inside the library.
#pragma once

#define IPCAMSOURCE_API extern "C" __attribute__((visibility("default")))
