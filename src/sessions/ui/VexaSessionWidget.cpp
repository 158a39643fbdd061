/*
 * Runs a session on the live camera: it writes the session's first rows, plots and stores the
 * objects found, keeps the latest frames for annotated cubes and ends the session. startSession
 * builds the plots, then the rows, and waits for the camera's real start; objectFound and addFrame
 * then carry the data until stopSession. Statements that need an answer go through onDatabase,
 * while a running session's objects, log rows and cubes go through the object queue. m_started and
 * m_paused steer the controls and counters; m_sessionType is 0 without plots, 1 for classes, 2 for
 * regression.
 */
#include "sessions/ui/VexaSessionWidget.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcquisition.h"
#include "acquisition/VexaRecorder.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaStreamStat.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "sessions/VexaDatabase.h"
#include "sessions/VexaDatabaseCaller.h"
#include "sessions/VexaObjectQueue.h"
#include "views/VexaColorMap.h"

#include "ui_VexaSessionWidget.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

QColor disabledText()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

QColor disabledWindowText()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

QFont pointFont(int points)
{
    QFont font = QApplication::font();
    font.setPointSize(points);
    return font;
}

// A decision names a class of the project; one that names none is drawn gray.
QColor decisionColour(const QStringList &classNames, const QVector<QColor> &classColors, const QString &decision)
{
    // An unknown name gives index -1, and a list of colours shorter than the list of names can
    // miss an index; both end in gray.
    const int i = classNames.indexOf(decision);
    return i >= 0 && i < classColors.size() ? classColors.at(i) : QColor(Qt::gray);
}

// Below this the bars and boxes shrink to strips and a rect's vertical axis label runs into the next row.
constexpr int minimumAxisRectHeight = 100;

// The plot asks its layout for the room the rects need with their axes (the margins come from the last replot,
// so it follows the class names' rotated labels); a smaller panel then scrolls in its dock instead of squashing
// them.
void fitPlotHeight(QCustomPlot *plot)
{
    plot->replot();
    // An empty layout needs no room, so the minimum falls back to 0 and the panel can shrink
    // between sessions.
    plot->setMinimumHeight(plot->plotLayout()->elementCount() ? plot->plotLayout()->minimumOuterSizeHint().height()
                                                              : 0);
}

std::unique_ptr<QSettings> panelSettings()
{
    // Each use opens the ini file named by the application's iniPath property; changed values are
    // written at the latest when the returned object is destroyed.
    return std::make_unique<QSettings>(qApp->property("iniPath").toString(), QSettings::IniFormat);
}

// The median of a sorted run; of an even count the mean of the middle two, truncated.
int medianOf(const int *sorted, size_t n)
{
    // n must be at least 1. For 2, 5, 8, 9 the middle two are 5 and 8, and 13 / 2 gives 6. The sum
    // is taken in 64 bits so that two large values cannot overflow.
    if (n % 2)
        return sorted[n / 2];
    return int((qint64(sorted[n / 2 - 1]) + sorted[n / 2]) / 2);
}

// The same file under any spelling of its path; a file that is gone is compared by its cleaned absolute path.
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo first(a), second(b);
    // canonicalFilePath is empty for a file that does not exist, so by it alone two different
    // missing files would count as the same.
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

} // namespace

void VexaSessionProjectItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(Qt::UserRole).toBool())
        return;
    // The open project's row, flagged by updateRecentProjects, is marked in cyan: its text
    // normally, its background while selected. The base call comes first because it fills the
    // option from the index.
    const bool selected = option->state & QStyle::State_Selected;
    option->palette.setBrush(QPalette::All, selected ? QPalette::Highlight : QPalette::Text, QBrush(Qt::cyan));
}

VexaSessionWidget::VexaSessionWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::VexaSessionWidget), m_statistics(new VexaStreamStat)
{
    ui->setupUi(this);
    ui->projectTree->setItemDelegate(new VexaSessionProjectItemDelegate(ui->projectTree));

    m_objectQueue = new VexaObjectQueue(this);
    connect(m_objectQueue, &VexaObjectQueue::displayError, this, &VexaSessionWidget::displayError);
    connect(m_objectQueue, &VexaObjectQueue::displayMessage, this, &VexaSessionWidget::displayMessage);
    connect(ui->sessionNameEdit, &QLineEdit::textChanged, this, &VexaSessionWidget::updateControls);
    connect(ui->projectTree, &QTreeWidget::itemSelectionChanged, this, &VexaSessionWidget::updateControls);
    connect(ui->pauseButton, &QPushButton::clicked, this, &VexaSessionWidget::pauseSession);
    connect(ui->startButton, &QPushButton::clicked, this, &VexaSessionWidget::startSession);
    connect(ui->saveButton, &QPushButton::clicked, this, &VexaSessionWidget::saveAnnotatedCube);
    connect(ui->regressionDisplayRegressionOutput, &QRadioButton::toggled, this,
            &VexaSessionWidget::regressionDisplayChanged);
    connect(ui->regressionDisplaySegmentationOutput, &QRadioButton::toggled, this,
            &VexaSessionWidget::regressionDisplayChanged);
    connect(ui->classPlot, &QCustomPlot::mouseMove, this, &VexaSessionWidget::plotHover);
    connect(ui->darkReferenceButton, &QPushButton::clicked, this, &VexaSessionWidget::captureDarkReference);
    connect(ui->whiteReferenceButton, &QPushButton::clicked, this, &VexaSessionWidget::captureWhiteReference);
    // Both buttons start the same live view; only the dark reference's one also asks for a closed
    // shutter.
    connect(ui->darkReferenceLiveButton, &QPushButton::clicked, this, [this]() { toggleLiveView(true); });
    connect(ui->whiteReferenceLiveButton, &QPushButton::clicked, this, [this]() { toggleLiveView(false); });
    connect(ui->projectTree, &QTreeWidget::itemDoubleClicked, this, &VexaSessionWidget::loadSelectedProject);
    // The button names no row, so loadSelectedProject takes the selected one.
    connect(ui->loadButton, &QPushButton::clicked, this, [this]() { loadSelectedProject(nullptr, -1); });

    // An empty value must keep its line: the rows of the grid would otherwise close up before the first session.
    for (QLabel *label : ui->sessionTab->findChildren<QLabel *>())
        if (label != ui->logoLabel)
            label->setMinimumHeight(label->fontMetrics().height());
    // A new QCustomPlot comes with an axis rect of its own. It is removed because
    // ensureTitledAxisRect counts the layout's rows from an empty grid.
    ui->classPlot->plotLayout()->clear();
    stylePlot(ui->classPlot);

    auto settings = panelSettings();
    // A missing setting gives the built-in logo; one that is present but empty means no logo at
    // all.
    const QString logo = settings->value(QStringLiteral("logo"), QStringLiteral(":/VantelorLogo.png")).toString();
    if (!logo.isEmpty()) {
        m_logo = QImage(logo);
        fitLogo();
    }
    updateRegressionControls(false, false);
    ui->regressionLine->hide();
    ui->regressionMeanLabel->hide();
    ui->regressionStdevLabel->hide();
    updateControls();
    updateRecentProjects();
}

VexaSessionWidget::~VexaSessionWidget() = default;

bool VexaSessionWidget::isDatabaseUsable() const
{
    return m_database && m_database->isSignedIn();
}

int VexaSessionWidget::framesProcessed() const
{
    // Closed intervals plus the running one: 120 frames before a pause and 30 since the resume
    // give 150.
    return m_framesBefore + runFrames();
}

int VexaSessionWidget::runFrames() const
{
    // The camera's own counter starts again at 0 with every run of its loop: a Pause and Play, a recording's stop
    // or a command's stop and start would lose the frames before it.
    return !m_paused && m_acquisition ? int(m_acquisition->framesEver - m_framesAtRunStart) : 0;
}

qint64 VexaSessionWidget::runningTimeMs() const
{
    // m_elapsed holds the closed intervals; the running one is measured from its start, so the
    // time stands still during a pause.
    return m_elapsed + (!m_paused && m_runStart.isValid() ? m_runStart.msecsTo(QDateTime::currentDateTime()) : 0);
}

