// The terminal program: takes no command line and reads no settings of its
// own; the user's regional settings give the decimal separator of the number
// test.
#include "terminal/FPrincipal.h"
#include "terminal/prelume_application.h"

#include <fontconfig/fontconfig.h>

#include <clocale>
#include <thread>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // fontconfig's configuration (some fifty files, a third of the
    // instructions before the first frame) loads while the application
    // connects to the display. fontconfig loads it once per process, so the
    // window's first font finds it ready; were Qt to ask before it is loaded,
    // both would load one, so the window waits for it.
    std::jthread fontConfig([] { FcInit(); });
    prelume::PrelumeApplication application(argc, argv);
    fontConfig.join();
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
