// A variant of the shell whose context builder fails, for the start-up failure test.
#include "main/run_main.h"

int main() {
  return tovina::main::run_main([]() -> tovina::Result<tovina::manifest::Context> {
    return tovina::fail("built-in value did not parse");
  });
}
