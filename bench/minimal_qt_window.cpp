// The least a Qt Widgets program does to put a window on the screen, of the
// terminal's size, measured exactly like the terminal: the floor below the
// start-up baseline (text_qt_window.cpp), which also shows text.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(377, 442);
    window.show();
    return app.exec();
}
