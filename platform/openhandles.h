// The open files of this process by their handle numbers, for tests that check nothing is
// left open or that put another file behind a number.
#pragma once

// The number of files and other kernel objects this process holds open now (descriptors on
// POSIX, handles on Windows); -1 when it cannot be told.
int open_handle_count();

// The lowest file handle number that is free now (the one the next open would get); -1 on
// failure.
int lowest_free_handle();

// Makes the handle number target stand for the file that source stands for (closing what
// target stood for before); false on failure.
bool reuse_handle_number(int source, int target);
