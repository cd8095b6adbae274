// The window's timer on Win32: a SetTimer timer of the window's thread
// under the on/off rule of SwitchedTimer. Its ticks arrive as WM_TIMER with
// Id() to the window.
#pragma once

#include "terminal/core/switched_timer.h"

#include <windows.h>

namespace prelume::win32 {

class Win32Timer : public window::SwitchedTimer {
public:
    Win32Timer(HWND window, UINT_PTR id, UINT intervalMs) : window_(window), id_(id), interval_(intervalMs) {}
    ~Win32Timer() override { SetEnabled(false); }
    Win32Timer(const Win32Timer&) = delete;
    Win32Timer& operator=(const Win32Timer&) = delete;

    UINT_PTR Id() const { return id_; }
    UINT Interval() const { return interval_; }

private:
    bool StartTicking() override { return SetTimer(window_, id_, interval_, nullptr) != 0; }
    void StopTicking() override { KillTimer(window_, id_); }

    HWND window_;
    UINT_PTR id_;
    UINT interval_;
};

}  // namespace prelume::win32
