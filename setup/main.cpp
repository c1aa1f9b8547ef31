// pvsetup: installs or updates the application from the release in the current folder.
#include <cstdlib>

#include "setup/installer.h"

int main() {
  std::exit(run_installer());
}
