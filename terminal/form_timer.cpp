#include "terminal/form_timer.h"

namespace prelume {

FormTimer::FormTimer(int intervalMs, bool enabled, QObject* parent) : QObject(parent) {
    timer_.setInterval(intervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FormTimer::Tick);
    SetEnabled(enabled);
}

bool FormTimer::StartTicking() {
    timer_.start();
    return true;
}

void FormTimer::StopTicking() { timer_.stop(); }

}  // namespace prelume