QString VexaSessionWidget::runningTimeText(qint64 ms)
{
    // 3723045 ms become 01:02:03.045. The hours are not wrapped into days: from 100 hours on the
    // field simply gets wider.
    const qint64 hours = ms / 3600000;
    const int minutes = int(ms / 60000 % 60);
    const int seconds = int(ms / 1000 % 60);
    const int millis = int(ms % 1000);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

std::vector<int> VexaSessionWidget::sizeBox(const QVector<int> &sizes)
{
    // sizes must not be empty. The result is in the order the box plot takes it: minimum, lower
    // quartile, median, upper quartile, maximum. Sizes 1 to 7 give 1, 2, 4, 5, 7, where the lower
    // quartile is the truncated mean of 2 and 3.
    std::vector<int> sorted(sizes.begin(), sizes.end());
    std::sort(sorted.begin(), sorted.end());
    const int minimum = sorted.front();
    const int maximum = sorted.back();
    const int median = medianOf(sorted.data(), sorted.size());
    // The quartiles are the medians of the values strictly between the ends and the median.
    auto quartile = [&](int low, int high, int fallback) {
        // upper_bound skips all values equal to low, and the second search begins there, so last
        // never lies before first. For 5, 5, 5, 9 the median is 5 and nothing lies strictly
        // between the ends and it: the quartiles fall back to 5 and 9.
        const auto first = std::upper_bound(sorted.begin(), sorted.end(), low);
        const auto last = std::lower_bound(first, sorted.end(), high);
        return first < last ? medianOf(&*first, size_t(last - first)) : fallback;
    };
    return {minimum, quartile(minimum, median, minimum), median, quartile(median, maximum, maximum), maximum};
}

QVector<QRgb> VexaSessionWidget::colorTableFromStops(const QGradientStops &stops, int foregroundAlpha,
                                                     int backgroundAlpha)
{
    VexaColorMap map;
    map.setStops(stops);
    // The gradient takes the values 1 to 255; index 0 is kept out of it for the background.
    map.addRange(1, 255);
    map.renderRange(1, 255);
    QVector<QRgb> table;
    map.colorTable(table, 1, 255);
    // Brought to 256 entries whatever the map returned. The loop gives the foreground's alpha to
    // every entry, so entry 0 has to be set after it.
    table.resize(256);
    for (QRgb &entry : table)
        entry = qRgba(qRed(entry), qGreen(entry), qBlue(entry), foregroundAlpha);
    table[0] = qRgba(0, 0, 0, backgroundAlpha);
    return table;
}

// False for a null segmenter, so code that got true from here or from thresholdsApply may use the
// segmenter without a test of its own.
bool VexaSessionWidget::hasRegressionThresholds(const VexaSegmenter *segmenter)
{
    return segmenter && segmenter->objDecType == 2 && segmenter->rule1.kind == VexaSegmenterRule::RegressionOutput;
}

QGradientStops VexaSessionWidget::thresholdStops(const VexaSegmenter &segmenter, double rangeMin, double rangeMax,
                                                 const QStringList &classNames, const QVector<QColor> &classColors)
{
    // The step between two decisions is one unit in the last place wide, so the table shows a hard edge.
    constexpr double epsilon = 2.220446049250313e-16;
    const double span = rangeMax - rangeMin;
    // A gradient drops stops outside 0..1, which a threshold outside the range would give.
    auto place = [&](double threshold, double offset) {
        // On a range of 0 to 10 a threshold of 4 lies at 0.4; an empty range puts every threshold
        // at 0. The clamp comes after the offset, so a threshold at the upper end stays at 1.
        const double p = span > 0 ? (threshold - rangeMin) / span : 0.0;
        return std::clamp(p + offset, 0.0, 1.0);
    };
    auto colour = [&](const QString &name) { return decisionColour(classNames, classColors, name); };
    const VexaSegmenterRule &rule1 = segmenter.rule1, &rule2 = segmenter.rule2;
    const QColor c0 = colour(segmenter.ruleDefDecName), c1 = colour(rule1.decisionName);
    const double t1 = rule1.realThreshold;
    QGradientStops stops{{0.0, c0}, {place(t1, 0), c0}, {place(t1, epsilon), c1}};
    // The second rule gets its own colour only when it is enabled, works on the regression output
    // and lies above the first. With thresholds 4 and 7 on 0 to 10, the default's colour runs to
    // 0.4, the first rule's to 0.7 and the second rule's to 1.
    if (rule2.enabled && rule2.kind == VexaSegmenterRule::RegressionOutput &&
        rule2.realThreshold > rule1.realThreshold) {
        const QColor c2 = colour(rule2.decisionName);
        const double t2 = rule2.realThreshold;
        stops << QGradientStop(place(t2, 0), c1) << QGradientStop(place(t2, epsilon), c2) << QGradientStop(1.0, c2);
    } else {
        stops << QGradientStop(place(t1, epsilon), c1) << QGradientStop(1.0, c1);
    }
    return stops;
}

QString VexaSessionWidget::thresholdDecision(const VexaSegmenter &segmenter, double value)
{
    const VexaSegmenterRule &rule1 = segmenter.rule1, &rule2 = segmenter.rule2;
    QString decision = segmenter.ruleDefDecName;
    // The comparison is strict, so a value equal to the threshold keeps the lower decision. With
    // rules at 4 and 7, the value 4 gives the default, 5 the first rule's decision and 8 the
    // second's.
    if (value > double(rule1.realThreshold))
        decision = rule1.decisionName;
    if (rule2.enabled && value > double(rule2.realThreshold))
        decision = rule2.kind == VexaSegmenterRule::RegressionOutput && rule1.realThreshold < rule2.realThreshold
                       ? rule2.decisionName
                       : rule1.decisionName;
    return decision;
}

bool VexaSessionWidget::thresholdsApply() const
{
    return m_project && hasRegressionThresholds(m_project->segmenter);
}

// ---- binding

void VexaSessionWidget::setAcquisition(VexaAcquisition *acquisition)
{
    // The frames the running interval had on the camera bound so far stay the session's.
    if (m_started) {
        // Has to run before m_acquisition changes, since runFrames reads the counter of the camera
        // bound until now. During a pause it adds 0, because pauseSession already took the
        // interval's frames.
        m_framesBefore += runFrames();
        m_framesAtRunStart = acquisition ? acquisition->framesEver : 0;
    }
    m_acquisition = acquisition;
    if (acquisition) {
        // Reset first, so that a camera whose plugin lacks either function does not keep the
        // previous camera's type and layout, which the band preview and the cube recorder use.
        m_frameType = 0;
        m_frameLayout = 0;
        if (acquisition->pluginApi && acquisition->pluginApi->GetFrameDataTypeFn() &&
            acquisition->pluginApi->GetFrameDataLayoutFn()) {
            m_frameType = acquisition->pluginApi->GetFrameDataTypeFn()(acquisition->pluginHandle, 0);
            m_frameLayout = acquisition->pluginApi->GetFrameDataLayoutFn()(acquisition->pluginHandle, 0);
        }
        QString dark = QStringLiteral("<p>To capture the dark reference:</p><ol>");
        // Only a camera without a shutter needs the lens cap to get a dark image.
        if (!acquisition->isShutterAvailable())
            dark += QStringLiteral("  <li>Put the lens cap on</li>");
        dark += QStringLiteral("  <li>Press the capture button</li></ol>");
        ui->darkReferenceLabel->setText(dark);
        ui->whiteReferenceLabel->setText(QStringLiteral(
            "<p>To capture the white reference:</p><ol>  <li>Place the white reference</li>  <li>Press the capture "
            "button</li></ol>"));
    } else {
        ui->darkReferenceLabel->clear();
        ui->whiteReferenceLabel->clear();
    }
    updateControls();
    updateReferenceStatus(false);
}

void VexaSessionWidget::setDatabase(VexaDatabase *database)
{
    m_database = database;
    // The queue changes with the panel in one call: after setDatabase(nullptr) both have been told
    // to let go, and the owner can destroy the object.
    m_objectQueue->setDatabase(database);
    updateControls();
}

void VexaSessionWidget::setRecCorWidget(QObject *recCor)
{
    if (m_recCor) {
        // The recording panel is known here only as a QObject, so signals and slots are matched by
        // name at run time; renaming one breaks the link without a compile error. The old panel is
        // cut off first, so that setting the same one again does not report each reference twice.
        disconnect(m_recCor, SIGNAL(darkReferenceRecorded()), this, SLOT(darkReferenceRecorded()));
        disconnect(m_recCor, SIGNAL(whiteReferenceRecorded()), this, SLOT(whiteReferenceRecorded()));
    }
    m_recCor = recCor;
    if (recCor) {
        connect(recCor, SIGNAL(darkReferenceRecorded()), this, SLOT(darkReferenceRecorded()));
        connect(recCor, SIGNAL(whiteReferenceRecorded()), this, SLOT(whiteReferenceRecorded()));
    }
}

void VexaSessionWidget::setRegressionWidget(QObject *regression)
{
    m_regression = regression;
}

void VexaSessionWidget::setProject(VexaProject *project, QString path)
{
    if (project == m_project && path == m_projectPath)
        return;
    m_project = project;
    if (project) {
        m_projectPath = path;
        // The mean and deviation follow from whether the project has a trained model; the choice
        // between the two displays stays hidden until a session starts.
        const bool trained = project->regressor && project->regressor->isTrained();
        updateRegressionControls(trained, true);
    } else {
        m_projectPath.clear();
        clearGraphsAndData();
    }
    ui->classPlot->replot();
    updateControls();
    updateRecentProjects();
}

void VexaSessionWidget::setProjectPath(QString path)
{
    m_projectPath = path;
    // The list is built again because its mark for the open project depends on this path.
    updateRecentProjects();
}

// ---- controls

void VexaSessionWidget::updateControls()
{
    const bool camera = m_acquisition != nullptr;
    ui->sessionNameEdit->setEnabled(!m_started);
    ui->pauseButton->setEnabled(m_started);
    ui->pauseButton->setText(m_paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // Annotations are made on the lines held in the ring, and resuming clears both, so a cube can
    // be saved only during the pause.
    ui->saveButton->setEnabled(m_paused && !m_annotations.isEmpty());
    // Without a usable database nothing is stored and a session needs no name. With one the name
    // is required, and startSession checks it again.
    ui->startButton->setEnabled(camera && (!isDatabaseUsable() || !ui->sessionNameEdit->text().isEmpty()));
    ui->startButton->setText(m_started ? QStringLiteral("Stop") : QStringLiteral("Start"));
    const QString live = m_liveView ? QStringLiteral("Stop live") : QStringLiteral("View live");
    for (QPushButton *button : {ui->darkReferenceLiveButton, ui->whiteReferenceLiveButton}) {
        button->setEnabled(camera && !m_started);
        button->setText(live);
    }
    // References can be captured outside a session or during its pause, but not while objects are
    // being found.
    for (QPushButton *button : {ui->darkReferenceButton, ui->whiteReferenceButton})
        button->setEnabled(camera && (!m_started || m_paused));
    ui->projectTree->setEnabled(!m_started);
    ui->loadButton->setEnabled(!m_started && !ui->projectTree->selectedItems().isEmpty());
}

// The format must contain %1 for the message. m_databaseError belongs to the latest onDatabase
// call, so this has to come before the next one.
void VexaSessionWidget::reportDatabaseError(const QString &format)
{
    emit displayError(format.arg(m_databaseError));
}

int VexaSessionWidget::onDatabase(const std::function<int(VexaDatabase &)> &statements)
{
    return VexaDatabaseCaller::callIfAny(m_database, statements, &m_databaseError);
}

// ---- the session

void VexaSessionWidget::startSession()
{
    // Start and Stop share one button, so a running session is ended here.
    if (m_started) {
        stopSession();
        return;
    }
    // A master command can reach here without a camera: nothing may start then.
    if (!m_acquisition) {
        emit displayError(QStringLiteral("No camera to start a session with"));
        return;
    }
    const QString name = ui->sessionNameEdit->text();
    // All refusals come before anything is changed: a refused start leaves the plots and the
    // database as they were.
    if (isDatabaseUsable()) {
        bool isFree = false;
        bool refused = true;
        if (name.isEmpty())
            emit displayError(QStringLiteral("No session name given"));
        else if (m_projectPath.isEmpty())
            // The session's row names the project file it ran with, which a project never saved does not have.
            emit displayError(QStringLiteral("The project must be saved before a session is started"));
        else if (!sessionNameChecked(name, &isFree))
            reportDatabaseError(QStringLiteral("Failed to check session: %1"));
        else if (!isFree)
            emit displayError(QStringLiteral("A session with the name \"%1\" already exists").arg(name));
        else
            refused = false;
        if (refused) {
            ui->sessionNameEdit->setFocus(Qt::OtherFocusReason);
            updateControls();
            return;
        }
    }
    // Has to come before the rows are written: it retrains a regression model and fills m_classes
    // and m_variables, from which the rows are made.
    initializeGraphsAndData();
    const bool usable = isDatabaseUsable();
    if (!m_database) {
        // Objects are counted and nothing is stored: every session says so.
        emit displayError(QStringLiteral("No database defined, session results will not be stored"));
    } else if (!usable && !m_noUserWarningShown) {
        m_noUserWarningShown = true;
        emit displayMessage(QStringLiteral(
            "<font color=\"orange\">No user signed in, session results will not be logged a database</font>"));
    }
    if (usable) {
        // The transaction stays open beyond this block. The camera's second start commits it, and
        // a start that fails rolls it back.
        if (onDatabase([](VexaDatabase &db) { return db.beginTransaction(false); }) != 0) {
            reportDatabaseError(QStringLiteral("Failed to start transaction: %1"));
            // m_started is still false, so stopSession only clears the plots and the ring and
            // announces no end.
            stopSession();
            return;
        }
        // The start's rows in one go on the database's thread; the ids come back with the answer.
        const bool regression = isRegressionSession();
        const QString type = regression ? QStringLiteral("Regression") : QStringLiteral("Classification");
        // The lambda fills in the ids on the database's thread, so it works on shared copies
        // instead of the panel's own maps. failure is moved on before each kind of row and so
        // names the step that went wrong.
        auto classes = std::make_shared<QMap<int, VexaSessionClass>>(m_classes);
        auto variables = std::make_shared<QMap<int, VexaSessionVariable>>(m_variables);
        auto failure = std::make_shared<QString>(QStringLiteral("Failed to start session: %1"));
        const QString project = m_projectPath;
        if (onDatabase([=](VexaDatabase &db) {
                if (db.startSession(name, project, type) != 0)
                    return -1;
                *failure = QStringLiteral("Failed to insert class: %1");
                for (VexaSessionClass &c : *classes)
                    if (db.addClass(c.index, c.name, c.colour, &c.databaseId) != 0)
                        return -1;
                *failure = QStringLiteral("Failed to insert regression variable: %1");
                if (regression)
                    for (VexaSessionVariable &v : *variables)
                        if (db.addVariable(v.index, v.name, &v.databaseId) != 0)
                            return -1;
                return 0;
            }) != 0) {
            // Reported before the rollback, whose own call may replace the message.
            reportDatabaseError(*failure);
            if (onDatabase([](VexaDatabase &db) { return db.rollbackTransaction(); }) != 0)
                reportDatabaseError(QStringLiteral("Failed to rollback transaction: %1"));
            stopSession();
            return;
        }
        // The ids the database assigned go back into the panel's maps, where objectFound takes
        // them for every object it queues.
        for (auto it = classes->cbegin(); it != classes->cend(); ++it)
            m_classes[it.key()].databaseId = it->databaseId;
        for (auto it = variables->cbegin(); it != variables->cend(); ++it)
            m_variables[it.key()].databaseId = it->databaseId;
    }
    setStartAxes();

    // The session counts as started before sessionStarted is sent, because addFrame and
    // objectFound ignore what arrives while m_started is false.
    m_started = true;
    m_paused = false;
    m_runStart = QDateTime::currentDateTime();
    m_elapsed = 0;
    m_framesBefore = 0;
    // framesEver goes on counting across camera restarts, so the session's frames are the
    // difference to this value.
    m_framesAtRunStart = m_acquisition->framesEver;
    m_objectsDetected = 0;
    updateStats();
    resetRing();
    m_cubesSaved = 0;

    VexaAcquisition *camera = m_acquisition;
    // The connections are kept so that stopSession can cut exactly these.
    m_acquisitionConnections << connect(camera,
                                        qOverload<int, int, int, int, int, int, int, QVector<float>>(
                                            &VexaAcquisition::objectFound),
                                        this, &VexaSessionWidget::objectFound)
                             << connect(camera, &VexaAcquisition::frameAvailable, this, &VexaSessionWidget::addFrame);
    updateControls();
    ui->tabWidget->setCurrentIndex(0);

    // The window starts the acquisition once to prepare it and stops it at once; only its second start is the
    // real one, and that start commits the session's rows just before the first live frame.
    bool firstCall = true;
    bool confirmed = false;
    // The QPointer turns null if the database is deleted while the handlers of sessionStarted run,
    // and neither commit nor rollback is then tried.
    QPointer<VexaDatabase> database = m_database;
    // The lambda refers to local variables, so the connection must be cut before this method
    // returns. It also relies on the handlers of sessionStarted starting the camera before the
    // emit comes back.
    const QMetaObject::Connection confirmation =
        connect(camera, &VexaAcquisition::acquisitionStarted, this, [&, usable]() {
            if (firstCall) {
                firstCall = false;
                return;
            }
            // The server keeps nothing of a start whose commit failed: objects would each fail their session.
            if (usable && database && onDatabase([](VexaDatabase &db) { return db.commitTransaction(); }) != 0) {
                reportDatabaseError(QStringLiteral("Failed to commit transaction: %1"));
                return;
            }
            confirmed = true;
        });
    emit sessionStarted();
    disconnect(confirmation);
    // confirmed stays false when the second start never came or the commit failed. The rows are
    // then rolled back before stopSession takes the started state back.
    if (!confirmed) {
        emit displayError(QStringLiteral("Failed to start session"));
        if (usable && database && onDatabase([](VexaDatabase &db) { return db.rollbackTransaction(); }) != 0)
            reportDatabaseError(QStringLiteral("Failed to rollback transaction: %1"));
        stopSession();
    }
}

bool VexaSessionWidget::sessionNameChecked(const QString &name, bool *isFree)
{
    // The return value says whether the check itself worked, and isFree counts only then. The flag
    // is shared with the lambda, so it exists for as long as the lambda can write to it.
    auto free = std::make_shared<bool>(false);
    const int rc = onDatabase([name, free](VexaDatabase &db) { return db.sessionExists(name, free.get()); });
    *isFree = *free;
    return rc == 0;
}

void VexaSessionWidget::logSessionEvent(const QString &message)
{
    if (!isDatabaseUsable())
        return;
    // A running session's rows go through its store, which a silent server holds instead of the window.
    if (m_database->sessionId() != -1) {
        m_objectQueue->log(message);
        return;
    }
    // Nothing waits for the row; its failure is said when the answer comes.
    const QPointer<VexaSessionWidget> self(this);
    // The answer can arrive after the panel is gone, so the callback tests self before it emits.
    VexaDatabaseCaller::post(
        m_database, [message](VexaDatabase &db) { return db.log(message); }, this,
        [self](int rc, const QString &error) {
            if (rc != 0 && self)
                emit self->displayError(QStringLiteral("Failed to log: %1").arg(error));
        });
}

void VexaSessionWidget::resetRing()
{
    if (!m_acquisition) {
        m_ring.clear();
        m_frameSize = m_ringLines = m_writeOffset = 0;
        return;
    }
    // The geometry is taken from the camera at this moment and holds until the next reset. 500
    // lines of 2000 bytes make a ring of 1000000 bytes.
    m_frameSize = m_acquisition->frameSize;
    m_ringLines = m_acquisition->liveLines;
    // Allocated once per geometry: a resume with the same frames only clears it.
    m_ring.assign(size_t(std::max<qint64>(0, m_frameSize * m_ringLines)), 0);
    m_writeOffset = 0;
}

void VexaSessionWidget::addFrame()
{
    if (!m_started || !m_acquisition || m_ring.empty())
        return;
    // A frame of another size (a new region of interest) never reaches past the ring; the next resume re-sizes.
    if (m_acquisition->frameSize != m_frameSize || m_acquisition->frameBuffer.size() < size_t(m_frameSize))
        return;
    // The offset moves by whole frames only, so each frame fills one slot and the copy ends within
    // the ring.
    std::memcpy(m_ring.data() + m_writeOffset, m_acquisition->frameBuffer.data(), size_t(m_frameSize));
    m_writeOffset += m_frameSize;
    // The first frame after a reset goes to slot 0. In a ring of 500 lines the 501st overwrites
    // it, so line n is found in slot n % 500. previewBandImage and saveAnnotatedCube rely on this.
    if (m_writeOffset >= qint64(m_ring.size()))
        m_writeOffset = 0;
}

void VexaSessionWidget::objectFound(int, int classIndex, int size, int x, int y, int width, int height,
                                    QVector<float> regressionValues)
{
    if (!m_started)
        return;
    // Counted up before use, so the first object of a session is stored with index 1. The count
    // goes on whether or not a database takes the objects.
    ++m_objectsDetected;
    // The map is keyed by the position in the project's class names, which is one above
    // classIndex: classIndex 0 belongs to key 1.
    VexaSessionClass &entry = m_classes[classIndex + 1];
    if (isDatabaseUsable()) {
        VexaQueuedObject object;
        object.index = m_objectsDetected;
        object.classId = entry.databaseId;
        object.size = size;
        object.x = x;
        object.y = y;
        object.width = width;
        object.height = height;
        if (isRegressionSession())
            for (int i = 0; i < regressionValues.size(); ++i) {
                const VexaSessionVariable &variable = m_variables[i];
                const int at = variable.index;
                // A value is looked up by the variable's own index; an index outside the values
                // delivered is left out instead of being read past the end.
                if (at >= 0 && at < regressionValues.size())
                    object.values.emplace_back(variable.databaseId, regressionValues.at(at));
            }
        m_objectQueue->store(std::move(object));
    }
    if (isRegressionSession()) {
        // The displayed variable; none before a retraining chose one.
        const int d = regressionVariable ? regressionVariable() : -1;
        if (d >= 0 && d < regressionValues.size()) {
            const double v = regressionValues.at(d);
            if (m_valueText) {
                m_valueText->setText(QString::number(v, 'f', 2));
                m_valueText->setTextColor(valueColour(v));
            }
            // Every value of the displayed variable enters the mean and deviation, also one
            // outside the histogram's range.
            m_statistics->add(float(v));
            m_regressionMean = m_statistics->mean();
            m_regressionDeviation = m_statistics->standardDeviation();
            if (v >= m_rangeMin && v <= m_rangeMax && m_binSize > 0) {
                VexaSessionVariable &shown = m_variables[d];
                // On a range from 0 with bins 0.5 wide, 3.7 gives 7.4 and so bin 7. The bounds are
                // tested again before the bar is touched.
                const int b = int(std::floor((v - m_rangeMin) / m_binSize));
                if (shown.histogram && b >= 0 && b < m_binCount) {
                    // The bars were added in ascending order, one for each bin, so position b in
                    // the data is bin b.
                    auto bar = shown.histogram->data()->begin() + b;
                    bar->value += 1;
                }
            }
        }
    }
    // Only the data changes here; updateStats rescales the axes and draws, so a burst of objects
    // does not cost a replot for each.
    if (entry.bars) {
        ++entry.count;
        // The first object creates the class's single bar, later ones change its value in place.
        if (entry.count == 1)
            entry.bars->addData(entry.position, 1);
        else
            entry.bars->data()->begin()->value = entry.count;
    }
    if (entry.box) {
        entry.sizes.append(size);
        // Fewer than three sizes draw no box. From the third on the class's single box is replaced
        // with one computed from all sizes so far.
        if (entry.sizes.size() >= 3) {
            const std::vector<int> box = sizeBox(entry.sizes);
            entry.box->data()->clear();
            entry.box->addData(entry.position, box[0], box[1], box[2], box[3], box[4]);
        }
    }
}

void VexaSessionWidget::pauseSession()
{
    if (m_paused) {
        resumeSession();
        return;
    }
    if (!m_acquisition) {
        emit displayError(QStringLiteral("No camera to pause a session of"));
        return;
    }
    logSessionEvent(QStringLiteral("session paused"));
    // Must come before m_paused is set: runFrames gives 0 during a pause, and the frames of the
    // interval just ended would be lost.
    m_framesBefore += runFrames();
    m_paused = true;
    // Closes the interval's time in the same way; from here on runningTimeMs returns m_elapsed
    // alone.
    m_elapsed += m_runStart.isValid() ? m_runStart.msecsTo(QDateTime::currentDateTime()) : 0;
    updateStats();
    emit sessionPaused();
    updateControls();
}

void VexaSessionWidget::resumeSession()
{
    logSessionEvent(QStringLiteral("session resumed"));
    m_paused = false;
    // A new interval begins: time and frames are measured from here and added to what pauseSession
    // has summed up.
    m_runStart = QDateTime::currentDateTime();
    m_framesAtRunStart = m_acquisition ? m_acquisition->framesEver : 0;
    if (m_started)
        resetRing();
    // The annotated regions name lines of the ring that was just cleared, so they cannot outlive
    // the pause.
    m_annotations.clear();
    updateControls();
    ui->tabWidget->setCurrentIndex(0);
    emit sessionResumed();
}

void VexaSessionWidget::stopSession()
{
    if (m_started) {
        // Objects held while the database was away get a last chance before the session row is closed, both on
        // the store's thread: the window goes on at once.
        if (isDatabaseUsable() && m_database->sessionId() != -1) {
            // The frame count has to be read before m_paused is reset below. For a paused session
            // runFrames would otherwise add the last interval, which m_framesBefore already
            // contains.
            m_objectQueue->endSession(framesProcessed());
        } else {
            m_objectQueue->finish();
        }
        // Both flags are cleared before the signal, so its handlers and updateControls already
        // find the session stopped.
        m_started = false;
        m_paused = false;
        m_annotations.clear();
        emit sessionStopped();
        updateControls();
        for (const QMetaObject::Connection &c : m_acquisitionConnections)
            disconnect(c);
        m_acquisitionConnections.clear();
        for (QLabel *label : {ui->timeRunningValue, ui->framesProcessedValue, ui->objectsDetectedValue,
                              ui->regressionMeanValue, ui->regressionStdevValue})
            label->clear();
    }
    // Outside the test for m_started, so a start that failed early also gets its plots removed.
    clearGraphsAndData();
    m_ring.clear();
    // clear alone keeps the memory, and the ring can be large; shrink_to_fit asks to give it back.
    m_ring.shrink_to_fit();
    m_writeOffset = 0;
}

// ---- plots

void VexaSessionWidget::stylePlot(QCustomPlot *plot)
{
    plot->setBackground(QApplication::palette().brush(QPalette::Current, QPalette::Base));
    plot->setFont(pointFont(8));
    plot->replot();
}

void VexaSessionWidget::styleAxis(QCPAxis *axis)
{
    axis->setBasePen(QPen(disabledText()));
    axis->setTickLabelFont(pointFont(8));
    axis->setLabelFont(pointFont(8));
    axis->setTickLabelColor(disabledWindowText());
    axis->setLabelColor(disabledWindowText());
    axis->setTickPen(QPen(disabledWindowText()));
}

void VexaSessionWidget::styleAxisRect(QCPAxisRect *rect)
{
    // All four axes get the muted base line, but only the bottom and left ones carry the full
    // label style.
    for (QCPAxis *axis : rect->axes())
        axis->setBasePen(QPen(disabledText()));
    styleAxis(rect->axis(QCPAxis::atBottom));
    styleAxis(rect->axis(QCPAxis::atLeft));
}

QCPAxisRect *VexaSessionWidget::ensureTitledAxisRect(QCustomPlot *plot, int n, const QString &title)
{
    // Section n takes two rows of the grid, its title in row 2n and its rect in row 2n + 1:
    // section 1 uses rows 2 and 3. A title or rect already there is reused, otherwise a row is
    // inserted for it, so the rows before the section must exist.
    QCPLayoutGrid *layout = plot->plotLayout();
    auto *text = layout->rowCount() > 2 * n ? qobject_cast<QCPTextElement *>(layout->element(2 * n, 0)) : nullptr;
    if (!text) {
        text = new QCPTextElement(plot);
        text->setFont(pointFont(8));
        text->setTextColor(disabledWindowText());
        layout->insertRow(2 * n);
        layout->addElement(2 * n, 0, text);
    }
    text->setText(title);
    if (layout->rowCount() > 2 * n + 1)
        if (auto *rect = qobject_cast<QCPAxisRect *>(layout->element(2 * n + 1, 0))) {
            plot->replot();
            return rect;
        }
    auto *rect = new QCPAxisRect(plot, true);
    // fitPlotHeight adds up these minimum heights when it asks the layout for its size.
    rect->setMinimumSize(0, minimumAxisRectHeight);
    styleAxisRect(rect);
    layout->insertRow(2 * n + 1);
    layout->addElement(2 * n + 1, 0, rect);
    plot->replot();
    return rect;
}

void VexaSessionWidget::initializeGraphsAndData()
{
    // Plots of an earlier session are still there when the type is not 0; they are removed first,
    // together with the maps and tables filled for them.
    if (m_sessionType != 0)
        clearGraphsAndData();
    QCustomPlot *plot = ui->classPlot;
    // Painting is off while the layout is only half built, and on again before the final fit.
    plot->setUpdatesEnabled(false);
    VexaProject *project = m_project;
    const bool regression = project && project->regressor && project->regressor->isTrained();
    m_sessionType = regression ? 2 : 1;
    if (!regression) {
        updateRegressionControls(false, false);
        m_countRect = ensureTitledAxisRect(plot, 0, QStringLiteral("Object classes"));
        m_sizeRect = ensureTitledAxisRect(plot, 1, QStringLiteral("Object size distribution"));
        // One margin group for both rects gives them the same left and right edges, so a class
        // stands at the same place in both plots.
        auto *margins = new QCPMarginGroup(plot);
        m_countRect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
        m_sizeRect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    } else {
        auto settings = panelSettings();
        // Retraining comes first, since the variable's name, the value range and the colours below
        // are all read after it.
        if (retrainRegression)
            retrainRegression();
        emit displayMessage(QStringLiteral("Regression model retrained"));
        updateRegressionControls(true, false);
        // Fetched after the retraining and tested for null wherever it is used from here on.
        VexaRegressor *regressor = project->regressor;
        const int shown = regressionVariable ? regressionVariable() : -1;
        m_valueTitle = new QCPTextElement(
            plot, QStringLiteral("%1 = ").arg(regressor ? regressor->regVarName(shown) : QString()), pointFont(48));
        m_valueText = new QCPTextElement(plot, QStringLiteral("-"), pointFont(48));
        for (QCPTextElement *t : {m_valueTitle, m_valueText})
            t->setTextColor(disabledWindowText());
        m_valueTitle->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
        m_valueText->setTextFlags(Qt::AlignCenter);
        auto *valueGrid = new QCPLayoutGrid;
        plot->plotLayout()->insertRow(0);
        plot->plotLayout()->addElement(0, 0, valueGrid);
        valueGrid->addElement(0, 0, m_valueTitle);
        valueGrid->addElement(0, 1, m_valueText);

        // Without the hook the range is 0 to 1.
        const std::pair<double, double> range = regressionRange ? regressionRange() : std::make_pair(0.0, 1.0);
        m_rangeMin = range.first;
        m_rangeMax = range.second;
        // A missing size reads as -1, which counts as not set. Both values are written back, so
        // the keys appear in the ini file for editing.
        m_binCount = settings->value(QStringLiteral("session/histogramBinCount"), 20).toInt();
        m_binSize = settings->value(QStringLiteral("session/histogramBinSize"), -1).toInt();
        settings->setValue(QStringLiteral("session/histogramBinCount"), m_binCount);
        settings->setValue(QStringLiteral("session/histogramBinSize"), double(m_binSize));
        if (m_binCount > 0 && m_binSize > 0) {
            emit displayMessage(QStringLiteral("Both histogram bin count and size are defined, using count only"));
            m_binSize = -1;
        }
        const double span = m_rangeMax - m_rangeMin;
        // An empty range or no bins give no histogram rather than a division by zero.
        if (span <= 0) {
            m_binCount = 0;
            m_binSize = 0;
        } else if (m_binSize > 0) {
            // On a span of 10, a size of 3 gives 4 bins, the last one reaching past the end of the
            // range.
            m_binCount = int(std::ceil(span / m_binSize));
        } else if (m_binCount > 0) {
            // On a span of 10, the default of 20 bins makes each 0.5 wide.
            m_binSize = span / m_binCount;
        } else {
            m_binCount = 0;
            m_binSize = 0;
        }
        m_regressionStops = regressionStops ? regressionStops() : QGradientStops();
        m_regressionTable = colorTableFromStops(m_regressionStops, project->foregroundAlpha, project->backgroundAlpha);
        // Emptied first, because the threshold colours are made only when the project's rules
        // apply. The tables are computed once here, so switching the display later only swaps
        // them.
        m_thresholdStops.clear();
        m_thresholdTable.clear();
        if (thresholdsApply()) {
            m_thresholdStops =
                thresholdStops(*project->segmenter, m_rangeMin, m_rangeMax, project->classNames, project->classColors);
            m_thresholdTable =
                colorTableFromStops(m_thresholdStops, project->foregroundAlpha, project->backgroundAlpha);
        }

        m_colorScale = new QCPColorScale(plot);
        m_colorScale->setType(QCPAxis::atBottom);
        m_colorScale->setDataRange(QCPRange(m_rangeMin, m_rangeMax));
        styleAxis(m_colorScale->axis());
        // The value display has row 0 and the colour scale gets row 1, which leaves rows 2 and 3
        // to the histogram as section 1.
        plot->plotLayout()->insertRow(1);
        plot->plotLayout()->addElement(1, 0, m_colorScale);
        m_histogramRect = ensureTitledAxisRect(plot, 1, QStringLiteral("Histogram"));
        m_histogramRect->axis(QCPAxis::atBottom)->setRange(m_rangeMin, m_rangeMax);
        m_histogramRect->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("frequency"));
        const int variables = regressor ? regressor->regVarList.size() : 0;
        // Every variable gets bars on the same two axes. They all start at 0 and objectFound
        // raises only those of the displayed variable, so the others stay invisible.
        for (int i = 0; i < variables; ++i) {
            VexaSessionVariable &variable = m_variables[i];
            variable.index = i;
            variable.name = regressor->regVarName(i);
            auto *bars = new QCPBars(m_histogramRect->axis(QCPAxis::atBottom), m_histogramRect->axis(QCPAxis::atLeft));
            bars->setAntialiased(false);
            bars->setName(variable.name);
            bars->setPen(Qt::NoPen);
            // A tenth of the bin's width stays free as the gap between two bars.
            bars->setWidth(0.9 * m_binSize);
            // The gradient spans the rect in pixels, not in values. It has to be made again
            // whenever the rect moves or changes size, as resizeEvent and regressionDisplayChanged
            // do.
            variable.gradient = QLinearGradient(m_histogramRect->bottomLeft(), m_histogramRect->bottomRight());
            bars->setBrush(QBrush(variable.gradient));
            // A bar stands at the middle of its bin: from 0 with bins 0.5 wide, the first is at
            // 0.25 and the second at 0.75.
            for (int j = 0; j < m_binCount; ++j)
                bars->addData(m_rangeMin + j * m_binSize + m_binSize / 2, 0);
            variable.histogram = bars;
        }
        // Radio buttons of one group cannot be unchecked, only their sibling checked.
        (thresholdsApply() ? ui->regressionDisplaySegmentationOutput : ui->regressionDisplayRegressionOutput)
            ->setChecked(true);
        auto *margins = new QCPMarginGroup(plot);
        m_colorScale->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
        m_histogramRect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    }

    if (project) {
        for (int i = 0; i < project->classNames.size(); ++i) {
            // A class without an entry in classIncluded counts as not included.
            if (i >= project->classIncluded.size() || !project->classIncluded.at(i))
                continue;
            // The key stays the index in the project's list, so leaving a class out makes a gap in
            // the keys, not in the plot positions.
            VexaSessionClass &entry = m_classes[i];
            entry.index = i;
            entry.name = project->classNames.at(i);
            entry.colour = project->classColors.value(i);
            // A regression session needs the classes only for their database rows, so they get no
            // bars and no boxes.
            if (regression)
                continue;
            // The entry is already in the map, so the positions run from 1 without gaps: with
            // classes 0 and 2 included, class 2 stands at position 2.
            entry.position = m_classes.size();
            entry.bars = new QCPBars(m_countRect->axis(QCPAxis::atBottom), m_countRect->axis(QCPAxis::atLeft));
            entry.bars->setAntialiased(false);
            entry.bars->setName(entry.name);
            entry.bars->setPen(Qt::NoPen);
            entry.bars->setBrush(entry.colour);
            entry.count = 0;
            entry.box = new QCPStatisticalBox(m_sizeRect->axis(QCPAxis::atBottom), m_sizeRect->axis(QCPAxis::atLeft));
            entry.box->setName(entry.name);
            const QPen white(Qt::white);
            entry.box->setPen(white);
            entry.box->setMedianPen(white);
            entry.box->setWhiskerPen(white);
            entry.box->setWhiskerBarPen(white);
            entry.box->setBrush(entry.colour);
            entry.sizes.clear();
        }
    }
    if (!regression) {
        // One ticker serves both rects, so they show the same names at the same positions.
        QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
        for (const VexaSessionClass &entry : qAsConst(m_classes))
            ticker->addTick(entry.position, entry.name);
        for (QCPAxisRect *rect : {m_countRect, m_sizeRect}) {
            QCPAxis *bottom = rect->axis(QCPAxis::atBottom);
            bottom->setTicker(ticker);
            bottom->setTickLabelRotation(-60);
            bottom->setSubTicks(false);
            // Positions run from 1 to the number of classes; 0 and one past the last leave a
            // margin at either end.
            bottom->setRange(0, m_classes.size() + 1);
            rect->axis(QCPAxis::atLeft)->setRange(0, 1);
        }
        m_countRect->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("frequency"));
        m_sizeRect->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("size [px]"));
    }
    plot->setUpdatesEnabled(true);
    // Comes after painting is on again, since it replots, and after the tick labels are set, since
    // their length decides the height needed.
    fitPlotHeight(plot);
}

