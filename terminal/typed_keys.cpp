#include "terminal/typed_keys.h"

#include <QKeyEvent>

namespace prelume {

TypedKeys::TypedKeys(QWidget* field) : QObject(field) { field->installEventFilter(this); }

bool TypedKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        for (QChar key : text) emit Typed(key);
    }
    return false;
}

}  // namespace prelume
