/*
 * Runs a stage acceptance test as a list of steps added through addStep and shows their progress
 * and results. A live run goes from startTesting, which checks and copies the form's fields, to
 * startTest with both kinds of step. A recorded one goes from startProcessing, which fills the
 * same members from recording.dat, to startTest with the processing steps alone. startTest works
 * through the steps in one loop on the GUI thread and lets events in between them, so a click on
 * the button that now reads Stop calls startTesting inside that loop; m_running and
 * m_stopRequested connect the two.
 */
#include "stages/ui/VexaStageTestWidget.h"

#include "ui_VexaStageTestWidget.h"
#include "workbench/VexaPromptService.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

// Both ends are included: range(30, 39) gives the ten numbers 30 to 39. A last below first gives
// an empty list.
QVector<int> range(int first, int last)
{
    QVector<int> out;
    for (int i = first; i <= last; ++i)
        out << i;
    return out;
}

QString plain(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
}

// Camera make type ids of the two cameras a recorded run can have used.
constexpr int nirCamera = 10, vnirCamera = 9;

} // namespace

// A row's index is also the id of its radio button, which is how selectedSteps finds the row
// again. The order of the numbers inside a row has no effect on a run: startTest asks whether the
// list contains a step's number and follows the order in which the steps were added.
const QVector<VexaStageTestWidget::TestRow> &VexaStageTestWidget::testTable()
{
    static const QVector<TestRow> table{
        {QStringLiteral("1.1"), QStringLiteral("White reference detection"), {7, 8}},
        {QStringLiteral("1.2"), QStringLiteral("Pattern detection"), {5, 6}},
        {QStringLiteral("2.1"), QStringLiteral("Auto-exposure 20%"), {15}},
        {QStringLiteral("2.2"), QStringLiteral("Auto-exposure 40%"), {14}},
        {QStringLiteral("2.3"), QStringLiteral("Auto-exposure 60%"), {13}},
        {QStringLiteral("2.4"), QStringLiteral("Auto-exposure 80%"), {12}},
        {QStringLiteral("2.5"), QStringLiteral("Auto-exposure 90%"), {11, 16, 17}},
        {QStringLiteral("2.6"), QStringLiteral("Auto-exposure 100%"), {10}},
        {QStringLiteral("3.1"), QStringLiteral("Square pixels"), {3, 9}},
        {QStringLiteral("4.1"),
         QStringLiteral("White reference SNR"),
         {28, 29, 26, 27, 24, 25, 22, 23, 20, 21, 18, 19}},
        {QStringLiteral("4.2"), QStringLiteral("Dynamic range"), {40, 41}},
        {QStringLiteral("5.1"), QStringLiteral("Tile SNR"), range(30, 39)},
        {QStringLiteral("5.2"), QStringLiteral("Tile peaks"), range(42, 51)},
        {QStringLiteral("6.1"), QStringLiteral("Speed ramps"), {52}},
        {QStringLiteral("6.2"), QStringLiteral("Speed consistency"), {53}},
        {QStringLiteral("7.1"), QStringLiteral("Scan consistency"), {54}},
    };
    return table;
}

// The drawing colours repeat between the two groups: A1 and A2 both have QColor(200, 0, 0), so
// such a colour tells tiles apart only within one group. The reference colour comes before it in a
// row.
const QVector<VexaStageTestWidget::Tile> &VexaStageTestWidget::tileTable()
{
    static const QVector<Tile> table{
        {0, QStringLiteral("A1"), QColor(162, 163, 178), QColor(200, 0, 0), 0, true, false},
        {2, QStringLiteral("B1"), QColor(251, 253, 255), QColor(0, 200, 0), 0, true, false},
        {4, QStringLiteral("C1"), QColor(246, 244, 236), QColor(0, 0, 200), 0, true, false},
        {6, QStringLiteral("D1"), QColor(228, 229, 239), QColor(200, 100, 0), 0, true, false},
        {8, QStringLiteral("E1"), QColor(255, 255, 255), QColor(150, 0, 150), 0, true, false},
        {1, QStringLiteral("A2"), QColor(135, 6, 4), QColor(200, 0, 0), 1, true, false},
        {3, QStringLiteral("A3"), QColor(13, 92, 5), QColor(0, 200, 0), 1, false, true},
        {5, QStringLiteral("A4"), QColor(12, 42, 87), QColor(0, 0, 200), 1, false, true},
        {7, QStringLiteral("A5"), QColor(160, 76, 4), QColor(200, 100, 0), 1, true, false},
        {9, QStringLiteral("A6"), QColor(128, 28, 32), QColor(150, 0, 150), 1, true, true},
    };
    return table;
}

