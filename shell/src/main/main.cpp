// Tovina Desktop. Reads no command-line arguments.
#include "main/run_main.h"

int main() {
  return tovina::main::run_main([] { return tovina::manifest::build_context(); });
}
