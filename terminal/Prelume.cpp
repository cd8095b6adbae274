// The terminal program: takes no command line and reads no settings of its
// own; the user's regional settings give the decimal separator of the number
// test.
#include "terminal/FPrincipal.h"
#include "terminal/font_config_preload.h"
#include "terminal/prelume_application.h"

#include <clocale>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    prelume::FontConfigPreload fontConfig;  // while the application starts
    prelume::PrelumeApplication application(argc, argv);
    fontConfig.Wait();  // before the window's first font
    THome window;
    Home = &window;
    window.show();
    // A kiosk may run X without a window manager, and then nothing activates
    // the window: its fields would get no focus events (no select-all when
    // entered by Tab, a selection left showing when left).
    window.activateWindow();
    application.exec();
    return 0;
}
