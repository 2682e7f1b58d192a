/*
 * Returns the table linked into the same program, so loading cannot fail.
 */
#include "update/engine.h"

namespace tovina::update {

Result<const UpdateEngine*> update_engine() {
  return tovina_update_engine();
}

}  // namespace tovina::update
