/*
 * Program entry that passes its arguments to windowed_main and returns its status.
 */
#include "platform/window.h"

int main(int argc, char** argv) {
  return windowed_main(argc, argv);
}
