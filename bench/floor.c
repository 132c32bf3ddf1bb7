/* The floor for the time to a first frame: a program that starts in a
 * pseudo-terminal, writes one byte and waits to be ended. Nothing can show
 * a screen sooner than this. */
#include <unistd.h>

int main(void) {
  if (write(STDOUT_FILENO, "x", 1) != 1) return 1;
  pause();
  return 0;
}