// Number 7 with "12", "MV.C NIR" and "A-04" gives SQC7-12-MVCNIR_A04. As plain takes hyphens and
// underscores out of the texts, they add none to the separators. The number fills %1 first, then
// one call fills %2 to %4.
QString VexaStageTestWidget::testIdFor(int testNumber, const QString &stageSerialNumber, const QString &cameraType,
                                       const QString &cameraSerialNumber)
{
    return QStringLiteral("SQC%1-%2-%3_%4")
        .arg(testNumber)
        .arg(plain(stageSerialNumber), plain(cameraType), plain(cameraSerialNumber));
}

VexaStageTestWidget::VexaStageTestWidget(QWidget *parent) : QWidget(parent), ui(new Ui::VexaStageTestWidget)
{
    ui->setupUi(this);
    m_testButtons = new QButtonGroup(this);
    const QVector<TestRow> &tests = testTable();
    for (int i = 0; i < tests.size(); ++i) {
        auto *button = new QRadioButton(QStringLiteral("%1 %2").arg(tests[i].id, tests[i].name), ui->testBox);
        button->setObjectName(QStringLiteral("test%1").arg(QString(tests[i].id).replace(QLatin1Char('.'), '_')));
        // Fills columns of eight from the top: index 8, test 3.1, becomes the first button of the
        // second column.
        ui->testLayout->addWidget(button, i % 8, i / 8);
        m_testButtons->addButton(button, i);
    }
    m_testButtons->button(0)->setChecked(true);
    connect(ui->startButton, &QPushButton::clicked, this, &VexaStageTestWidget::startTesting);
    connect(ui->processButton, &QPushButton::clicked, this, &VexaStageTestWidget::startProcessing);
    connect(ui->setupButton, &QPushButton::clicked, this, &VexaStageTestWidget::showSetupDialog);
    updateControls();
}

VexaStageTestWidget::~VexaStageTestWidget()
{
    delete ui;
}

// Stores a copy of the step together with the hidden box built for it. The index returned is what
// later steps name in their dependencies; it is not Step::number. The steps live in a vector, so a
// reference from step(), or the one a body receives, must not be used after another addStep, which
// can move them.
int VexaStageTestWidget::addStep(const Step &step)
{
    Step s = step;
    QWidget *section = s.kind & NeedsCamera ? ui->acquisitionSection : ui->processingSection;
    s.box = new QGroupBox(s.title, section);
    s.box->setObjectName(QStringLiteral("step%1Box").arg(s.number));
    auto *layout = new QVBoxLayout(s.box);
    s.progress = new QProgressBar(s.box);
    s.progress->setRange(0, 0);
    s.progress->hide();
    s.result = new QLabel(s.box);
    s.result->setObjectName(QStringLiteral("step%1Result").arg(s.number));
    s.result->setWordWrap(true);
    s.result->hide();
    layout->addWidget(s.progress);
    layout->addWidget(s.result);
    section->layout()->addWidget(s.box);
    s.box->hide();
    m_steps.push_back(s);
    return int(m_steps.size()) - 1;
}

void VexaStageTestWidget::setCamera(bool available, int typeId)
{
    m_cameraAvailable = available;
    m_currentCameraType = available ? typeId : -1;
}

// Uses the copied values and not the form, so copyInputs or the reading of a dump has to come
// first.
QString VexaStageTestWidget::testId() const
{
    return testIdFor(m_testNumber, m_stageSerial, m_cameraType, m_cameraSerial);
}

// The C locale keeps the month's name English whatever the system's language: the third of March
// begins with 3mar, without a leading zero.
QString VexaStageTestWidget::folderName() const
{
    return QStringLiteral("%1-%2").arg(testId(),
                                       QLocale::c().toString(QDate::currentDate(), QStringLiteral("dMMMyy")).toLower());
}

QString VexaStageTestWidget::outputDirectory() const
{
    if (!m_fixedOutputDirectory.isEmpty())
        return m_fixedOutputDirectory;
    const QString path = QDir(ui->outputDirectoryEdit->text()).filePath(folderName());
    QDir().mkpath(path);
    return path;
}

