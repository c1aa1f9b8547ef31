/*
 * When the effective user is root, drops the supplementary groups, then the group, then the user,
 * to 65534; the user goes last because once it is changed the groups can no longer be.
 */
#include "platform/privilege.h"

#include <grp.h>
#include <unistd.h>

bool running_as_superuser() {
  return geteuid() == 0;
}

bool give_up_superuser() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}
