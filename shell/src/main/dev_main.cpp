// A variant of the shell built with the development context: its pages come from the
// development server on the loopback interface, whose origin counts as local. End-to-end
// tests and benchmarks serve their own pages there.
#include "main/run_main.h"

int main() {
  return tovina::main::run_main([] { return tovina::manifest::build_context_for(true); });
}
