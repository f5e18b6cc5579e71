// The arithmetic of the progress bar. Needs nothing of Win32.
#ifndef LOCKMERE_LAUNCHER_PROGRESS_BAR_H
#define LOCKMERE_LAUNCHER_PROGRESS_BAR_H

#include <stdint.h>

// The filled width, in pixels, of a bar `full` pixels wide when `done` of `total`
// bytes are through: 0 for a total of 0, never more than `full`.
long bar_fill(uint64_t done, uint64_t total, long full);

#endif