void VexaSessionWidget::setStartAxes()
{
    if (m_sessionType == 1) {
        for (QCPAxisRect *rect : {m_countRect, m_sizeRect})
            if (rect)
                rect->axis(QCPAxis::atBottom)->setRange(0, m_classes.size() + 1);
    } else if (m_sessionType == 2) {
        if (m_colorScale)
            m_colorScale->setDataRange(QCPRange(m_rangeMin, m_rangeMax));
        if (m_histogramRect)
            m_histogramRect->axis(QCPAxis::atBottom)->setRange(m_rangeMin, m_rangeMax);
        // Postponed to the event loop, so that the colours are laid out with the rect's corners as
        // the replot below leaves them.
        QTimer::singleShot(0, this, [this]() { regressionDisplayChanged(true); });
    }
    ui->classPlot->replot();
}

void VexaSessionWidget::clearGraphsAndData()
{
    QCustomPlot *plot = ui->classPlot;
    // The bars and boxes go before the layout is cleared, because clearing deletes the rects and
    // with them the axes they are drawn on.
    for (VexaSessionClass &entry : m_classes) {
        if (entry.bars)
            plot->removePlottable(entry.bars);
        if (entry.box)
            plot->removePlottable(entry.box);
    }
    for (VexaSessionVariable &variable : m_variables)
        if (variable.histogram)
            plot->removePlottable(variable.histogram);
    plot->plotLayout()->clear();
    // The layout has deleted all these elements, so the pointers must be null before a test such
    // as the one in valueColour or updateStats meets them.
    m_countRect = m_sizeRect = m_histogramRect = nullptr;
    m_valueTitle = m_valueText = nullptr;
    m_colorScale = nullptr;
    fitPlotHeight(plot);
    // Reads m_sessionType, so it has to come before the reset below. After a regression session
    // the mean and deviation rows stay visible while the choice of display is hidden.
    updateRegressionControls(m_sessionType == 2, true);
    m_sessionType = 0;
    m_classes.clear();
    m_variables.clear();
    m_regressionStops.clear();
    m_thresholdStops.clear();
    m_regressionTable.clear();
    m_thresholdTable.clear();
    m_statistics->reset();
    m_regressionMean = m_regressionDeviation = 0.0f;
}

