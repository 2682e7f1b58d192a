// The shell's one version: the TOVINA_VERSION setting, by default the project's version.
// Defined in version.cpp alone, so a build of another version recompiles that one unit.
#pragma once

namespace tovina {

extern const char kVersion[];

}  // namespace tovina
