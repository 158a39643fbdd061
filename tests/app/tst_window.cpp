// The main window's construction, first action, settings on close, log lines, progress widgets and looks.

#include "app/VexaLogHandlers.h"
#include "app/VexaLogWidget.h"
#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "ui_VexaWindow.h"
#include "vexa_paths.h"

#include "support/CallsByName.h"
#include "support/LogLineRows.h"
#include "support/ProgramMain.h"
#include "support/SettingsHome.h"

#include "app/VexaShellActions.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImageCubertCU3.h"
#include "images/VexaImageMatlab.h"
#include "live/VexaLiveActions.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "modelui/VexaModelActions.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "views/VexaColorMap.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaActions.h"
#include "workbench/VexaWorkbench.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>

#include <algorithm>
#include <memory>

namespace {

// What the receiver of a call by name reaches in a window: read from the source around the call (the variable's
// assignment or declaration, an object looked up by name, the class of the member function holding it).
class CallTargets {
public:
    // Takes stock of the window as it stands at construction. An object created afterwards is
    // found neither by class nor by name through these lists, so whatever a test adds to the
    // window has to be there first. The window is held by reference and must outlive this object.
    CallTargets(VexaWindow &window, const QString &srcDir) : m_window(window), m_src(srcDir)
    {
        // These classes are listed outright so that a call made on them resolves even when no
        // object of the class hangs in the window's tree.
        for (const QMetaObject *m :
             {&VexaProject::staticMetaObject, &VexaClassifier::staticMetaObject, &VexaRegressor::staticMetaObject,
              &VexaImage::staticMetaObject, &VexaImageMatlab::staticMetaObject, &VexaImageCubertCU3::staticMetaObject,
              &QApplication::staticMetaObject})
            addClass(m);
        // The docking library takes docks out of the window's tree; their panels are the window's all the same.
        m_objects << &window << window.findChildren<QObject *>();
        // A dock that is still in the window's tree is listed twice this way. That does no harm:
        // the searches stop at the first hit and the classes are keyed by name.
        for (ads::CDockWidget *dock : window.dockManager->dockWidgetsMap())
            m_objects << dock << dock->findChildren<QObject *>();
        for (const QObject *o : m_objects)
            addClass(o->metaObject());
    }

    // The meta-objects reached; empty with the reason when the source does not tell.
    QVector<const QMetaObject *> reached(const VexaCallByName &call, QString *why)
    {
        // The search starts at the place of the call and works backwards through the source, so
        // what the code says further down has no influence.
        return resolve(call.receiver, call, call.position, 0, why);
    }

private:
    // Also registers the base classes: one QPushButton in the window makes QAbstractButton,
    // QWidget and QObject known as well. Names are the full ones, with their namespace.
    void addClass(const QMetaObject *m)
    {
        for (; m; m = m->superClass())
            m_classes.insert(QString::fromLatin1(m->className()), m);
    }

