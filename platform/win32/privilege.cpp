// Windows gives the read-only attribute no exception for an administrator.
#include "platform/privilege.h"

bool running_as_superuser() {
  return false;
}

bool give_up_superuser() {
  return true;
}
