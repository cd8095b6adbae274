// The pictures, compiled into the program as bitmap resources (the very
// files of terminal/assets/), read into pixel arrays at start-up.
#pragma once

#include "terminal/core/picture_rules.h"

#include <windows.h>

namespace prelume::win32 {

// The bitmap resource `id` of `module`, 24 or 32 bits per pixel,
// uncompressed; empty pixels when it is missing or of another kind.
window::Pixels LoadBitmapResource(HMODULE module, int id);

}  // namespace prelume::win32
