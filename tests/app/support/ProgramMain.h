#pragma once
// The window tests run as the program runs: its resources (style sheet, icons) loaded, and its organisation and
// application names set, since those place the settings and data folders.

#include "app/VexaStartup.h"

#include <QApplication>
#include <QtTest>

inline void vexaStartAsTheProgram()
{
    vexaInitResources();
    QCoreApplication::setOrganizationName(QStringLiteral("VantelorBV"));
    QCoreApplication::setApplicationName(QStringLiteral("Vexa"));
}

// The test program of one window test class.
#define VEXA_PROGRAM_TEST_MAIN(TestClass)                                                                              \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        vexaStartAsTheProgram();                                                                                       \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
