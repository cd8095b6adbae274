// Reports each character a key press types into a field, before the field
// itself handles the key (a TEdit's OnKeyPress). The field still gets every
// key.
#pragma once

#include <QChar>
#include <QObject>
#include <QWidget>

namespace prelume {

class TypedKeys : public QObject {
    Q_OBJECT
public:
    // Watches `field`, and is owned by it.
    explicit TypedKeys(QWidget* field);

signals:
    // Once per character of the key press's text (none for keys that type
    // nothing, several for a composed input).
    void Typed(QChar key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace prelume
