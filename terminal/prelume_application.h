// The application object: a failure that escapes an event handler is shown
// in an error box captioned with the application title, and the program goes
// on with the next event.
#pragma once

#include <QApplication>

namespace prelume {

class PrelumeApplication : public QApplication {
    Q_OBJECT
public:
    static inline const char* const kTitle = "Prelume";

    PrelumeApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows `message` in the standard error box.
    static void ShowFailure(const QString& message);
};

}  // namespace prelume