void VexaStageTestWidget::setStartBlocked(bool blocked)
{
    if (blocked == m_startBlocked)
        return;
    m_startBlocked = blocked;
    updateControls();
}

// Reads m_running and m_startBlocked, so it has to be called after either changes. During a run
// the start button serves as the stop button and therefore stays enabled even when starting is
// blocked.
void VexaStageTestWidget::updateControls()
{
    ui->startButton->setEnabled(m_running || !m_startBlocked);
    ui->settingsArea->setEnabled(!m_startBlocked && !m_running);
}

void VexaStageTestWidget::showSetupDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Stage setup"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *tabs = new QTabWidget(&dialog);
    auto addTab = [tabs](const QString &title, const QStringList &lines) {
        auto *page = new QWidget;
        auto *list = new QVBoxLayout(page);
        for (int i = 0; i < lines.size(); ++i)
            list->addWidget(new QLabel(QStringLiteral("%1. %2").arg(i + 1).arg(lines[i]), page));
        list->addStretch();
        tabs->addTab(page, title);
    };
    addTab(tr("Stage"), {tr("Place the camera at 66 cm"), tr("Place the lights at 25 cm")});
    addTab(tr("Table"),
           {tr("Place the white reference at far end"), tr("Place the pattern 1 cm before the white reference"),
            tr("Place the tile holder directly before the pattern")});
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // OK goes to the next tab and closes the dialog on the last.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [tabs, &dialog] {
        if (tabs->currentIndex() + 1 < tabs->count())
            tabs->setCurrentIndex(tabs->currentIndex() + 1);
        else
            dialog.accept();
    });
    if (m_prompts)
        m_prompts->exec(dialog);
    else
        dialog.exec();
}

// Stops at the first missing field and reports that one alone. The identity of the set-up is asked
// for only before a live run, since processing takes it from the dump; a spin box at 0 counts as
// not filled in.
bool VexaStageTestWidget::checkInputs(bool forStart)
{
    auto refuse = [this](const QString &text) {
        emit displayError(text);
        return false;
    };
    if (ui->outputDirectoryEdit->text().isEmpty())
        return refuse(tr("No output directory provided"));
    if (ui->initialsEdit->text().isEmpty())
        return refuse(tr("No initials provided"));
    if (forStart) {
        if (ui->testNumberSpinBox->value() < 1)
            return refuse(tr("No test ID provided"));
        if (ui->stageSerialSpinBox->value() < 1)
            return refuse(tr("No stage serial number provided"));
        if (ui->cameraTypeEdit->text().isEmpty())
            return refuse(tr("No camera type provided"));
        if (ui->cameraSerialEdit->text().isEmpty())
            return refuse(tr("No camera serial number provided"));
    }
    if (ui->validationFileEdit->text().isEmpty())
        return refuse(tr("No validation file provided"));
    return true;
}

// Fixes the identity for the whole run. The stage serial number becomes text, as a dump holds it
// and testIdFor takes it.
void VexaStageTestWidget::copyInputs()
{
    m_testNumber = ui->testNumberSpinBox->value();
    m_stageSerial = QString::number(ui->stageSerialSpinBox->value());
    m_cameraType = ui->cameraTypeEdit->text();
    m_cameraSerial = ui->cameraSerialEdit->text();
    m_fourth = ui->fourthTextEdit->text();
}

