/*
 * Starts the program: it creates the Qt application, shows a splash screen, processes the command
 * line, then builds the main window and runs the event loop, whose result becomes the exit code.
 * The window is declared after the application object, so it is destroyed first, as Qt requires of
 * widgets.
 */
#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "workbench/VexaWorkbench.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSplashScreen>

#include <iostream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    vexaInitResources();

    QSplashScreen *splash = vexaCreateSplash();
    splash->show();
    splash->showMessage(QStringLiteral("Loading..."), Qt::AlignLeft | Qt::AlignTop, Qt::white);
    // The event loop is not running yet, so pending events are handled here to let the splash
    // paint before the slower start-up work.
    app.processEvents();

    applyDarkStyle();

    // These names select where a default-constructed QSettings reads and writes, so they are set
    // before the command line is processed and the window is built.
    QCoreApplication::setOrganizationName(QStringLiteral("VantelorBV"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vantelor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vexa"));

    QCommandLineParser parser;
    const QStringList positional = vexaProcessCommandLine(app, parser, QCoreApplication::arguments());
    // If the property was never set, the QVariant is invalid and toBool() gives false, so the tint
    // is skipped.
    if (app.property("isWorker").toBool())
        vexaApplyWorkerTint(app.property("iniPath").toString());

    // Rebuilds an argv-like list with the program path first: one positional argument gives two
    // entries, with the argument at index 1.
    QStringList arguments{QCoreApplication::applicationFilePath()};
    arguments += positional;

    VexaWindow window(arguments);
    window.workbench()->setSplash(splash);
    window.show();
    return vexaRunEventLoop([&app]() { return app.exec(); }, std::cerr);
}
