// The system's devices that swallow or refuse bytes, for tests that put one behind a file's
// handle number to make its reads or writes fail.
#pragma once

// Opens the null device for writing only: writes vanish, reads through the handle fail. The
// handle, or -1.
int open_null_for_writing();

// Opens the null device for reading only: reads find the end, writes through the handle fail.
// The handle, or -1.
int open_null_for_reading();

// Opens a device on which every write fails as on a full disk; -1 where the system has none
// (Windows).
int open_full_device();
