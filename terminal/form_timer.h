// A timer of the user-interface thread with an on/off switch: switching it
// on schedules a tick one full interval later, switching it off drops the
// pending tick, and setting the state it already has does nothing (a second
// start does not restart a running timer). A running timer ticks once per
// interval until it is switched off.
#pragma once

#include <QObject>
#include <QTimer>

namespace prelume {

class FormTimer : public QObject {
    Q_OBJECT
public:
    FormTimer(int intervalMs, bool enabled, QObject* parent);

    bool Enabled() const { return timer_.isActive(); }
    void SetEnabled(bool enabled);
    int Interval() const { return timer_.interval(); }
    void SetInterval(int ms) { timer_.setInterval(ms); }
    // Milliseconds until the pending tick; -1 when switched off.
    int RemainingTime() const { return timer_.remainingTime(); }

signals:
    void Tick();

private:
    QTimer timer_;
};

}  // namespace prelume
