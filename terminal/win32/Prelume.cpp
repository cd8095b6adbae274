// The terminal program on Windows: takes no command line and reads no
// settings of its own; the user's regional settings give the decimal
// separator of the number test.
#include "terminal/win32/FPrincipal.h"

#include <windows.h>

#include <clocale>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    std::setlocale(LC_ALL, "");
    THome window(instance);
    Home = &window;
    window.Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.TranslateTab(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
