/*
 * Settles what the process needs before its main window: registered resources, version texts,
 * splash picture, dark look, settings file and the master to connect to. vexaProcessCommandLine
 * leaves its results as properties on the QApplication (iniPath, masterHost, masterPort,
 * isWorker), so they can be read wherever the application object is reachable. The resources have
 * to be registered before the splash or the style sheet is loaded from them. vexaApplyWorkerTint
 * multiplies whatever palette is current, so it belongs after applyDarkStyle, which replaces the
 * palette, and a second call would tint the colours again.
 */
#include "app/VexaStartup.h"

#include "compute/VexaBackend.h"

#include <QApplication>
#include <QColor>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSettings>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTextStream>
#include <QVariant>

#include <exception>
#include <ostream>

void vexaInitResources()
{
    // Resources linked in from a static library are not registered by themselves, and the macro
    // must be expanded outside any namespace, hence this global function.
    Q_INIT_RESOURCE(vexa);
}

QString vexaVersionText()
{
    return vx::gpuBuild() ? QStringLiteral("5.1 (19-apr-2024)") : QStringLiteral("5.1 (23-apr-2024)");
}

QString vexaReleaseText()
{
    return QStringLiteral("2024.0423");
}

// The numeric form of vexaReleaseText; the two literals have to be changed together.
double vexaReleaseNumber()
{
    return 2024.0423;
}

QString vexaBuildNumber()
{
    // __TIME__ has the form hh:mm:ss, so 14:05:33 gives "1405". It is the time this source was
    // last compiled, not the time the program was linked.
    const QString time = QStringLiteral(__TIME__);
    return time.mid(0, 2) + time.mid(3, 2);
}

QString vexaBuildKindText()
{
    return QStringLiteral("CPU only (with live acquisition)");
}

QSplashScreen *vexaCreateSplash()
{
    // The version is painted into the picture itself. The inner block ends the painter before the
    // pixmap is handed to the splash screen.
    QPixmap picture(QStringLiteral(":/vexaimages/vexa_splash_5.0_30oct23.png"));
    {
        QPainter painter(&picture);
        QFont font = QApplication::font();
        font.setPointSize(8);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(110, 270), QStringLiteral("Version %1").arg(vexaVersionText()));
    }
    auto *splash = new QSplashScreen(picture, Qt::WindowStaysOnTopHint);
    // The splash has no parent and deletes itself when closed, so a caller must not use the
    // pointer after that.
    splash->setAttribute(Qt::WA_DeleteOnClose);
    return splash;
}

