// pvindexw: the repair window on the real layers.
#include "repair/real_steps.h"
#include "repair/window.h"

int main(int argc, char** argv) {
  set_repair_steps(&real_steps());
  return pvindexw_main(argc, argv);
}
