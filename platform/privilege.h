// The rights of this process, for tests that need a refusal the superuser would not get.
#pragma once

// Whether this process runs as the superuser (root), whom permission bits do not stop; false
// on Windows, where read-only files refuse writes to everyone.
bool running_as_superuser();

// Gives up the superuser's rights for good, becoming the unprivileged user and group 65534;
// true when this process is then no superuser (also when it never was).
bool give_up_superuser();
