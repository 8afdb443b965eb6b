/*
 * Stores the arguments, then runs the host; an escaping exception ends the process with status
 * 101.
 */
#include <cstdio>
#include <exception>

#include "main/quorix_main.hpp"

int main(int argc, char** argv) {
  zemo::setProcessArguments(argc, argv);
  try {
    quorix::main();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "zemo: %s\n", failure.what());
    return 101;
  } catch (...) {
    return 101;
  }
}
