// main() for the terminal's QTest programs: the window needs the program's
// own application object (error box on escaping failures, Fusion style).
#pragma once

#include "terminal/prelume_application.h"

#include <QtTest>

#define PRELUME_TERMINAL_TEST_MAIN(TestClass)                \
    int main(int argc, char** argv) {                        \
        prelume::PrelumeApplication application(argc, argv); \
        TestClass test;                                      \
        return QTest::qExec(&test, argc, argv);              \
    }
