// pvcheck: checks tables without changing them.
//   pvcheck [-q] [--all] [--strict] [-d<dir>] [-j<dir>] [-h] [-v] <table>... | all
#include "check/pvcheck.h"

int main(int argc, char** argv) {
  return pvcheck_run(argc, argv);
}
