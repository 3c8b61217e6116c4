/*
 * Hands run_program to the platform layer, which supplies its Runtime.
 */
#include "app/program.h"
#include "platform/platform_main.h"

int main(int argc, char** argv) {
  return ferrowick::run_on_platform(argc, argv, ferrowick::run_program);
}
