// The font configuration, loaded on a thread of its own while the
// application connects to the display. Reading it (some fifty files of
// fontconfig's, a third of the instructions before the window's first frame) is
// what the first font the window asks for would otherwise wait for; the
// application's start waits on the display meanwhile.
//
// fontconfig loads its configuration once: the first font then finds it
// ready. Were Qt to ask before it is, both would load one and one would be
// dropped, so the window waits for this one before it asks for a font.
#pragma once

#include <thread>

namespace prelume {

class FontConfigPreload {
public:
    // Starts loading.
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    // Returns once the configuration is loaded.
    void Wait();

private:
    std::thread loader_;
};

}  // namespace prelume
