#include "terminal/font_config_preload.h"

#include <fontconfig/fontconfig.h>

namespace prelume {

FontConfigPreload::FontConfigPreload() : loader_([] { FcInit(); }) {}

FontConfigPreload::~FontConfigPreload() { Wait(); }

void FontConfigPreload::Wait() {
    if (loader_.joinable()) loader_.join();
}

}  // namespace prelume
