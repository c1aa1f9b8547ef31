/*
 * Creates entries that are not regular files: a named pipe, and a Unix socket bound to a path,
 * whose entry stays in the folder after the socket is closed.
 */
#include "platform/nonregularfiles.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

bool make_named_pipe(const std::string& path) {
  return mkfifo(path.c_str(), 0644) == 0;
}

int make_socket_entry(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating zero must fit in sun_path, so a path exactly as long as sun_path
  // is refused.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

void close_socket(int handle) {
  close(handle);
}
