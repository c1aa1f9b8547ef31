/*
 * Does nothing and reports success for every path given.
 */
#include "platform/removable.h"

bool make_removable(const std::string&) {
  return true;
}