    // Reads a source file once and keeps it. A file that cannot be opened is kept as empty text,
    // in which no pattern matches; resolve() relies on this when it tries header names that need
    // not exist.
    QString text(const QString &file)
    {
        if (!m_texts.contains(file)) {
            QFile f(m_src + QLatin1Char('/') + file);
            m_texts.insert(file, f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
        }
        return m_texts.value(file);
    }

    // The last match of pattern in the text before position.
    static QRegularExpressionMatch lastBefore(const QString &text, int position, const QRegularExpression &pattern)
    {
        // A default-constructed match reports no match, so callers test hasMatch() or read empty
        // captures.
        QRegularExpressionMatch last;
        // The text is cut at position before matching, so a match cannot reach past it; an
        // open-ended pattern such as [^;]* stops there at the latest.
        auto it = pattern.globalMatch(text.left(position));
        while (it.hasNext())
            last = it.next();
        return last;
    }

    // Looks an object up by its object name, first through the workbench and then among the
    // collected objects. The answer is the run-time class of the object found, which can be more
    // derived than the type the source mentions.
    QVector<const QMetaObject *> named(const QString &name, QString *why)
    {
        if (QObject *o = m_window.workbench()->find<QObject>(name))
            return {o->metaObject()};
        for (const QObject *o : m_objects)
            if (o->objectName() == name)
                return {o->metaObject()};
        *why = QStringLiteral("no object named %1 in the window").arg(name);
        return {};
    }

    // Needs the exact class name that addClass() stored. A class with neither an object in the
    // window nor a place in the constructor's list ends here with a reason.
    QVector<const QMetaObject *> ofClass(const QString &name, QString *why)
    {
        if (const QMetaObject *m = m_classes.value(name))
            return {m};
        *why = QStringLiteral("class %1 unknown to the test").arg(name);
        return {};
    }

    // Turns a receiver expression into meta-objects. The text is trimmed first, then the fixed
    // forms are tried, and a plain identifier is followed through the source: loop, then
    // assignment, then declaration. The reason may keep the text of a failed attempt although a
    // later one succeeds, so it means something only when the result is empty.
    QVector<const QMetaObject *> resolve(const QString &expression, const VexaCallByName &call, int position, int depth,
                                         QString *why)
    {
        // An assignment's right side as read runs on past a condition's closing parenthesis.
        QString e = expression.section(QLatin1Char('\n'), 0, 0).trimmed();
        // For a condition such as if (auto *p = find(QStringLiteral("x"))) { the right side
        // arrives as find(QStringLiteral("x"))) { and loses its brace here.
        if (e.endsWith(QLatin1Char('{')))
            e.chop(1);
        e = e.trimmed();
        // In the same example three closing parentheses stand against two opening ones, so one is
        // dropped and find(QStringLiteral("x")) remains. Balanced text is left alone.
        while (e.endsWith(QLatin1Char(')')) && e.count(QLatin1Char(')')) > e.count(QLatin1Char('(')))
            e.chop(1);
        e = e.trimmed();
        // Not anchored: a quoted name counts wherever it stands in the expression, whatever
        // function it is passed to.
        static const QRegularExpression byName(QStringLiteral("(?:QStringLiteral|QLatin1String)\\(\"([^\"]+)\"\\)"));
        // Captures X from new X(...) as well as from qobject_cast<X *>(...), with at most one
        // namespace or outer class in front.
        static const QRegularExpression made(QStringLiteral("\\b(?:new|qobject_cast<)\\s*(\\w+(?:::\\w+)?)"));
        static const QRegularExpression form(QStringLiteral("^ui->(\\w+)$"));
        static const QRegularExpression meta(QStringLiteral("^(\\w+)->metaObject\\(\\)$"));
        static const QRegularExpression identifier(QStringLiteral("^\\w+$"));
        // The receiver itself is depth 0, and each assignment or metaObject() step adds one, so
        // four further steps are followed before giving up.
        if (depth > 4) {
            *why = QStringLiteral("too many steps from %1").arg(e);
            return {};
        }
        // These spellings stand for the window itself. A bare parent() does so only inside
        // VexaProject; in another class it falls through and ends as unreadable.
        if (e == QLatin1String("<window>") || e.endsWith(QLatin1String("dialogParent()")) ||
            (e == QLatin1String("parent()") && call.context == QLatin1String("VexaProject")))
            return {m_window.metaObject()};
        if (e == QLatin1String("qApp"))
            return {&QApplication::staticMetaObject};
        // The class is that of the member function holding the call, not the run-time class of
        // some object, so the name has to exist on that class or its bases.
        if (e == QLatin1String("this"))
            return ofClass(call.context, why);
        // Panels the window hands over as plain objects.
        if (call.context == QLatin1String("VexaSessionWidget") &&
            (e == QLatin1String("m_recCor") || e == QLatin1String("recCor")))
            return named(QStringLiteral("recordingWidget"), why);
        // Tried before the cast: for qobject_cast<QWidget *>(find(QStringLiteral("x"))) the named
        // object's real class is wanted, since QWidget would lack the slots of a panel.
        if (const auto m = byName.match(e); m.hasMatch())
            return named(m.captured(1), why);
        if (const auto m = made.match(e); m.hasMatch())
            return ofClass(m.captured(1), why);
        // A form's setupUi() gives each widget the object name of its ui member, so ui->x is the
        // child named x of an object whose class is exactly the calling class. The first such
        // object that has the child decides.
        if (const auto m = form.match(e); m.hasMatch()) {
            const QVector<const QMetaObject *> owner = ofClass(call.context, why);
            for (QObject *o : m_objects)
                if (!owner.isEmpty() && o->metaObject() == owner.first())
                    if (QObject *child = o->findChild<QObject *>(m.captured(1)))
                        return {child->metaObject()};
            *why = QStringLiteral("no %1 in a %2 of the window").arg(m.captured(1), call.context);
            return {};
        }
        // Asking x->metaObject() about a method is a question about x, so x is resolved in its
        // place from the same position.
        if (const auto m = meta.match(e); m.hasMatch())
            return resolve(m.captured(1), call, position, depth + 1, why);
        // From here on e is used as a variable name. Chains such as a->b or calls not recognised
        // above stop with a reason instead of being guessed at.
        if (!identifier.match(e).hasMatch()) {
            *why = QStringLiteral("cannot read %1").arg(e);
            return {};
        }
        // The position is an offset into this text, which therefore has to be the same text the
        // calls were collected from.
        const QString source = text(call.file);
        const QString v = QRegularExpression::escape(e);
        // Each panel of a list the loop goes through.
        const QRegularExpression loop(
            QStringLiteral("for\\s*\\(\\s*[\\w:]+\\s*\\*\\s*%1\\s*:\\s*(\\w+)\\s*\\)").arg(v));
        // For a loop such as for (QWidget *p : panels) the captured word is panels, and the
        // nearest panels{...} before the call supplies the items.
        if (const auto m = lastBefore(source, position, loop); m.hasMatch()) {
            const QRegularExpression list(
                QStringLiteral("\\b%1\\s*\\{([^}]*)\\}").arg(QRegularExpression::escape(m.captured(1))));
            const auto items = lastBefore(source, position, list);
            // The list items are variable names but are looked up as object names, so both have to
            // be spelled alike. With panels{recordingWidget, syncWidget} two meta-objects come
            // back and the caller checks the method on both.
            QVector<const QMetaObject *> all;
            for (const QString &item : items.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QVector<const QMetaObject *> one = named(item.trimmed(), why);
                // One unknown item fails the whole list; a partial answer would hide that a panel
                // went unchecked.
                if (one.isEmpty())
                    return {};
                all += one;
            }
            if (all.isEmpty())
                *why = QStringLiteral("empty list for %1").arg(e);
            return all;
        }
        // The look-behind rejects longer names and members of other objects, and the look-ahead
        // rejects comparisons: for panel, the text auto *panel = x matches, but other->panel = x,
        // myPanel = x and panel == x do not.
        const QRegularExpression assigned(QStringLiteral("(?<![\\w.>])%1\\s*=(?!=)\\s*([^;]*)").arg(v));
        // What the variable was given, else what it was declared as.
        if (const auto m = lastBefore(source, position, assigned); m.hasMatch()) {
            // The right side is resolved as of the place of the assignment, so variables in it get
            // the value they had there. The position moves backwards each time, and p = p cannot
            // find itself again.
            const QVector<const QMetaObject *> given =
                resolve(m.captured(1), call, int(m.capturedStart()), depth + 1, why);
            // An assignment that cannot be read, for example from an unknown function, is no
            // failure yet; the declared type may still tell.
            if (!given.isEmpty())
                return given;
        }
        // Accepts the variable as a parameter, an initialised local, a member or a loop variable,
        // by the character that follows it. The type must start with a capital letter, which keeps
        // auto *x from counting as a declaration.
        const QRegularExpression declared(
            QStringLiteral("\\b([A-Z]\\w*(?:::\\w+)?)\\s*\\*\\s*(?:const\\s+)?%1\\s*[,)=;:]").arg(v));
        // A member is declared in the header of its file or of its class.
        const QString header =
            QString(call.file).replace(QRegularExpression(QStringLiteral("(_\\w+)?\\.cpp$")), QStringLiteral(".h"));
        // The line above turns projectui/VexaProjectActions_new.cpp into
        // projectui/VexaProjectActions.h. This one covers a class whose header in the same folder
        // carries the class's own name instead.
        const QString classHeader =
            QFileInfo(call.file).path() + QLatin1Char('/') + call.context + QStringLiteral(".h");
        // The nearest place comes first: a local or parameter before the call outranks a member of
        // the same name. Headers are searched whole, as the position has no meaning in them.
        for (const QString &where : {source.left(position), text(header), text(classHeader)}) {
            const auto m = lastBefore(where, int(where.size()), declared);
            // QObject and QWidget say too little to judge a slot by, so such a declaration is
            // passed over and the next text is tried.
            if (m.hasMatch() && m.captured(1) != QLatin1String("QObject") && m.captured(1) != QLatin1String("QWidget"))
                return ofClass(m.captured(1), why);
        }
        *why = QStringLiteral("nothing tells what %1 is").arg(e);
        return {};
    }

    VexaWindow &m_window;
    QString m_src;
    // Plain pointers taken once in the constructor; they hold only as long as the window keeps
    // these objects.
    QList<QObject *> m_objects;
    // Full class name to meta-object, for the classes met so far including their bases.
    QHash<QString, const QMetaObject *> m_classes;
    // File name relative to the source folder, to its contents.
    QHash<QString, QString> m_texts;
};

} // namespace

// Tests of a real VexaWindow. A test writes the settings it needs to the ini file first, then
// builds its own window, because the window takes them up while it is constructed.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstAction_data();
    void firstAction();
    void title_data();
    void title();
    void logTitleLines();
    void updateCheckDue_data();
    void updateCheckDue();
    void alphaWarning_data();
    void alphaWarning();
    void closeWritesSettingsAndSecondStartRestores();
    void closeAsksAboutUnsavedChanges_data();
    void closeAsksAboutUnsavedChanges();
    void projectTypeWritten_data();
    void projectTypeWritten();
    void logLines_data();
    void logLines();
    void logFile();
    void batchProgress();
    void everyActionsHookIsSet();
    void everyCallByNameResolves();
    void screenshot();

private:
    std::unique_ptr<VexaWindow> makeWindow(const QStringList &positional = {});
    QString iniPath() const { return vexaSettingsIni(dir); }
    // One folder for the whole run, removed with the test object. init() renews the settings home
    // inside it.
    QTemporaryDir dir;
};

