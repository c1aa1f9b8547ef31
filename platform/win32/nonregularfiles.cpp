/*
 * Both makers report failure, and closing a socket does nothing.
 */
#include "platform/nonregularfiles.h"

bool make_named_pipe(const std::string&) {
  return false;
}

int make_socket_entry(const std::string&) {
  return -1;
}

void close_socket(int) {}