void VexaSessionWidget::updateStats()
{
    if (!m_started)
        return;
    ui->timeRunningValue->setText(runningTimeText(runningTimeMs()));
    ui->framesProcessedValue->setText(QStringLiteral("%1 frames").arg(framesProcessed()));
    ui->objectsDetectedValue->setText(QStringLiteral("%1 objects").arg(m_objectsDetected));
    // Fits the left axis to its data, then corrects it: the frequency plots start at 0, the size
    // plot keeps its lower end unless that is negative, and the upper end is at least 1, so a plot
    // with no or few objects keeps a sensible scale.
    auto rescale = [](QCPAxisRect *rect, bool zeroLow) {
        if (!rect)
            return;
        QCPAxis *left = rect->axis(QCPAxis::atLeft);
        left->rescale();
        QCPRange r = left->range();
        if (zeroLow || r.lower < 0)
            r.lower = 0;
        r.upper = std::max(r.upper, 1.0);
        left->setRange(r);
    };
    if (m_sessionType == 1) {
        rescale(m_countRect, true);
        rescale(m_sizeRect, false);
    } else if (m_sessionType == 2) {
        ui->regressionMeanValue->setText(QString::number(double(m_regressionMean), 'f', 2));
        ui->regressionStdevValue->setText(QString::number(double(m_regressionDeviation), 'f', 2));
        rescale(m_histogramRect, true);
    }
    ui->classPlot->replot();
}