void TestWindow::initTestCase()
{
    QVERIFY(dir.isValid());
    vexaUseSettingsHome(dir);
}

// Qt Test runs this before each test function and again for each data row, so no row sees settings
// of the row before. The worker flag sits on the application object, which outlives the windows,
// and would otherwise carry over from title().
void TestWindow::init()
{
    QVERIFY(vexaFreshSettingsHome(dir));
    qApp->setProperty("isWorker", false);
}

// Puts a program path in front, as in a real argument list, so the first positional argument has
// index 1.
std::unique_ptr<VexaWindow> TestWindow::makeWindow(const QStringList &positional)
{
    return std::make_unique<VexaWindow>(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")} + positional);
}

void TestWindow::firstAction_data()
{
    QTest::addColumn<QStringList>("positional");
    QTest::addColumn<QString>("slot");
    QTest::newRow("no argument") << QStringList{} << "on_actionFileNewProject_triggered";
    QTest::newRow("project") << QStringList{"/data/a.vexa"} << "on_actionFileOpenProject_triggered";
    // The suffix is compared with regard to case: a.VEXA does not count as a project and is taken
    // as an image.
    QTest::newRow("upper-case suffix is an image") << QStringList{"/data/a.VEXA"} << "on_createProjectAddImage";
    QTest::newRow("image") << QStringList{"/data/scan.hdr"} << "on_createProjectAddImage";
    QTest::newRow("only the first counts") << QStringList{"scan.hdr", "a.vexa"} << "on_createProjectAddImage";
}

void TestWindow::firstAction()
{
    QFETCH(QStringList, positional);
    QFETCH(QString, slot);
    const QStringList arguments = QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")} + positional;
    QCOMPARE(QString::fromLatin1(VexaWindow::firstActionSlot(arguments)), slot);
    // The slot is invoked by its name at run time, so a name without a matching slot would not be
    // noticed by the compiler.
    QVERIFY(VexaWindow::staticMetaObject.indexOfSlot((slot + QLatin1String("()")).toLatin1().constData()) >= 0);

    // The first action waits for the event loop and finishes the splash window then. A project named on the
    // command line that does not exist leads to the open dialog, which is turned down here.
    QTimer closer;
    // A modal dialog runs its own event loop and holds up the test, but timers go on firing in it.
    // The timer repeats because it is not known when the dialog opens.
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, []() {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start();
    auto window = makeWindow(positional);
    QCOMPARE(window->projectActions()->executableArguments, arguments);
    auto *splash = new QSplashScreen(QPixmap(8, 8));
    window->workbench()->setSplash(splash);
    window->show();
    QTRY_VERIFY(!window->workbench()->hasSplash());
}

void TestWindow::title_data()
{
    QTest::addColumn<bool>("worker");
    QTest::addColumn<QString>("title");
    QTest::newRow("worker") << true << "Vantelor Vexa - Worker";
    QTest::newRow("master or alone") << false << "Vantelor Vexa";
}

void TestWindow::title()
{
    QFETCH(bool, worker);
    QFETCH(QString, title);
    // Set before the window is built, as the title is compared without waiting for anything.
    qApp->setProperty("isWorker", worker);
    auto window = makeWindow();
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->shellActions()->modeWord, 273);
    QCOMPARE(window->projectActions()->computeDevice, 0x10000);
    QCOMPARE(window->workbench()->settingsDirectory(), dir.filePath(QStringLiteral("VantelorBV")));
    // Neither object has a QObject parent, so destroying the window's children does not delete
    // them.
    QVERIFY(window->objectActions()->segmenter && !window->objectActions()->segmenter->parent());
    QVERIFY(window->viewActions()->colorMap && !window->viewActions()->colorMap->parent());
}

void TestWindow::logTitleLines()
{
    auto window = makeWindow();
    const QTextDocument *log = window->logWidget->document();
    // Each line of the log is one text block: the title is the first, the settings path the
    // second.
    QVERIFY(log->blockCount() >= 2);
    QVERIFY2(QRegularExpression(QStringLiteral("^Vantelor Vexa 5\\.1 \\(23-apr-2024\\) build \\d{4}, .+, CPU only$"))
                 .match(log->firstBlock().text())
                 .hasMatch(),
             qPrintable(log->firstBlock().text()));
    QCOMPARE(log->firstBlock().next().text(), QStringLiteral("Settings loaded from '%1'").arg(iniPath()));
}

void TestWindow::updateCheckDue_data()
{
    QTest::addColumn<QString>("lastChecked");
    QTest::addColumn<bool>("due");
    const QDate today = QDate::currentDate();
    // Eleven characters when formatted. The C locale keeps the month names English whatever the
    // system language, so the stored text does not depend on the machine.
    const QString pattern = QStringLiteral("dd-MMM-yyyy");
    QTest::newRow("never") << "" << true;
    QTest::newRow("11 days") << QLocale::c().toString(today.addDays(-11), pattern) << true;
    // The limit is more than ten days: 11 days ago is due, exactly 10 is not.
    QTest::newRow("10 days") << QLocale::c().toString(today.addDays(-10), pattern) << false;
    QTest::newRow("today") << QLocale::c().toString(today, pattern) << false;
    // Length and content are judged apart: text of eleven characters that is no date does not make
    // a check due, while text of another length, empty included, does.
    QTest::newRow("11 characters, no date") << "12-Foo-2024" << false;
    QTest::newRow("too long") << "2024-04-23 10:00" << true;
}

void TestWindow::updateCheckDue()
{
    QFETCH(QString, lastChecked);
    QFETCH(bool, due);
    // The temporary QSettings is destroyed at the end of the statement, which writes the file
    // before the window reads it.
    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("lastCheckedUpdatesOn"), lastChecked);
    auto window = makeWindow();
    QCOMPARE(window->shellActions()->updateCheckDue, due);
}

