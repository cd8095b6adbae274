// The on/off rule of the window's timer, apart from the mechanism that
// ticks (a QTimer, a Win32 SetTimer): switching it on schedules a tick one
// full interval later, switching it off drops the pending tick, and setting
// the state it already has does nothing (a second start does not restart a
// running timer).
#pragma once

namespace prelume::window {

class SwitchedTimer {
public:
    virtual ~SwitchedTimer() = default;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

protected:
    // Schedules a tick one full interval from now, and one per interval
    // after; false when the platform refuses, and the timer stays off.
    virtual bool StartTicking() = 0;
    virtual void StopTicking() = 0;

private:
    bool enabled_ = false;
};

}  // namespace prelume::window