// With m_running set, the click stops the run or, once the loop has ended, leaves the results
// page. This branch can be entered from within startTest's loop through processEvents, so it
// raises m_stopRequested and resets the page, and the loop breaks off itself after a step it has
// run.
void VexaStageTestWidget::startTesting()
{
    if (m_running) {
        m_stopRequested = true;
        if (stopMeasurement)
            stopMeasurement();
        m_running = false;
        updateControls();
        emit updateWindowActions();
        ui->startButton->setText(tr("Start"));
        ui->progressBar->setValue(0);
        ui->logEdit->clear();
        ui->pages->setCurrentIndex(0);
        return;
    }
    // A directory left from processing a recording would otherwise be returned by outputDirectory,
    // and the new test would go into that folder.
    m_fixedOutputDirectory.clear();
    if (!checkInputs(true))
        return;
    copyInputs();
    m_cameraTypeId = m_cameraAvailable ? m_currentCameraType : -1;
    m_parameters.clear();
    m_values.clear();
    // Needs copyInputs done, as the folder is named after the copied values. The file is looked
    // for and not the folder, because outputDirectory has just created the folder.
    if (QFile::exists(QDir(outputDirectory()).filePath(QStringLiteral("recording.dat")))) {
        const QString text = tr("A test identified as \"%1\" already exists.<br/><br/>Existing scans will not be "
                                "overwritten.<br/>Other data will be overwritten.<br/><br/>Do you want to contine?")
                                 .arg(folderName());
        // Without a prompt service the answer counts as No, so an existing recording ends the
        // start.
        const auto answer = m_prompts ? m_prompts->message(QMessageBox::Warning, tr("Test already exists"), text,
                                                           QMessageBox::Yes | QMessageBox::No)
                                      : QMessageBox::No;
        if (answer != QMessageBox::Yes)
            return;
    }
    m_dump = VexaStageTestDump();
    startTest(3);
}

QVector<int> VexaStageTestWidget::selectedSteps() const
{
    const int row = m_testButtons->checkedId();
    return row >= 0 ? testTable()[row].steps : QVector<int>();
}

// types is a mask of StepKind: 3 runs both kinds, 2 the processing steps alone. A step outside the
// mask or the chosen test is skipped but counted as passed, so a processing step that depends on
// an acquisition step can still run under mask 2. m_running stays set on return, which keeps the
// results page up until the button is clicked.
void VexaStageTestWidget::startTest(int types)
{
    if (types & 1) {
        if (!m_cameraAvailable) {
            emit displayError(tr("Acquisition not initialized"));
            return;
        }
        emit switchToCameraMode();
    }
    m_running = true;
    m_stopRequested = false;
    updateControls();
    emit updateWindowActions();
    ui->startButton->setText(tr("Stop"));
    ui->progressBar->setRange(0, stepCount());
    ui->progressBar->setValue(0);
    ui->acquisitionSection->setEnabled(types & 1);
    ui->processingSection->setEnabled(types & 2);
    ui->logEdit->clear();
    ui->pages->setCurrentIndex(1);

    const QVector<int> selected = selectedSteps();
    // Compares step numbers, whereas m_passed and the dependencies hold indices; the two must not
    // be mixed.
    auto isSelected = [&](const Step &s) { return (s.kind & types) && selected.contains(s.number); };
    for (Step &s : m_steps) {
        s.box->setEnabled(false);
        s.box->setVisible(isSelected(s));
        s.progress->hide();
        s.result->hide();
        s.result->clear();
        s.result->setStyleSheet(QString());
    }
    m_passed.clear();
    // The loop occupies the GUI thread, so processEvents is what lets repaints and a click on Stop
    // through here.
    auto advance = [this] {
        ui->progressBar->setValue(ui->progressBar->value() + 1);
        QCoreApplication::processEvents();
    };
    for (int index = 0; index < stepCount(); ++index) {
        Step &s = m_steps[size_t(index)];
        if (!isSelected(s)) {
            m_passed << index;
            advance();
            continue;
        }
        emit displayMessage(tr("Running: %1").arg(s.title));
        s.box->setEnabled(true);
        ui->runScrollArea->ensureWidgetVisible(s.box, 0, ui->runScrollArea->viewport()->height() / 2);
        bool blocked = false;
        // m_passed holds indices the loop has been through, so a dependency needs a lower index
        // than its step. A blocked step is not added, and thus blocks those that depend on it in
        // turn.
        for (int dependency : s.dependencies)
            if (!m_passed.contains(dependency)) {
                s.result->setText(tr("Cannot start because \"%1\" failed").arg(m_steps[size_t(dependency)].title));
                s.result->setStyleSheet(QStringLiteral("color: red;"));
                s.result->show();
                blocked = true;
                break;
            }
        if (!blocked) {
            s.progress->show();
            int result = -1;
            bool exception = false;
            // Repeats the body until it returns 0. With tries at 3 and results of 5, 5 and 0,
            // tries 1 and 2 are reported by message and the step passes. A std::exception ends the
            // tries at once.
            for (int attempt = 1; attempt <= s.tries; ++attempt) {
                if (s.tries > 1)
                    s.box->setTitle(s.title + tr(" (try %1/%2)").arg(attempt).arg(s.tries));
                try {
                    result = s.body ? s.body(s) : 0;
                } catch (const std::exception &e) {
                    emit displayError(QStringLiteral("Compute exception: %1").arg(QString::fromLocal8Bit(e.what())));
                    exception = true;
                    result = -1;
                    break;
                }
                if (result == 0)
                    break;
                if (s.tries >= 2)
                    emit displayMessage(tr("%1, try %2: %3").arg(s.title).arg(attempt).arg(m_errorText));
            }
            s.box->setTitle(s.title);
            s.progress->hide();
            if (exception) {
                s.result->setText(QStringLiteral("Compute exception"));
                s.result->setStyleSheet(QStringLiteral("color: red;"));
            } else if (result != 0) {
                // m_errorText is not cleared between steps, so a failing body has to set it or an
                // older text is shown.
                s.result->setText(m_errorText);
                s.result->setStyleSheet(QStringLiteral("color: red;"));
            } else {
                // A body can put its own text or picture into the label; "Done" is for one that
                // left it empty.
                if (s.result->text().isEmpty() && s.result->pixmap(Qt::ReturnByValue).isNull())
                    s.result->setText(tr("Done"));
                m_passed << index;
            }
            s.result->show();
        }
        // Breaking before advance leaves the bar at the 0 that startTesting gave it, so the check
        // for a full bar below does not take a stopped run for a complete one.
        if (m_stopRequested)
            break;
        advance();
    }
    // Reached after a stop as well as after the last step.
    if (moveStage && stageMaximumSpeed)
        moveStage(0, stageMaximumSpeed(), 3);
    if (ui->progressBar->value() == ui->progressBar->maximum()) {
        ui->runScrollArea->verticalScrollBar()->setValue(ui->runScrollArea->verticalScrollBar()->maximum());
        QApplication::beep();
    }
}