void TestWindow::alphaWarning_data()
{
    QTest::addColumn<int>("alpha");
    QTest::addColumn<bool>("blinking");
    // The warning includes its limit: 90 blinks, 91 does not.
    QTest::newRow("90") << 90 << true;
    QTest::newRow("91") << 91 << false;
}

void TestWindow::alphaWarning()
{
    QFETCH(int, alpha);
    QFETCH(bool, blinking);
    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("alpha"), alpha);
    auto window = makeWindow();
    QCOMPARE(window->viewActions()->alphaWarningBlinking, blinking);
    QCOMPARE(window->viewActions()->alphaWarningTimer->isActive(), blinking);
    if (blinking)
        QCOMPARE(window->viewActions()->alphaWarningTimer->interval(), 500);
}

void TestWindow::closeWritesSettingsAndSecondStartRestores()
{
    {
        // The inner scope destroys the first window before the second is made, so the values can
        // only come back through the file.
        auto window = makeWindow();
        // First start: maximised, since no layout has been saved yet.
        QVERIFY(window->windowState() & Qt::WindowMaximized);
        window->viewActions()->alpha = 120;
        window->liveActions()->commandServerPort = 52000;
        // Leaving the maximised state first lets the size of 700 by 500 take effect and be stored;
        // the second window is then expected not to be maximised.
        window->setWindowState(Qt::WindowNoState);
        window->resize(700, 500);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->close());
    }
    QSettings settings(iniPath(), QSettings::IniFormat);
    QVERIFY(!settings.value(QStringLiteral("window/dockstate")).toByteArray().isEmpty());
    QVERIFY(!settings.value(QStringLiteral("window/geometry")).toByteArray().isEmpty());
    QCOMPARE(settings.value(QStringLiteral("alpha")).toInt(), 120);
    QCOMPARE(settings.value(QStringLiteral("commandServer/port")).toInt(), 52000);
    // This test does not set the value, yet the key is written: closing stores settings that were
    // left alone too.
    QCOMPARE(settings.value(QStringLiteral("backgroundAlpha")).toInt(), 63);
    // Keys that the window only reads stay out of the file.
    QVERIFY(!settings.contains(QStringLiteral("workerServer/port")));
    QVERIFY(!settings.contains(QStringLiteral("userRequired")));

    auto second = makeWindow();
    QVERIFY(!(second->windowState() & Qt::WindowMaximized));
    QCOMPARE(second->size(), QSize(700, 500));
    QCOMPARE(second->viewActions()->alpha, 120);
    QCOMPARE(second->liveActions()->commandServerPort, 52000);
}

