#include "terminal/prelume_application.h"

#include <QMessageBox>
#include <QStyleFactory>

#include <exception>

namespace prelume {

PrelumeApplication::PrelumeApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromLatin1(kTitle));
    // One look everywhere, whatever the desktop's theme.
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

bool PrelumeApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        ShowFailure(QString::fromUtf8(failure.what()));
    } catch (...) {
        ShowFailure(QStringLiteral("Falha desconhecida."));
    }
    return false;
}

void PrelumeApplication::ShowFailure(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kTitle), message, QMessageBox::Ok);
    box.exec();
}

}  // namespace prelume
