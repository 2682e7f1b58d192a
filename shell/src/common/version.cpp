/*
 * Holds the version text, fixed at compile time by a macro.
 */
#include "common/version.h"

namespace tovina {

const char kVersion[] = TOVINA_BUILD_VERSION;

}  // namespace tovina
