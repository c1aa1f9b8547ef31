// A helper program of the platform tests: it waits a minute, longer than any test waits for it,
// so that it ends only when it is asked to or killed.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
