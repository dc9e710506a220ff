/* Crashes on purpose: the harness test checks that a crashing program under
 * the test prefix ends at once with a failure status, without a debugger. */
#include <stdio.h>

int main(void) {
  volatile int* nowhere = 0;
  puts("crasher: writing through a null pointer");
  fflush(stdout);
  *nowhere = 1;
  return 0;
}