void TestWindow::closeAsksAboutUnsavedChanges_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("userRequired");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    // Where no question is expected the answer is not used; Cancel is given so that an unexpected
    // question would also keep the window open and show up in the result.
    QTest::newRow("unmodified") << false << false << int(QMessageBox::Cancel) << false << true;
    QTest::newRow("discard") << true << false << int(QMessageBox::Discard) << true << true;
    QTest::newRow("cancel") << true << false << int(QMessageBox::Cancel) << true << false;
    // The save dialog is cancelled, so the project stays modified: the window must stay open.
    QTest::newRow("save fails") << true << false << int(QMessageBox::Save) << true << false;
    // Although the project is modified, the window closes without the question.
    QTest::newRow("sign-in required, nobody signed in") << true << true << int(QMessageBox::Cancel) << false << true;
}

void TestWindow::closeAsksAboutUnsavedChanges()
{
    QFETCH(bool, modified);
    QFETCH(bool, userRequired);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("userRequired"), userRequired);
    auto window = makeWindow();
    window->setWindowState(Qt::WindowNoState);
    window->show();
    // The project comes from the first action, which runs in the event loop. Setting the modified
    // flag earlier would have no project to set it on.
    QTRY_VERIFY(window->workbench()->project());
    window->workbench()->project()->modified = modified;
    // A value that differs from the stored settings, to tell at the end whether they were written.
    window->viewActions()->alpha = 99;

    bool questionShown = false;
    QTimer answerer;
    // close() does not return while the question is open, so the answer has to come from a timer
    // firing inside the box's event loop. The timer is declared after the flag it changes and is
    // therefore destroyed before it.
    connect(&answerer, &QTimer::timeout, [&]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            questionShown = true;
            QCOMPARE(box->windowTitle(), QStringLiteral("Vantelor Vexa"));
            QCOMPARE(box->text(), QStringLiteral("The document has been modified.\nDo you want to save your changes?"));
            // Clicking the real button takes the same path as a user; the box must offer the
            // button of the row.
            box->button(QMessageBox::StandardButton(answer))->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            // Reached with the answer Save, on a later tick, once the question is gone and the
            // file dialog is the active modal widget.
            dialog->reject();
        }
    });
    answerer.start(10);
    QCOMPARE(window->close(), closed);
    QCOMPARE(questionShown, asked);
    QCOMPARE(window->isVisible(), !closed);
    // The settings are written first, also when the close is then cancelled.
    QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("alpha")).toInt(), 99);
}

