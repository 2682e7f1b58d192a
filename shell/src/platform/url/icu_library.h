// ICU's common library, found at run time. Its soname changes with every ICU release (one per
// distribution release), so a program linked to one stops starting after the distribution's
// upgrade; loading whichever the system has keeps the program working across it. Internal to
// the URL parser.
#pragma once

// The headers give the types and constants only, which are stable across ICU releases; every
// function is reached through the table below.
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include "common/result.h"

namespace tovina::url::detail {

struct IcuLibrary {
  int version = 0;  // the N of libicuuc.so.N
  decltype(&uidna_openUTS46) open_uts46 = nullptr;
  decltype(&uidna_close) close = nullptr;
  decltype(&uidna_nameToASCII_UTF8) name_to_ascii = nullptr;
  decltype(&uidna_nameToUnicodeUTF8) name_to_unicode = nullptr;
  decltype(&u_charDirection) char_direction = nullptr;
};

// The system's ICU, loaded by the first call from any thread and kept for the process: the one
// already in the process (WebKit's) if there is one, else the newest installed. Fails with a
// text naming what was looked for.
const tovina::Result<IcuLibrary>& icu_library();

}  // namespace tovina::url::detail
