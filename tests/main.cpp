// The tests end like the program does: at once, without running exit-time
// clean-up while connection threads may still be finishing their last work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

extern "C" void __lsan_do_leak_check() __attribute__((weak));

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (__lsan_do_leak_check) __lsan_do_leak_check();  // sanitizer builds still check leaks
  std::fflush(nullptr);
  _exit(rc);
}