void TestWindow::projectTypeWritten_data()
{
    QTest::addColumn<QString>("lastType");
    QTest::addColumn<QString>("writtenType");
    QTest::addColumn<bool>("preloadKey");
    QTest::newRow("first start: ENVI") << ""
                                       << "ENVI" << true;
    // The one row whose format writes no preloadSpectralCube key, although the option is switched
    // on in the test.
    QTest::newRow("format 16") << "Inno-spec"
                               << "Inno-spec" << false;
    QTest::newRow("format 1") << "SpecIm"
                              << "SpecIm" << true;
    QTest::newRow("format 14") << "ENVI"
                               << "ENVI" << true;
}

void TestWindow::projectTypeWritten()
{
    QFETCH(QString, lastType);
    QFETCH(QString, writtenType);
    QFETCH(bool, preloadKey);
    // On a first start the key is absent rather than empty, so nothing is written for that row.
    if (!lastType.isEmpty())
        QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("projectType"), lastType);
    auto window = makeWindow();
    QTRY_VERIFY(window->workbench()->project());
    QCOMPARE(vexaFormatSettingsName(window->workbench()->project()->formatId), writtenType);
    window->projectActions()->preloadSpectralCube = true;
    // Called directly, so this test depends on neither closing nor its question.
    window->writeSettings();
    QSettings settings(iniPath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("projectType")).toString(), writtenType);
    // The key lies in a group named after the format, for example SpecIm/preloadSpectralCube.
    QCOMPARE(settings.contains(writtenType + QStringLiteral("/preloadSpectralCube")), preloadKey);
    if (preloadKey)
        QCOMPARE(settings.value(writtenType + QStringLiteral("/preloadSpectralCube")).toBool(), true);
}

void TestWindow::logLines_data()
{
    vexaAddLogLineRows();
}

void TestWindow::logLines()
{
    QFETCH(int, type);
    QFETCH(QString, line);
    // The type travels through the data table as an int and is turned back here. Message and time
    // source are the same for each row, so rows differ in type and expected line.
    QCOMPARE(vexaFormatLogLine(QtMsgType(type), QStringLiteral("x"), vexaLogLineTime()), line);
}

