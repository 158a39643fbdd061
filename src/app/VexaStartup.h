#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <iosfwd>

class QApplication;
class QCommandLineParser;
class QSplashScreen;

// The entry point's steps, kept out of main() so that they can be run and checked one by one.

// Registers the compiled-in images and style sheet (they live in a static library).
void vexaInitResources();
// Version text of this deliverable, shown on the splash and in the log's title line.
QString vexaVersionText();
// The release as the update service knows it: the release date as year.monthday, compared as a number.
QString vexaReleaseText();
double vexaReleaseNumber();
// Hours and minutes of the build time run together ("1038" for a build at 10:38:14).
QString vexaBuildNumber();
// What this build can do, as the about box names it.
QString vexaBuildKindText();
// The splash window with the version text drawn on its picture; stays on top and deletes itself when closed.
QSplashScreen *vexaCreateSplash();
// Fusion style, a larger font, the dark palette and the dark style sheet.
void applyDarkStyle();

// The organisation's folder: the application-data location without its last element.
QString vexaSettingsDirectory();
// The settings file for the option ini (given or not); may copy the default file to a new name first.
QString vexaResolveIniPath(bool given, const QString &value);
// The option host when it is a numeric IPv4 or IPv6 address, else empty.
QString vexaParseMasterHost(const QString &value);
// The option port as a decimal number, -1 when absent or not a number.
int vexaParsePort(bool given, const QString &value);

// Registers the options, processes the command line arguments (program path first; the parser ends the process
// on an error), resolves the settings file and sets the application properties iniPath, masterHost, masterPort
// and isWorker. Returns the positional arguments.
QStringList vexaProcessCommandLine(QApplication &app, QCommandLineParser &parser, const QStringList &arguments);
// Reads, limits and writes back the three worker tint factors of the settings file and tints the palette.
void vexaApplyWorkerTint(const QString &iniPath);

// Runs the event loop; a standard exception that escapes it is written to err and yields exit code 1.
int vexaRunEventLoop(const std::function<int()> &loop, std::ostream &err);