QColor VexaSessionWidget::valueColour(double value) const
{
    // Before a colour scale exists the value is drawn in the plots' muted text colour.
    if (!m_colorScale)
        return disabledWindowText();
    return QColor::fromRgba(m_colorScale->gradient().color(value, m_colorScale->dataRange(), false));
}

void VexaSessionWidget::regressionDisplayChanged(bool checked)
{
    // Switching makes both radio buttons report a change; only the one now checked does the work.
    // Without stops no regression session has been set up.
    if (!checked || m_regressionStops.isEmpty())
        return;
    // The threshold display needs both the button and rules that apply, since the threshold stops
    // may be empty.
    const bool thresholds = ui->regressionDisplaySegmentationOutput->isChecked() && thresholdsApply();
    const QGradientStops &stops = thresholds ? m_thresholdStops : m_regressionStops;
    // The camera image, the colour scale, the histogram and the value text all take the same set
    // of colours, so one value looks alike in all four.
    if (m_acquisition && m_acquisition->regressionImage)
        m_acquisition->regressionImage->setColorTable(thresholds ? m_thresholdTable : m_regressionTable);
    if (m_colorScale) {
        QCPColorGradient gradient;
        gradient.clearColorStops();
        for (const QGradientStop &stop : stops)
            gradient.setColorStopAt(stop.first, stop.second);
        m_colorScale->setGradient(gradient);
    }
    for (VexaSessionVariable &variable : m_variables) {
        if (!m_histogramRect || !variable.histogram)
            continue;
        variable.gradient = QLinearGradient(m_histogramRect->bottomLeft(), m_histogramRect->bottomRight());
        variable.gradient.setStops(stops);
        variable.histogram->setBrush(QBrush(variable.gradient));
    }
    // The text is a dash until the first object came. Afterwards it holds the last value with two
    // decimals, which is read back to colour it anew.
    if (m_valueText && m_valueText->text() != QLatin1String("-") && !m_valueText->text().isEmpty())
        m_valueText->setTextColor(valueColour(m_valueText->text().toDouble()));
    // During a pause no new frame brings the new colours to the image, so it is asked to redraw.
    if (m_paused)
        emit updateImageWidget();
    ui->classPlot->replot();
}

