#include "terminal/form_timer.h"

namespace prelume {

FormTimer::FormTimer(int intervalMs, bool enabled, QObject* parent) : QObject(parent) {
    timer_.setInterval(intervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FormTimer::Tick);
    if (enabled) timer_.start();
}

void FormTimer::SetEnabled(bool enabled) {
    if (enabled == timer_.isActive()) return;
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

}  // namespace prelume