void applyDarkStyle()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font = QApplication::font();
    // Relative to the current font, so each further call enlarges it again.
    font.setPointSize(font.pointSize() + 1);
    QApplication::setFont(font);

    const QColor disabledText(127, 127, 127);
    // setBrush without a group sets the role for all groups, so each Disabled entry has to follow
    // the general one for its role or it would be overwritten.
    QPalette palette;
    palette.setBrush(QPalette::Window, QColor(53, 53, 53));
    palette.setBrush(QPalette::WindowText, Qt::white);
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setBrush(QPalette::Base, QColor(61, 61, 61));
    palette.setBrush(QPalette::AlternateBase, QColor(76, 76, 76));
    palette.setBrush(QPalette::ToolTipBase, Qt::white);
    palette.setBrush(QPalette::ToolTipText, Qt::white);
    palette.setBrush(QPalette::Text, Qt::white);
    palette.setBrush(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setBrush(QPalette::Light, QColor(135, 135, 135));
    palette.setBrush(QPalette::Midlight, QColor(100, 100, 100));
    palette.setBrush(QPalette::Mid, QColor(85, 85, 85));
    palette.setBrush(QPalette::Dark, QColor(35, 35, 35));
    palette.setBrush(QPalette::Shadow, QColor(20, 20, 20));
    palette.setBrush(QPalette::Button, QColor(53, 53, 53));
    palette.setBrush(QPalette::ButtonText, Qt::white);
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setBrush(QPalette::BrightText, Qt::red);
    palette.setBrush(QPalette::Link, QColor(255, 193, 142));
    palette.setBrush(QPalette::Highlight, QColor(255, 193, 142));
    palette.setBrush(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    palette.setBrush(QPalette::HighlightedText, Qt::black);
    palette.setBrush(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    QApplication::setPalette(palette);

    QFile sheet(QStringLiteral(":/darkstyle/darkstyle.qss"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        qApp->setStyleSheet(QTextStream(&sheet).readAll());
}

QString vexaSettingsDirectory()
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Takes the parent of the application's own data directory: for ".../Org/App" the result is
    // ".../Org".
    return QFileInfo(appData).absolutePath();
}

QString vexaResolveIniPath(bool given, const QString &value)
{
    const QString directory = vexaSettingsDirectory();
    const QString defaultFile = QDir(directory).absoluteFilePath(QStringLiteral("vexa.ini"));
    if (!given)
        return defaultFile;
    // A relative name never depends on the working directory.
    QString path = QDir::isRelativePath(value) ? QDir(directory).absoluteFilePath(value) : value;
    // "lab" becomes "lab.ini" in the settings directory, while an absolute path keeps its place
    // and gains only the suffix.
    if (!path.endsWith(QLatin1String(".ini")))
        path += QLatin1String(".ini");
    // A newly named file starts as a copy of the default settings. An existing file is left alone,
    // and the path is returned whether or not a file is there.
    if (!QFileInfo::exists(path) && QFileInfo::exists(defaultFile))
        QFile::copy(defaultFile, path);
    return path;
}

QString vexaParseMasterHost(const QString &value)
{
    // The toolkit also reads short forms such as "192.168.1" (as 192.168.0.1); an IPv4 master must be written out
    // as four numbers, so a mistyped address does not silently point elsewhere.
    QHostAddress address;
    // Only numeric addresses are accepted, so a host name gives an empty result just as a
    // malformed address does. IPv6 addresses skip the dot count below.
    if (!address.setAddress(value))
        return QString();
    if (address.protocol() == QAbstractSocket::IPv4Protocol && value.count(QLatin1Char('.')) != 3)
        return QString();
    return value;
}

// Returns -1 both for an absent option and for text that is not a decimal number.
int vexaParsePort(bool given, const QString &value)
{
    if (!given)
        return -1;
    bool ok = false;
    const int port = value.toInt(&ok, 10);
    return ok ? port : -1;
}

QStringList vexaProcessCommandLine(QApplication &app, QCommandLineParser &parser, const QStringList &arguments)
{
    const QCommandLineOption ini(QStringList{QStringLiteral("i"), QStringLiteral("ini")},
                                 QStringLiteral(".ini configuration file to use"), QStringLiteral("ini"));
    const QCommandLineOption host(QStringList{QStringLiteral("h"), QStringLiteral("host")},
                                  QStringLiteral("Host of the master Vexa"), QStringLiteral("host"));
    const QCommandLineOption port(QStringList{QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Port of the master Vexa"), QStringLiteral("port"));
    parser.addOption(ini);
    parser.addOption(host);
    parser.addOption(port);
    // On an unknown option or a missing value, process() prints the error and exits, so nothing
    // below runs.
    parser.process(arguments);

    app.setProperty("iniPath", vexaResolveIniPath(parser.isSet(ini), parser.value(ini)));
    const QString masterHost = vexaParseMasterHost(parser.value(host));
    const int masterPort = vexaParsePort(parser.isSet(port), parser.value(port));
    app.setProperty("masterHost", masterHost);
    app.setProperty("masterPort", masterPort);
    // Either option alone makes a worker: a port of 5000 without a host is enough, whereas a
    // rejected host with no port is not.
    app.setProperty("isWorker", !masterHost.isEmpty() || masterPort >= 1);
    return parser.positionalArguments();
}

void vexaApplyWorkerTint(const QString &iniPath)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    const char *keys[3] = {"window/workerColorR", "window/workerColorG", "window/workerColorB"};
    const double defaults[3] = {0.8, 0.8, 1.2};
    double factor[3];
    for (int i = 0; i < 3; ++i) {
        double f = settings.value(QLatin1String(keys[i]), defaults[i]).toDouble();
        // Factors are kept within 0 to 2. Text that is not a number reads as 0, which removes that
        // colour channel.
        f = qMin(f, 2.0);
        if (!(f > 0.0))
            f = 0.0;
        factor[i] = f;
        // Written back so that the file always shows the values in effect.
        settings.setValue(QLatin1String(keys[i]), QString::number(f, 'f', 1));
    }
    settings.sync();

    QPalette palette = QApplication::palette();
    const QPalette::ColorRole roles[] = {QPalette::Window, QPalette::Base,     QPalette::AlternateBase,
                                         QPalette::Light,  QPalette::Midlight, QPalette::Mid,
                                         QPalette::Dark,   QPalette::Shadow,   QPalette::Button};
    for (QPalette::ColorRole role : roles) {
        // With the default factors a window colour of (53, 53, 53) becomes roughly (42, 42, 64).
        // The bound matters for bright roles: 135 doubled would exceed 255. Text and highlight
        // roles are not in the list and keep their colours.
        const QColor c = palette.color(QPalette::Active, role);
        const QColor tinted =
            QColor::fromRgbF(qBound(0.0, c.redF() * factor[0], 1.0), qBound(0.0, c.greenF() * factor[1], 1.0),
                             qBound(0.0, c.blueF() * factor[2], 1.0));
        // The tinted active colour goes to every group, the disabled one included.
        palette.setBrush(role, tinted);
    }
    QApplication::setPalette(palette);
}

int vexaRunEventLoop(const std::function<int()> &loop, std::ostream &err)
{
    try {
        // The loop's own exit code passes through unchanged. Only exceptions derived from
        // std::exception are turned into exit code 1; others propagate to the caller.
        return loop();
    } catch (const std::exception &e) {
        // A failure must not look like success to whoever started the process (a master starts workers).
        err << e.what() << std::endl;
        return 1;
    }
}
