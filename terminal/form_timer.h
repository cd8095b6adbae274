// A timer of the user-interface thread with the on/off rule of
// SwitchedTimer, ticking by a QTimer. A running timer ticks once per
// interval until it is switched off.
#pragma once

#include "terminal/core/switched_timer.h"

#include <QObject>
#include <QTimer>

namespace prelume {

class FormTimer : public QObject, public window::SwitchedTimer {
    Q_OBJECT
public:
    FormTimer(int intervalMs, bool enabled, QObject* parent);

    int Interval() const { return timer_.interval(); }
    void SetInterval(int ms) { timer_.setInterval(ms); }
    // Milliseconds until the pending tick; -1 when switched off.
    int RemainingTime() const { return timer_.remainingTime(); }

signals:
    void Tick();

private:
    bool StartTicking() override;
    void StopTicking() override;

    QTimer timer_;
};

}  // namespace prelume
