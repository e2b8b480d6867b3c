// The entry of a widget test program: the tests run inside the viewer's own
// application object, fault handler included.
#pragma once

#include <QTest>

#include "Application.h"

#define VORLIN_WIDGET_TEST_MAIN(TestClass)                                                                             \
    int main(int argc, char** argv) {                                                                                  \
        VorlinApplication application(argc, argv);                                                                     \
        TestClass tests;                                                                                               \
        return QTest::qExec(&tests, argc, argv);                                                                       \
    }