// Puts the recording's identity, parameters and values where a live run keeps its own, so that the
// steps find them in the same place.
void VexaStageTestWidget::startProcessing()
{
    m_fixedOutputDirectory.clear();
    if (!checkInputs(false))
        return;
    const QString folder =
        m_prompts ? m_prompts->getExistingDirectory(tr("Select recording directory"), ui->outputDirectoryEdit->text(),
                                                    QFileDialog::ShowDirsOnly)
                  : QString();
    if (folder.isEmpty()) {
        emit displayError(tr("No directory provided"));
        return;
    }
    // From here on outputDirectory returns the recording's own folder.
    m_fixedOutputDirectory = folder;
    m_dump = VexaStageTestDump();
    m_testNumber = 0;
    QFile file(QDir(folder).filePath(QStringLiteral("recording.dat")));
    if (!file.open(QIODevice::ReadOnly)) {
        emit displayError(tr("Failed to open dump file: %1").arg(file.errorString()));
        return;
    }
    QString error;
    if (readStageTestDump(file, m_dump, &error) != 0) {
        emit displayError(error);
        return;
    }
    m_testNumber = m_dump.testNumber;
    m_stageSerial = m_dump.stageSerialNumber;
    m_cameraType = m_dump.cameraType;
    m_cameraSerial = m_dump.cameraSerialNumber;
    m_fourth = m_dump.fourthText;
    m_cameraTypeId = m_dump.cameraTypeId;
    m_parameters = m_dump.parameters;
    m_values = m_dump.values;
    if (m_testNumber == 0)
        return;
    // Step bodies can find this mark through values(). startTesting clears the map, so the mark
    // does not reach a later live run.
    m_values.insert(QStringLiteral("ProcessingOnly"), true);
    // -1 is the default of a dump that holds no camera type. Cancelling, or having no prompt
    // service, leaves ok false and ends here; after the check, a choice other than the first name
    // must be the second.
    if (m_cameraTypeId == -1) {
        const QStringList cameras{QStringLiteral("Headwall MV.C NIR"), QStringLiteral("Headwall MV.C VNIR")};
        bool ok = false;
        const QString chosen = m_prompts
                                   ? m_prompts->getItem(tr("Select camera used for test"),
                                                        tr("Select the camera that was used for running this test"),
                                                        cameras, 0, false, &ok)
                                   : QString();
        if (!ok || !cameras.contains(chosen))
            return;
        m_cameraTypeId = chosen == cameras[0] ? nirCamera : vnirCamera;
    }
    startTest(2);
}
