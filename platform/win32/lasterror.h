// The errno value that tells a failed Windows call, for the interfaces that report errno.
#pragma once

// Sets errno from the calling thread's last Windows error code and returns false, so that a
// failed call reads `return errno_from_last_error();`.
bool errno_from_last_error();

// The errno value for a Windows error code (EIO for codes that have no closer one).
int errno_for_error(unsigned long code);
