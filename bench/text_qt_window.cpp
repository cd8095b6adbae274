// The fair start-up baseline: a Qt Widgets window of the terminal's size that
// shows text, one label and three line edits. Any window with text starts
// fontconfig and loads fonts; the terminal is measured against this.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(377, 442);
    auto* label = new QLabel(QStringLiteral("Informe um produto..."), &window);
    label->setGeometry(39, 65, 302, 184);
    label->setAlignment(Qt::AlignCenter);
    const char* const texts[] = {"127.0.0.1", "8080", ""};
    int top = 276;
    for (const char* text : texts) {
        auto* field = new QLineEdit(QString::fromLatin1(text), &window);
        field->setGeometry(128, top, 121, 23);
        top += 28;
    }
    window.show();
    return app.exec();
}