void TestWindow::logFile()
{
    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("logMessagesToFile"), true);
    {
        // The scope ends the window before the file is read.
        auto window = makeWindow({QStringLiteral("scan.hdr")});
        QCOMPARE(window->logFilePath, dir.filePath(QStringLiteral("VantelorBV/vexa.log")));
    }
    // The message handler belongs to the whole process, not to a window. Passing nullptr brings
    // back Qt's default, so later messages no longer go through the one set for the log.
    qInstallMessageHandler(nullptr);
    QFile file(dir.filePath(QStringLiteral("VantelorBV/vexa.log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    // Paths are escaped, since a dot in them would otherwise match any character. The bracketed
    // lines count arguments from 0, the program path.
    const QStringList expected{
        stamp + QStringLiteral("====== Vantelor Vexa session$"),
        stamp + QStringLiteral("log file:  \"%1\"$").arg(QRegularExpression::escape(file.fileName())),
        stamp + QStringLiteral("settings file:  \"%1\"$").arg(QRegularExpression::escape(iniPath())),
        stamp + QStringLiteral("\\[arg 0: /opt/vexa/Vantelor_Vexa\\]$"),
        stamp + QStringLiteral("\\[arg 1: scan.hdr\\]$"),
    };
    for (const QString &pattern : expected) {
        const QRegularExpression re(pattern);
        // Looks for each pattern anywhere in the file: neither the order of the lines nor other
        // lines in between matter. A failure prints the pattern and the whole log.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&re](const QString &l) { return re.match(l).hasMatch(); }),
                 qPrintable(pattern + QLatin1String("\n") + lines.join('\n')));
    }
}

void TestWindow::batchProgress()
{
    auto window = makeWindow();
    // isHidden() is asked rather than isVisible(), because the window is never shown here and
    // isVisible() would be false for its children in any case.
    QVERIFY(window->batchProgressBar->isHidden());
    QVERIFY(window->batchCancelButton->isHidden());
    window->startBatchProgress(5, true);
    QVERIFY(window->workbench()->batchRunning());
    QVERIFY(!window->batchProgressBar->isHidden());
    QVERIFY(!window->batchCancelButton->isHidden());
    // A batch that did not end properly leaves its cancel button to the next one.
    window->startBatchProgress(0);
    QVERIFY(!window->batchCancelButton->isHidden());
    // With minimum and maximum both 0 a QProgressBar shows a busy indicator instead of a
    // percentage.
    QCOMPARE(window->batchProgressBar->maximum(), 0);
    window->endBatchProgress();
    QVERIFY(!window->workbench()->batchRunning());
    QVERIFY(window->batchProgressBar->isHidden());
    QVERIFY(window->batchCancelButton->isHidden());

    QSignalSpy progress(window.get(), &VexaWindow::progressChanged);
    window->setProgress(QStringLiteral("Scanning: %p%"), 40);
    // QProgressBar replaces %p by the percentage and keeps the final percent sign, so 40 of 100
    // reads 40%.
    QCOMPARE(window->statusProgressBar->text(), QStringLiteral("Scanning: 40%"));
    QCOMPARE(progress.count(), 1);
}

void TestWindow::everyActionsHookIsSet()
{
    // Every actions object is the window's child; each knows the hooks it declares, so none is listed here.
    auto window = makeWindow();
    const QList<VexaActions *> actions = window->findChildren<VexaActions *>();
    // A new actions object in the window changes this number, which must then be raised here.
    QCOMPARE(actions.size(), 8);
    QStringList unset;
    int hooks = 0;
    for (const VexaActions *a : actions) {
        hooks += a->hookNames().size();
        // Reported as class and hook name, collected over all objects so that one run shows the
        // full list.
        for (const QString &name : a->unsetHooks())
            unset << QStringLiteral("%1::%2").arg(QLatin1String(a->metaObject()->className()), name);
    }
    QVERIFY2(unset.isEmpty(), qPrintable(unset.join(QStringLiteral(", "))));
    // The two the window once left unset, found among them.
    QVERIFY(window->liveActions()->hookNames().contains(QStringLiteral("frameGeometryChanged")));
    QVERIFY(
        window->findChild<VexaModelActions *>()->hookNames().contains(QStringLiteral("setLiveOperatingPointWeights")));
    // Guards against an empty pass: if the objects declared no hooks, none would be unset either.
    QVERIFY(hooks > 60);
}

void TestWindow::everyCallByNameResolves()
{
    // A call by name that names nothing does nothing and says nothing (a guarded one not even a warning): each is
    // found in the sources and its name looked up on what it reaches in this window. The colour wells of the class
    // list exist once the project has a class.
    auto window = makeWindow();
    auto *project = new VexaProject(14, window->workbench());
    QCOMPARE(project->addClass(QStringLiteral("a"), Qt::red), 0);
    // The project with its class goes in and the panels are filled before CallTargets is built
    // below, because that records the window's objects once.
    window->projectActions()->replaceProject(project);
    window->projectActions()->fillFromProject();
    QStringList leftovers;
    // Calls that could not be read into a fixed name land in leftovers. They are matched against
    // the table further down, and one that remains fails the test.
    const QVector<VexaCallByName> calls = vexaCallsByName(QStringLiteral(VEXA_SOURCE_DIR "/src"), &leftovers);
    CallTargets targets(*window, QStringLiteral(VEXA_SOURCE_DIR "/src"));
    QStringList unresolved;
    QSet<QString> names;
    int windowCalls = 0;
    for (const VexaCallByName &call : calls) {
        QString why;
        const QVector<const QMetaObject *> reached = targets.reached(call, &why);
        const QString where =
            QStringLiteral("%1:%2 %3 on %4").arg(call.file).arg(call.line).arg(call.signature, call.receiver);
        if (reached.isEmpty()) {
            unresolved << where + QStringLiteral(" (") + why + QLatin1Char(')');
            continue;
        }
        // With several classes reached, as from a loop over panels, the method has to exist on
        // each one. indexOfMethod() includes inherited methods and returns -1 when there is none.
        for (const QMetaObject *m : reached)
            if (m->indexOfMethod(call.signature.toLatin1().constData()) < 0)
                unresolved << where + QStringLiteral(": no such member of ") + QLatin1String(m->className());
        if (reached.contains(window->metaObject()))
            ++windowCalls;
        // Keeps the bare name: startSession() becomes startSession.
        names.insert(call.signature.left(call.signature.indexOf(QLatin1Char('('))));
    }
    // The calls whose name is chosen at run time from names written elsewhere: each name on what it reaches.
    const struct {
        const char *site;   // file and the text of its line
        const char *object; // object name, or "<window>"
        // May be empty, as for the second sessionWidget entry: its names are checked by the entry
        // before it, but its own line must still be taken off the leftovers.
        QStringList signatures;
    } chosen[] = {
        {"projectui/VexaProjectActions_new.cpp: if (widget && widget->metaObject()->indexOfMethod(panel.slot) >= 0)",
         "recordingWidget",
         {QStringLiteral("setDataDirectory(QString)")}},
        {"projectui/VexaProjectActions_new.cpp: QMetaObject::invokeMethod(widget, panel.method, Q_ARG(QString, dir));",
         "syncWidget",
         {QStringLiteral("setLocalPath(QString)")}},
        {"live/VexaLiveActions_remote.cpp: else if "
         "(panel->metaObject()->indexOfMethod((QByteArray(sessionSlots[which]) "
         "+ \"()\").constData()) >= 0)",
         "sessionWidget",
         {QStringLiteral("startSession()"), QStringLiteral("pauseSession()"), QStringLiteral("resumeSession()")}},
        {"live/VexaLiveActions_remote.cpp: QMetaObject::invokeMethod(panel, sessionSlots[which]);",
         "sessionWidget",
         {}},
        {"app/VexaWindow.cpp: QMetaObject::invokeMethod(this, first);",
         "<window>",
         {QStringLiteral("on_actionFileNewProject_triggered()"), QStringLiteral("on_actionFileOpenProject_triggered()"),
          QStringLiteral("on_createProjectAddImage()")}},
    };
    for (const auto &entry : chosen) {
        const QString site = QString::fromLatin1(entry.site);
        // A leftover reads file:line: text. Joining part 0 with everything from part 2 on drops
        // the line number, so app/VexaWindow.cpp:120: x compares as app/VexaWindow.cpp: x and code
        // may move within its file. Later colons, as in QMetaObject::invokeMethod, are kept.
        const int listed = int(std::count_if(leftovers.begin(), leftovers.end(), [&site](const QString &left) {
            return left.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') +
                       left.section(QLatin1Char(':'), 2).prepend(QString()) ==
                   site;
        }));
        // Exactly one: a line that was reworded or removed leaves a stale entry and fails, and so
        // does a second identical line in the same file.
        QVERIFY2(listed == 1, qPrintable(site));
        // Taken out once accounted for, so what is left after the loop are calls the table does
        // not know.
        leftovers.erase(std::remove_if(leftovers.begin(), leftovers.end(),
                                       [&site](const QString &left) {
                                           return left.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') +
                                                      left.section(QLatin1Char(':'), 2) ==
                                                  site;
                                       }),
                        leftovers.end());
        QObject *target = qstrcmp(entry.object, "<window>") == 0
                              ? static_cast<QObject *>(window.get())
                              : window->workbench()->find<QObject>(QLatin1String(entry.object));
        QVERIFY2(target, entry.object);
        for (const QString &signature : entry.signatures)
            if (target->metaObject()->indexOfMethod(signature.toLatin1().constData()) < 0)
                unresolved << site + QStringLiteral(": ") + signature + QStringLiteral(" not on ") + entry.object;
    }
    // Printed before the comparisons, which would report just the two counts.
    for (const QString &line : unresolved + leftovers)
        qWarning().noquote() << line;
    QCOMPARE(unresolved.size(), 0);
    QCOMPARE(leftovers.size(), 0);
    // Guards against a scan that finds next to nothing and would then pass without having checked
    // the window.
    QVERIFY2(windowCalls > 60, qPrintable(QString::number(windowCalls)));
    QVERIFY(names.contains(QStringLiteral("disconnectAcquisition")));
    project->modified = false;
}

void TestWindow::screenshot()
{
    // Applied before the window is built, so that it is constructed in the dark style.
    applyDarkStyle();
    auto window = makeWindow();
    window->setWindowState(Qt::WindowNoState);
    window->resize(1280, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Exposed means the window is on screen, not that everything is painted; the short wait lets
    // pending layout and paint events run.
    QTest::qWait(50);
    const QImage shot = window->grab().toImage();
    QVERIFY(!shot.isNull());
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(shot.save(folder + QStringLiteral("/main_window.png")));
    // The dark palette reaches the window: a point inside the empty central dock is dark grey, not light.
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 3);
    // Lightness runs from 0 to 255, so below 100 is clearly on the dark side. The point is taken
    // from the picture's own size, which also holds when the screen scales it.
    QVERIFY2(centre.lightness() < 100, qPrintable(centre.name()));
    QVERIFY(window->close());
}

VEXA_PROGRAM_TEST_MAIN(TestWindow)

#include "tst_window.moc"
