// What this process holds open, for tests that check nothing is left open.
#pragma once

// The number of files and other kernel objects this process holds open now (descriptors on
// POSIX, handles on Windows); -1 when it cannot be told.
int open_handle_count();

// The lowest file handle number that is free now (the one the next open would get); -1 on
// failure.
int lowest_free_handle();