void VexaSessionWidget::plotHover(QMouseEvent *event)
{
    if (!m_started)
        return;
    QCustomPlot *plot = ui->classPlot;
    const QPointF at = event->localPos();
    // Only a regression session has something to explain, and only over the histogram or the
    // colour scale.
    const bool over = m_sessionType == 2 && ((m_histogramRect && m_histogramRect->outerRect().contains(at.toPoint())) ||
                                             (m_colorScale && m_colorScale->outerRect().contains(at.toPoint())));
    QString row;
    if (over && m_histogramRect && ui->regressionDisplaySegmentationOutput->isChecked() && thresholdsApply()) {
        // The histogram's axis also serves the colour scale: both share one margin group and one
        // range, so the same x stands for the same value.
        const double x = m_histogramRect->axis(QCPAxis::atBottom)->pixelToCoord(at.x());
        const QString decision = thresholdDecision(*m_project->segmenter, x);
        const QColor colour = decisionColour(m_project->classNames, m_project->classColors, decision);
        row = QStringLiteral("<tr>   <th align=\"left\">Decision</th>   <td><font color=\"%1\">%2</font></td></tr>")
                  .arg(colour.name(), decision);
    }
    // Leaving the rects, or showing the plain regression colours, gives no row and takes an open
    // tooltip away.
    if (row.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(plot->mapToGlobal(at.toPoint()),
                           QStringLiteral("<table cellpadding=\"2\" style=\"white-space: pre;\">%1</table>").arg(row),
                           plot);
}

void VexaSessionWidget::updateRegressionControls(bool regression, bool hideChoice)
{
    // The vertical policy follows the visibility: Preferred while the widget is shown, Ignored
    // while it is hidden.
    auto show = [](QWidget *w, bool visible) {
        w->setVisible(visible);
        w->setSizePolicy(QSizePolicy::Preferred, visible ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    };
    for (QWidget *w :
         {static_cast<QWidget *>(ui->regressionLine), static_cast<QWidget *>(ui->regressionMeanLabel),
          static_cast<QWidget *>(ui->regressionMeanValue), static_cast<QWidget *>(ui->regressionStdevLabel),
          static_cast<QWidget *>(ui->regressionStdevValue)})
        show(w, regression);
    // The choice is offered only when there are two displays to choose from, that is when the
    // project's rules work on the regression output.
    const bool choice = regression && !hideChoice && thresholdsApply();
    show(ui->regressionDisplayLine, choice);
    show(ui->regressionDisplayWidget, choice);
    // Postponed, because the logo is fitted to the grid's height, which the layout updates only
    // after the widgets were shown or hidden.
    QTimer::singleShot(0, this, &VexaSessionWidget::fitLogo);
}

void VexaSessionWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The gradients are tied to the rect's pixel position, so each is made again for the new size
    // with the stops it had.
    if (m_sessionType == 2 && m_histogramRect)
        for (VexaSessionVariable &variable : m_variables) {
            if (!variable.histogram)
                continue;
            const QGradientStops stops = variable.gradient.stops();
            variable.gradient = QLinearGradient(m_histogramRect->bottomLeft(), m_histogramRect->bottomRight());
            variable.gradient.setStops(stops);
            variable.histogram->setBrush(QBrush(variable.gradient));
        }
    fitLogo();
}

QSize VexaSessionWidget::minimumSizeHint() const
{
    // A third of the window that carries the panel, also while no window is active (offscreen, or the window
    // behind a dialog), and never that of another window that happens to be active.
    QSize hint = QWidget::minimumSizeHint();
    if (window() != this)
        hint.setWidth(window()->width() / 3);
    else if (QWidget *active = QApplication::activeWindow())
        hint.setWidth(active->width() / 3);
    return hint;
}

void VexaSessionWidget::fitLogo()
{
    if (m_logo.isNull())
        return;
    // The logo takes the height of the statistics grid less the display choice and its spacing. A
    // grid of 200 with spacing 6, a choice of 24 and a line of 4 leaves 160.
    int height = ui->statisticsGrid->geometry().height();
    if (ui->regressionDisplayWidget->isVisible())
        height -= 2 * ui->statisticsGrid->verticalSpacing() + ui->regressionDisplayWidget->height() +
                  ui->regressionDisplayLine->height();
    // Never enlarged beyond the image's own height, and at least 1 pixel high while the layout has
    // no size yet.
    const QImage scaled =
        m_logo.scaledToHeight(std::max(1, std::min(height, m_logo.height())), Qt::SmoothTransformation);
    if (scaled.isNull())
        return;
    ui->logoLabel->setPixmap(QPixmap::fromImage(scaled));
    ui->logoLabel->setMinimumSize(scaled.size());
}

// ---- annotations

void VexaSessionWidget::annotate(QRect region)
{
    // Regions that begin outside the image or are less than 2 pixels wide or high are ignored
    // without a message.
    if (region.x() < 0 || region.y() < 0 || region.width() < 2 || region.height() < 2)
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("annotateDialog"));
    dialog.setWindowTitle(QStringLiteral("Annotate region"));
    auto *grid = new QGridLayout(&dialog);
    auto *previewBox = new QWidget(&dialog);
    auto *previewGrid = new QGridLayout(previewBox);
    previewGrid->setContentsMargins(0, 0, 0, 0);
    auto *preview = new QLabel(previewBox);
    preview->setObjectName(QStringLiteral("previewLabel"));
    preview->setAlignment(Qt::AlignCenter);
    previewGrid->addWidget(preview, 0, 0, 1, 2);
    previewGrid->addWidget(new QLabel(QStringLiteral("Preview band"), previewBox), 1, 0);
    auto *band = new QSpinBox(previewBox);
    band->setObjectName(QStringLiteral("previewBand"));
    // The box counts bands from 1 while previewBandImage counts from 0, hence the value - 1
    // wherever the preview is made.
    band->setRange(1, std::max(1, m_acquisition ? m_acquisition->bands : 1));
    previewGrid->addWidget(band, 1, 1);
    grid->addWidget(previewBox, 0, 0, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Annotation"), &dialog), 0, 1);
    auto *text = new QPlainTextEdit(&dialog);
    text->setObjectName(QStringLiteral("annotationEdit"));
    grid->addWidget(text, 1, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    grid->addWidget(buttons, 2, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(band, qOverload<int>(&QSpinBox::valueChanged), preview,
            [this, preview, region](int value) { preview->setPixmap(previewBandImage(region, value - 1)); });
    band->setValue((m_acquisition ? m_acquisition->rawBand : 0) + 1);
    // setValue reports nothing when the value stays the same, as with raw band 0, which is the
    // box's initial 1. The first preview is therefore set by hand.
    preview->setPixmap(previewBandImage(region, band->value() - 1));
    text->setFocus();
    // With the hook set, it runs the dialog in place of the modal loop.
    const int result = execDialog ? execDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return;
    const QString annotation = text->toPlainText();
    // The region is announced only after Save, so a cancelled dialog leaves no mark and no
    // annotation.
    emit addAnnotationRegion(region);
    m_annotations.append({region, annotation});
    updateControls();
}

QPixmap VexaSessionWidget::previewBandImage(const QRect &region, int band) const
{
    VexaAcquisition *camera = m_acquisition;
    // Only 16-bit samples can be shown; any other type, or an empty ring, gives an empty pixmap.
    if (!camera || m_frameType != VexaTypeUInt16 || m_ring.empty() || m_ringLines <= 0)
        return QPixmap();
    const int W = camera->width;
    const int B = camera->bands;
    const qint64 L = m_ringLines;
    // These tests keep every read below within a frame: the region must end within the width, and
    // a frame must hold width times bands samples of 2 bytes.
    if (band < 0 || band >= B || region.x() + region.width() > W || m_frameSize < qint64(W) * B * 2)
        return QPixmap();
    if (m_frameLayout != VexaLayoutBIP && m_frameLayout != VexaLayoutBIL)
        return QPixmap();
    const auto *samples = reinterpret_cast<const quint16 *>(m_ring.data());
    // Spreads the camera's display maximum over the gray levels: with a maximum of 4095 the sample
    // 2048 becomes 128. Larger samples are clamped to white, and without a maximum the preview is
    // black.
    const float scale = camera->maxRawDisplayValue > 0 ? 255.0f / camera->maxRawDisplayValue : 0.0f;
    QImage image(region.width(), region.height(), QImage::Format_Grayscale8);
    for (int i = 0; i < region.height(); ++i) {
        // The region's y is a line number counted since the ring was reset, so it is wrapped to a
        // slot: in a ring of 500 lines, y 620 and row 5 read slot 125.
        const qint64 line = (L + region.y() + i) % L;
        // m_frameSize counts bytes, the pointer counts 16-bit samples, hence the half.
        const quint16 *frame = samples + line * (m_frameSize / 2);
        uchar *out = image.scanLine(i);
        for (int c = 0; c < region.width(); ++c) {
            const int x = region.x() + c;
            // BIP keeps all bands of a pixel together, BIL keeps a whole line for each band. With
            // 640 pixels and 100 bands, pixel 3 in band 5 is sample 305 in BIP and 3203 in BIL.
            const quint16 v =
                m_frameLayout == VexaLayoutBIP ? frame[qint64(x) * B + band] : frame[qint64(band) * W + x];
            out[c] = uchar(std::clamp(std::lround(v * scale), 0L, 255L));
        }
    }
    return QPixmap::fromImage(image);
}

void VexaSessionWidget::saveAnnotatedCube()
{
    VexaAcquisition *camera = m_acquisition;
    if (m_annotations.isEmpty() || !camera)
        return;
    VexaRecorder *recorder = camera->recorder;
    if (!recorder) {
        emit displayError(QStringLiteral("Failed to create scan: %1").arg(QStringLiteral("no recorder attached")));
        return;
    }
    // One cube covers all annotations: from the first line of the topmost to the last line of the
    // lowest, over the full width, including the lines between them.
    int top = m_annotations.first().region.y();
    int bottom = top;
    for (const VexaSessionAnnotation &a : qAsConst(m_annotations)) {
        top = std::min(top, a.region.y());
        bottom = std::max(bottom, a.region.y() + a.region.height());
    }
    const int rows = bottom - top;
    recorder->setCorrection(camera->correction);
    // The number comes from the cubes saved so far in this session, so a save that failed leaves
    // its number to the next try.
    const QString name = QStringLiteral("%1_annotated_cube_%2").arg(ui->sessionNameEdit->text()).arg(m_cubesSaved + 1);
    auto failed = [this, recorder]() {
        emit displayError(QStringLiteral("Failed to create scan: %1").arg(recorder->lastMessage));
    };
    recorder->layout = m_frameLayout;
    recorder->sampleType = m_frameType;
    // The scan is opened with a height of 1; the true number of rows is set after the frames were
    // written and before the file is finished.
    if (recorder->setBandCount(camera->bands) != 0 || recorder->setWidth(camera->width) != 0 ||
        recorder->setHeight(1) != 0 || recorder->open(m_project ? m_project->dataDir : QString(), name) != 0) {
        failed();
        return;
    }
    // A frame that could not be written leaves a cube with a hole: it is not stored as a cube.
    for (int r = top; r < bottom; ++r) {
        // The same wrapping as in the preview, so the cube holds the lines the annotation was
        // drawn on.
        const qint64 slot = m_ringLines > 0 ? r % m_ringLines : 0;
        if (recorder->writeFrame(m_ring.data() + slot * m_frameSize) != 0) {
            failed();
            recorder->discardScan();
            return;
        }
    }
    if (recorder->setHeight(rows) != 0 || recorder->finish() != 0) {
        failed();
        return;
    }
    // The cube's rows go the session's way, held with its objects while the database is away and stored in order.
    if (isDatabaseUsable() && m_database->sessionId() != -1) {
        std::vector<VexaQueuedAnnotation> annotations;
        for (const VexaSessionAnnotation &a : m_annotations)
            annotations.push_back({a.region.x(), a.region.y() - top, a.region.width(), a.region.height(), a.text});
        m_objectQueue->storeCube(
            name, std::move(annotations),
            QStringLiteral("saved cube \"%1\" with %2 annotation(s)").arg(name).arg(m_annotations.size()));
    }
    // Reached only after the file was finished. A failure returns earlier and keeps the
    // annotations, so the save can be tried again.
    ++m_cubesSaved;
    emit clearSessionRegions();
    m_annotations.clear();
    updateControls();
}

// ---- references, live view, projects

void VexaSessionWidget::captureReference(bool white)
{
    VexaAcquisition *camera = m_acquisition;
    if (!camera)
        return;
    // A camera without a correction counts as having none chosen.
    const int kind = camera->correction ? camera->correction->kind : VexaCorrectionUnset;
    if (m_recCor) {
        // A reference belongs to a line or area correction, so with any other kind the recording
        // panel is first switched to its nonuniform one.
        if (kind != VexaCorrectionLine && kind != VexaCorrectionArea)
            QMetaObject::invokeMethod(m_recCor, "on_rbCorNonuniform_toggled", Q_ARG(bool, true));
        // The panel's slots are called by name, as if its own buttons had been pressed; a renamed
        // slot would fail only at run time.
        QMetaObject::invokeMethod(m_recCor, white ? "on_btWhite1_clicked" : "on_btDark1_clicked");
    }
    // The log row follows the recording panel's report of a recorded reference, so a failed capture logs nothing.
    if (m_liveView) {
        emit liveViewStop();
        m_liveView = false;
    }
    // The flag is set only when the live view closed the shutter, so a shutter closed by something
    // else is left alone.
    if (m_shutterClosed && camera->isShutterAvailable()) {
        camera->setShutterOpen(true);
        m_shutterClosed = false;
    }
    updateControls();
}

void VexaSessionWidget::captureDarkReference()
{
    captureReference(false);
}

void VexaSessionWidget::captureWhiteReference()
{
    captureReference(true);
}

void VexaSessionWidget::toggleLiveView(bool closeShutter)
{
    if (m_liveView) {
        stopLiveView();
        return;
    }
    startLiveView(closeShutter);
}

void VexaSessionWidget::startLiveView(bool closeShutter)
{
    if (m_liveView) {
        stopLiveView();
        return;
    }
    // The shutter closes before the live view starts, and the flag records that it has to be
    // opened again later.
    if (closeShutter && m_acquisition && m_acquisition->isShutterAvailable()) {
        m_acquisition->setShutterOpen(false);
        m_shutterClosed = true;
    }
    emit liveViewStart();
    m_liveView = true;
    updateControls();
}

void VexaSessionWidget::stopLiveView()
{
    if (m_liveView) {
        emit liveViewStop();
        m_liveView = false;
    }
    // Independent of the live view's own state. Without a camera the flag stays set, so that a
    // later call can still open the shutter.
    if (m_shutterClosed && m_acquisition && m_acquisition->isShutterAvailable()) {
        m_acquisition->setShutterOpen(true);
        m_shutterClosed = false;
    }
    updateControls();
}

void VexaSessionWidget::updateReferenceStatus(bool fromProject)
{
    VexaCorrection *correction = m_acquisition ? m_acquisition->correction : nullptr;
    // Yields one of three texts: no reference, one loaded from the project, or one captured, with
    // its time. The time is read only in the last case.
    auto status = [&](bool white) {
        const bool has = correction && (white ? correction->whiteReference : correction->darkReference);
        const QString lower = white ? QStringLiteral("white") : QStringLiteral("dark");
        const QString upper = white ? QStringLiteral("White") : QStringLiteral("Dark");
        if (!has)
            return QStringLiteral("No %1 reference captured").arg(lower);
        if (fromProject)
            return QStringLiteral("%1 reference loaded from project").arg(upper);
        const QDateTime at = white ? correction->whiteAcquiredAt : correction->darkAcquiredAt;
        return QStringLiteral("%1 reference captured at %2")
            .arg(upper, at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    };
    ui->darkReferenceStatusLabel->setText(status(false));
    ui->whiteReferenceStatusLabel->setText(status(true));
    updateControls();
}

void VexaSessionWidget::updateReferenceStatusFromRecCor()
{
    updateReferenceStatus(false);
}

void VexaSessionWidget::darkReferenceRecorded()
{
    logSessionEvent(QStringLiteral("captured dark reference"));
    updateReferenceStatusFromRecCor();
}

void VexaSessionWidget::whiteReferenceRecorded()
{
    logSessionEvent(QStringLiteral("captured white reference"));
    updateReferenceStatusFromRecCor();
}

void VexaSessionWidget::setReferencesFromProject()
{
    if (!m_acquisition || !m_project)
        return;
    // The images are tried in order, and the first whose correction can be taken over and prepared
    // ends the search; the status then names the project as the source.
    for (VexaImage *image : m_project->images) {
        if (m_acquisition->setCorrection(image, m_projectPath) != 0)
            continue;
        // The correction now comes from this image, so any earlier preparation no longer counts
        // and prepareCorrection has to succeed for it.
        m_acquisition->correctionPrepared = false;
        if (m_acquisition->correction->kind != VexaCorrectionNone && m_acquisition->prepareCorrection() == 0) {
            updateReferenceStatus(true);
            break;
        }
    }
}

void VexaSessionWidget::updateRecentProjects()
{
    ui->projectTree->clear();
    auto settings = panelSettings();
    const QStringList recent = settings->value(QStringLiteral("recentProjects")).toStringList();
    for (const QString &path : recent) {
        if (path.isEmpty())
            continue;
        auto *item = new QTreeWidgetItem(ui->projectTree, QStringList{path});
        // This flag makes the item delegate draw the row in cyan. With no project path no row is
        // marked.
        item->setData(0, Qt::UserRole, !m_projectPath.isEmpty() && sameFile(path, m_projectPath));
    }
}

void VexaSessionWidget::loadSelectedProject(QTreeWidgetItem *item, int)
{
    // The load button passes no item, a double click passes its own. With nothing selected no
    // project is loaded and only the tab changes.
    if (!item) {
        const QList<QTreeWidgetItem *> selected = ui->projectTree->selectedItems();
        item = selected.isEmpty() ? nullptr : selected.first();
    }
    if (item) {
        // Opens setProgress for the time of the loading, which takes place in the handlers of the
        // signal.
        m_loading = true;
        emit loadProject(item->text(0));
        // Another load started from events processed meanwhile clears the flag at its end; the
        // progress bar is then left as it is.
        if (m_loading) {
            ui->loadProgress->setFormat(QString());
            ui->loadProgress->setValue(0);
            QCoreApplication::processEvents();
        }
    }
    m_loading = false;
    ui->tabWidget->setCurrentIndex(0);
    QTimer::singleShot(0, this, &VexaSessionWidget::fitLogo);
}

void VexaSessionWidget::setProgress(QString text, int progress)
{
    if (!m_loading)
        return;
    ui->loadProgress->setFormat(text);
    ui->loadProgress->setValue(progress);
    // The loading keeps this thread busy, so the bar is painted only if events are processed here.
    // Other events get through as well, which means that panel methods can run in the middle of a
    // load.
    QCoreApplication::processEvents();
}
