// tovina-swap NEW CURRENT: exchanges the two paths in one step (renameat2 with
// RENAME_EXCHANGE) and prints "swapped", or "failed" when they could not be exchanged.
// Nothing else is printed. The privileged install script runs the copy inside the installed
// bundle as root, so it takes no options and reads nothing but its two arguments.
#include <fcntl.h>
#include <stdio.h>

int main(int argc, char** argv) {
  const bool swapped =
      argc == 3 && renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0;
  const bool printed = puts(swapped ? "swapped" : "failed") >= 0 && fflush(stdout) == 0;
  return swapped && printed ? 0 : 1;
}
