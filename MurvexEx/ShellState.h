// What the shell's per-core exports (uploads, text log, camera watch) ask of the shell's state.
#pragma once

// The shell is closing, aborting or has an abort requested: the exports start no new work.
bool ShellIsClosing();
// The shell has finished its start and is not closing.
bool ShellIsReady();
