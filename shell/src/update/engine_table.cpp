/*
 * Gathers the engine's functions into one constant table.
 */
#include "update/engine.h"

const tovina::update::UpdateEngine* tovina_update_engine() {
  namespace u = tovina::update;
  // Static, so the returned pointer outlives the call.
  static constexpr u::UpdateEngine kEngine{
      .build_checker = &u::build_checker,
      .check = &u::check,
      .download = &u::download,
      .install = &u::install,
  };
  return &kEngine;
}
