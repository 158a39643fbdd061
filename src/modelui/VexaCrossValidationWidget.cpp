/*
 * Groups image names into samples, lists them in a table and steps through folds of them. Changes
 * to the images or the grouping fields lead to findSamples, which rebuilds the samples, the table
 * and the rotation limit. During a session the image list is frozen and fold changes meet in
 * updateFold, which flags the test images and then may call executeAction. That sends a request
 * signal and locks the fold controls until actionFinished or endSession releases them.
 * Programmatic changes to the fold controls and the table selection are made with signals blocked,
 * because their handlers lead back into updateFold.
 */
#include "modelui/VexaCrossValidationWidget.h"

#include "ui_VexaCrossValidationWidget.h"

#include "modelui/VexaCrossValidationFolds.h"

#include <QApplication>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Column 0 of a row of an image that no sample took carries this mark.
const int skippedRole = Qt::UserRole;

// Changes the enabled bit alone, so the other flags of an item survive; cells without an item are
// passed over.
void setRowEnabled(QTableWidget *table, int row, bool enabled)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        if (QTableWidgetItem *item = table->item(row, column))
            item->setFlags(enabled ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
    }
}

} // namespace

VexaCrossValidationWidget::VexaCrossValidationWidget(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::VexaCrossValidationWidget>())
{
    ui->setupUi(this);

    // Fires on switching in either direction and withdraws the marks of the earlier grouping;
    // findSamples sets new ones in sample mode only.
    connect(ui->imagesRadioButton, &QRadioButton::toggled, this, [this](bool) { emit unflagAsInvalid(); });
    connect(ui->samplesRadioButton, &QRadioButton::toggled, this, [this](bool on) {
        ui->samplesExpressionEdit->setEnabled(on);
        ui->sampleNameEdit->setEnabled(on);
        findSamples();
    });
    connect(ui->samplesExpressionEdit, &QLineEdit::textChanged, this, &VexaCrossValidationWidget::findSamples);
    connect(ui->sampleNameEdit, &QLineEdit::textChanged, this, &VexaCrossValidationWidget::findSamples);
    for (QRadioButton *kind : {ui->leaveOneRadioButton, ui->rotationRadioButton, ui->randomizationRadioButton})
        connect(kind, &QRadioButton::toggled, this, &VexaCrossValidationWidget::updateControls);
    // Whatever arrives here counts as the user's choice, so code that merely limits the shown
    // value has to block the signal, as findSamples does.
    connect(ui->rotationSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int value) { m_userRotationFolds = value; });
    // In a session a new fraction draws the current fold again; without one updateFold returns at
    // once and just the label changes.
    connect(ui->randomizationSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double) {
        updateFold(ui->foldSlider->value());
        updateControls();
    });
    connect(ui->samplesTable, &QTableWidget::itemSelectionChanged, this, &VexaCrossValidationWidget::selectionChanged);
    connect(ui->startButton, &QPushButton::clicked, this, &VexaCrossValidationWidget::startSession);
    // Moving the slider is enough: its signal calls updateFold, which brings the spin box along.
    connect(ui->nextButton, &QPushButton::clicked, this,
            [this]() { ui->foldSlider->setValue(ui->foldSlider->value() + 1); });
    connect(ui->foldSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &VexaCrossValidationWidget::updateFold);
    connect(ui->foldSlider, &QSlider::valueChanged, this, &VexaCrossValidationWidget::updateFold);
    // Choosing an action during a session runs it at once on the current fold; outside a session
    // executeAction returns without effect.
    connect(ui->actionComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VexaCrossValidationWidget::executeAction);

    // A restored rotation count other than the form's counts as the user's own choice (through the handler above).
    QSettings settings(settingsPath(), QSettings::IniFormat);
    ui->rotationSpinBox->setValue(settings.value(QStringLiteral("crossValidation/rotationFolds"), 10).toInt());
    ui->randomizationFoldsSpinBox->setValue(
        settings.value(QStringLiteral("crossValidation/randomizationFolds"), ui->randomizationFoldsSpinBox->value())
            .toInt());
    ui->randomizationSpinBox->setValue(
        settings.value(QStringLiteral("crossValidation/randomization"), ui->randomizationSpinBox->value()).toDouble());
    updateControls();
}

VexaCrossValidationWidget::~VexaCrossValidationWidget() = default;

QString VexaCrossValidationWidget::settingsPath() const
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("iniPath").toString() : QString();
}

// Ignored during a session, so that the samples and fold ranges keep matching the image list.
// Unless grouping is blocked, each added image regroups the whole list and rebuilds the table.
void VexaCrossValidationWidget::addImage(QString image)
{
    if (m_sessionActive)
        return;
    m_imageNames.append(image);
    findSamples();
}

void VexaCrossValidationWidget::removeImage(QString image)
{
    if (m_sessionActive)
        return;
    m_imageNames.removeAll(image);
    QTableWidget *table = ui->samplesTable;
    // From the bottom up, so that a removed row does not shift the rows still to be visited. The
    // pass matters while grouping is blocked, when findSamples returns before it would rebuild the
    // table.
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem *item = table->item(row, column);
            if (item && item->text() == image) {
                table->removeRow(row);
                break;
            }
        }
    }
    findSamples();
}

void VexaCrossValidationWidget::clearImages()
{
    if (m_sessionActive)
        return;
    m_imageNames.clear();
    // Cleared here too, because findSamples leaves the lists and the table alone while grouping is
    // blocked.
    m_skipped.clear();
    m_samples.clear();
    ui->samplesTable->setRowCount(0);
    findSamples();
}

// Samples come in the order of their first image. With the expression "(.+)_(.+)" and the template
// "$1", the images a_1, b_1 and a_2 become sample a with a_1 and a_2, and sample b with b_1.
void VexaCrossValidationWidget::findSamples()
{
    if (m_blockGrouping)
        return;
    m_skipped.clear();
    m_samples.clear();
    if (ui->imagesRadioButton->isChecked()) {
        // An image is its own sample here and carries its name, so none is skipped and no invalid
        // images are reported.
        for (const QString &image : qAsConst(m_imageNames))
            m_samples.append({image, QStringList{image}});
    } else {
        const QRegularExpression expression(ui->samplesExpressionEdit->text());
        const QString nameTemplate = ui->sampleNameEdit->text();
        for (const QString &image : qAsConst(m_imageNames)) {
            QString sample;
            // This runs on every edit of the text, so a half-typed expression is normal; while it
            // is invalid, all images count as skipped.
            if (expression.isValid()) {
                const QRegularExpressionMatch match = expression.match(image);
                if (match.hasMatch())
                    sample = vexaSampleNameFromMatch(match, nameTemplate);
            }
            // Covers an image without a match as well as a template that yields nothing but
            // blanks; no sample ever has an empty name, which selectionChanged relies on for
            // skipped rows.
            if (sample.isEmpty()) {
                m_skipped.append(image);
                continue;
            }
            auto found = std::find_if(m_samples.begin(), m_samples.end(),
                                      [&sample](const QPair<QString, QStringList> &s) { return s.first == sample; });
            if (found == m_samples.end())
                m_samples.append({sample, QStringList{image}});
            else
                found->second.append(image);
        }
        emit flagAsInvalid(m_skipped);
    }

    {
        // Blocked so that the limited value is not stored as the user's choice. With 10 folds
        // chosen and 6 samples the box is set to 6, and it returns to 10 once there are 10 samples
        // again.
        const QSignalBlocker blocker(ui->rotationSpinBox);
        const int n = m_samples.size();
        ui->rotationSpinBox->setMaximum(n < 3 ? 2 : n);
        int folds = m_userRotationFolds;
        // Zero means that no fold count has been chosen yet, so the stored one is used, or 10.
        if (folds == 0) {
            QSettings settings(settingsPath(), QSettings::IniFormat);
            folds = settings.value(QStringLiteral("crossValidation/rotationFolds"), 10).toInt();
        }
        ui->rotationSpinBox->setValue(std::min(folds, n));
    }
    showSamples(false);
    ui->samplesTable->resizeColumnToContents(0);
    updateControls();
}

// Writes one row per image, with the images of a sample next to each other and the shading
// changing per sample, not per row. Skipped images follow in red. The signals are blocked because
// losing the selection would otherwise reach selectionChanged during the rebuild.
void VexaCrossValidationWidget::showSamples(bool disableInvalid)
{
    QTableWidget *table = ui->samplesTable;
    const QSignalBlocker blocker(table);
    table->setRowCount(0);
    const QBrush alternate = QApplication::palette().alternateBase();
    int row = 0;
    for (int s = 0; s < m_samples.size(); ++s) {
        for (const QString &image : m_samples[s].second) {
            table->insertRow(row);
            auto *imageItem = new QTableWidgetItem(image);
            auto *sampleItem = new QTableWidgetItem(m_samples[s].first);
            if (s % 2 == 1) {
                imageItem->setBackground(alternate);
                sampleItem->setBackground(alternate);
            }
            table->setItem(row, 0, imageItem);
            table->setItem(row, 1, sampleItem);
            ++row;
        }
    }
    for (const QString &image : qAsConst(m_skipped)) {
        table->insertRow(row);
        auto *imageItem = new QTableWidgetItem(image);
        auto *emptyItem = new QTableWidgetItem(QString());
        imageItem->setForeground(QBrush(Qt::red));
        // startSession goes by this mark to disable the row.
        imageItem->setData(skippedRole, true);
        // The skipped rows continue the shading as if they were one more sample: after 3 samples,
        // shaded plain, alternate, plain, they get the alternate colour.
        if (m_samples.size() % 2 == 1) {
            imageItem->setBackground(alternate);
            emptyItem->setBackground(alternate);
        }
        table->setItem(row, 0, imageItem);
        table->setItem(row, 1, emptyItem);
        if (disableInvalid)
            setRowEnabled(table, row, false);
        ++row;
    }
}

// Derives what can be used from the radio buttons, the session and the running action, so it has
// to be called after any of these changes. An empty table disables the whole panel.
void VexaCrossValidationWidget::updateControls()
{
    if (ui->samplesTable->rowCount() == 0) {
        setEnabled(false);
        ui->randomizationLabel->setText(QStringLiteral("0 test samples"));
        return;
    }
    setEnabled(true);
    const bool s = m_sessionActive;
    const bool r = m_actionRunning;
    // A randomization sample may be in several folds or in none, so a click on its row could not
    // name a fold.
    const bool pickable = s && !r && (ui->leaveOneRadioButton->isChecked() || ui->rotationRadioButton->isChecked());
    ui->samplesTable->setSelectionMode(pickable ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    // With a single sample nothing would be left for training.
    ui->startButton->setEnabled(m_samples.size() > 1);
    ui->foldSlider->setEnabled(s && !r);
    ui->foldSpinBox->setEnabled(s && !r);
    ui->nextButton->setEnabled(s && !r && ui->foldSlider->value() < ui->foldSlider->maximum());
    ui->actionComboBox->setEnabled(!r);
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->imagesRadioButton, ui->samplesRadioButton, ui->leaveOneRadioButton,
                                          ui->rotationRadioButton, ui->randomizationRadioButton})
        w->setEnabled(!s);
    ui->samplesExpressionEdit->setEnabled(!s && ui->samplesRadioButton->isChecked());
    ui->sampleNameEdit->setEnabled(!s && ui->samplesRadioButton->isChecked());
    ui->rotationSpinBox->setEnabled(!s && ui->rotationRadioButton->isChecked());
    ui->randomizationFoldsSpinBox->setEnabled(!s && ui->randomizationRadioButton->isChecked());
    // Unlike the fold counts, the fraction stays editable in a session, since changing it draws
    // the current fold again.
    ui->randomizationSpinBox->setEnabled(ui->randomizationRadioButton->isChecked() && !r);
    const int t = vexaRandomizationTestCount(m_samples.size(), ui->randomizationSpinBox->value());
    ui->randomizationLabel->setText(
        QStringLiteral("%1 test sample%2").arg(t).arg(t == 1 ? QString() : QStringLiteral("s")));
}

// The same button starts and ends a session, so a call during a session ends it.
void VexaCrossValidationWidget::startSession()
{
    if (m_sessionActive) {
        endSession();
        return;
    }
    ui->startButton->setText(QStringLiteral("End session"));
    // Has to be set before the first fold is chosen below, because updateFold and executeAction do
    // nothing without a session.
    m_sessionActive = true;
    QTableWidget *table = ui->samplesTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *first = table->item(row, 0);
        setRowEnabled(table, row, !(first && first->data(skippedRole).toBool()));
    }
    emit sessionStarted();
    emit flagAsInvalid(m_skipped);

    int folds = 0;
    if (ui->leaveOneRadioButton->isChecked()) {
        folds = m_samples.size();
    } else if (ui->rotationRadioButton->isChecked()) {
        // Rotation folds are contiguous ranges, so the samples themselves are put into random
        // order. The table and foldTestImages both follow m_samples and thus stay in step; the
        // same samples and seed give the same order.
        const QVector<int> order = vexaRotationShuffle(m_samples.size(), m_randomSeed);
        QList<QPair<QString, QStringList>> shuffled;
        for (int index : order)
            shuffled.append(m_samples[index]);
        m_samples = shuffled;
        // The rebuilt rows have lost the disabled state set above, so the skipped ones are
        // disabled again here.
        showSamples(true);
        folds = ui->rotationSpinBox->value();
    } else {
        folds = ui->randomizationFoldsSpinBox->value();
    }
    folds = std::max(folds, 1);
    {
        // A lower maximum can pull the current value down, and the resulting signal would enter
        // updateFold before the session is set up.
        const QSignalBlocker sliderBlocker(ui->foldSlider);
        const QSignalBlocker spinBlocker(ui->foldSpinBox);
        ui->foldSlider->setMaximum(folds);
        ui->foldSpinBox->setMaximum(folds);
    }
    // The slider may already stand at 1 and the number of test images may be unchanged; without
    // this flag the first fold would then look like no change and its action would not run.
    m_firstFoldPending = true;
    updateControls();
    updateFold(1);
}

// Clears the grouping block before findSamples is called, which would otherwise return early and
// leave the shuffled order. With the running mark gone, an answer that arrives later is ignored by
// actionFinished.
void VexaCrossValidationWidget::endSession()
{
    ui->startButton->setText(QStringLiteral("Start session"));
    m_sessionActive = false;
    m_blockGrouping = false;
    m_actionRunning = false;
    m_testImageCount = 0;
    m_testImages.clear();
    QTableWidget *table = ui->samplesTable;
    for (int row = 0; row < table->rowCount(); ++row)
        setRowEnabled(table, row, true);
    // Grouping again brings back the order in which the images were handed over.
    if (ui->rotationRadioButton->isChecked())
        findSamples();
    updateControls();
    {
        const QSignalBlocker blocker(table);
        table->clearSelection();
    }
    emit sessionEnded();
}

// Lifting the block does not regroup; after a batch of images the caller has to call findSamples
// itself. The end of a session lifts the block too.
void VexaCrossValidationWidget::setBlockSampling(bool block)
{
    m_blockGrouping = block;
}

// A running rotation keeps its order until the next session; a randomization fold uses the new
// seed the next time it is drawn.
void VexaCrossValidationWidget::setRandomSeed(uint seed)
{
    m_randomSeed = seed;
}

// Turns a fold number, counted from 1, into positions in m_samples and these into images. A sample
// goes in whole, so its images are never split between training and testing by the grouping.
QStringList VexaCrossValidationWidget::foldTestImages(int fold) const
{
    const int n = m_samples.size();
    QVector<int> chosen;
    if (ui->leaveOneRadioButton->isChecked()) {
        if (fold >= 1 && fold <= n)
            chosen.append(fold - 1);
    } else if (ui->rotationRadioButton->isChecked()) {
        const QPair<int, int> range = vexaRotationFoldRange(n, ui->rotationSpinBox->value(), fold);
        for (int s = range.first; s < range.second; ++s)
            chosen.append(s);
    } else {
        const int t = vexaRandomizationTestCount(n, ui->randomizationSpinBox->value());
        // The fold number shifts the seed: with seed 42, fold 3 draws with 45. Folds thus differ
        // in their draw, yet going back to one gives the same samples while the fraction and the
        // samples are unchanged.
        chosen = vexaRandomizationFold(n, t, quint32(fold) + m_randomSeed);
    }
    QStringList images;
    for (int s : qAsConst(chosen))
        images += m_samples[s].second;
    return images;
}

void VexaCrossValidationWidget::updateFold(int fold)
{
    if (!m_sessionActive)
        return;
    // The control that was moved already shows the new fold, so the other one still holds the old:
    // with the slider moved from 3 to 4, the spin box gives 3. When neither moved, as after a
    // change of the fraction, both give the current fold.
    const int previous = ui->foldSlider->value() == fold ? ui->foldSpinBox->value() : ui->foldSlider->value();
    {
        // Without the blockers, bringing the second control into line would call this method
        // again.
        const QSignalBlocker sliderBlocker(ui->foldSlider);
        const QSignalBlocker spinBlocker(ui->foldSpinBox);
        ui->foldSlider->setValue(fold);
        ui->foldSpinBox->setValue(fold);
    }
    ui->nextButton->setEnabled(ui->foldSlider->value() < ui->foldSlider->maximum());

    m_testImages = foldTestImages(fold);
    QTableWidget *table = ui->samplesTable;
    {
        // Highlighting the test rows would otherwise reach selectionChanged and from there this
        // method again.
        const QSignalBlocker blocker(table);
        table->clearSelection();
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem *first = table->item(row, 0);
            if (!first || !m_testImages.contains(first->text(), Qt::CaseSensitive))
                continue;
            for (int column = 0; column < table->columnCount(); ++column) {
                if (QTableWidgetItem *item = table->item(row, column))
                    item->setSelected(true);
            }
        }
    }
    // Sent before the action is started, so that receivers know the test images by the time a
    // training is requested.
    emit flagAsTest(m_testImages);

    const int count = m_testImages.size();
    // Choosing the current fold again flags its images but starts no new run. A changed fraction
    // does so only if it changes the number of test images: 0.20 and 0.21 of 10 samples both test
    // 2.
    const bool run = fold != previous || count != m_testImageCount || m_firstFoldPending;
    // The count belongs to this fold before the action runs, so that the action's log line reports this fold.
    m_testImageCount = count;
    m_firstFoldPending = false;
    if (run)
        executeAction();
}

// Turns a picked row into the fold that tests its sample, found by the sample name in column 1.
// Without a session updateFold ignores the call.
void VexaCrossValidationWidget::selectionChanged()
{
    const QList<QTableWidgetItem *> selected = ui->samplesTable->selectedItems();
    if (!selected.isEmpty()) {
        const QTableWidgetItem *first = selected.first();
        const QTableWidgetItem *sampleItem = first->column() == 1 ? first : ui->samplesTable->item(first->row(), 1);
        const QString sample = sampleItem ? sampleItem->text() : QString();
        int index = -1;
        for (int s = 0; s < m_samples.size(); ++s) {
            if (m_samples[s].first == sample) {
                index = s;
                break;
            }
        }
        if (index >= 0) {
            if (ui->leaveOneRadioButton->isChecked()) {
                updateFold(index + 1);
            } else if (ui->rotationRadioButton->isChecked()) {
                // The loop may run past the chosen number of folds; the ranges there are empty and
                // match nothing.
                for (int fold = 1; fold <= ui->rotationSpinBox->maximum(); ++fold) {
                    const QPair<int, int> range =
                        vexaRotationFoldRange(m_samples.size(), ui->rotationSpinBox->value(), fold);
                    if (index >= range.first && index < range.second) {
                        updateFold(fold);
                        break;
                    }
                }
            }
        }
    }
    updateControls();
}

// Does nothing while an earlier request is unanswered, so at most one is open. Entries of the
// action box other than 1 to 4 request nothing.
void VexaCrossValidationWidget::executeAction()
{
    if (!m_sessionActive || m_actionRunning)
        return;
    const int action = ui->actionComboBox->currentIndex();
    if (action < 1 || action > 4)
        return;
    // Set before the request is sent, because a receiver may answer within the emit, and
    // actionFinished drops an answer when no action is marked as running.
    m_actionRunning = true;
    updateControls();
    // Skipped images are neither trained on nor tested in the message: 20 images with 4 for
    // testing and 1 skipped leave 15 for training.
    const int skipped = m_skipped.size();
    emit displayMessage(
        QStringLiteral("<font color=\"lime\"><b>Cross validation</b></font>, running <b>%1</b>, fold <b>%2</b>: "
                       "<b>%3</b> training, <b>%4</b> testing%5")
            .arg(ui->actionComboBox->currentText())
            .arg(ui->foldSpinBox->value())
            .arg(m_imageNames.size() - m_testImageCount - skipped)
            .arg(m_testImageCount)
            .arg(skipped == 0 ? QString() : QStringLiteral(", <b>%1</b> skipped").arg(skipped)));
    switch (action) {
    case 1:
        emit searchClassifier();
        break;
    case 2:
        emit retrainClassifier();
        break;
    case 3:
        emit searchRegression();
        break;
    default:
        emit retrainRegression();
        break;
    }
}

void VexaCrossValidationWidget::actionFinished(bool success)
{
    // Trainings that the panel did not ask for end here too, and a retraining that falls back to a search reports
    // twice; only the first answer to the panel's own request counts.
    if (!m_actionRunning)
        return;
    // The action box is disabled while an action runs, so its text still names the one that was
    // requested.
    const QString action = ui->actionComboBox->currentText();
    emit displayMessage(
        QStringLiteral("<font color=\"lime\"><b>Cross validation</b></font>, %1")
            .arg(success ? QStringLiteral("finished running <b>%1</b>").arg(action)
                         : QStringLiteral("<font color=\"red\">failed running <b>%1</b></font>").arg(action)));
    // Releases the controls but stays on the fold; going on to the next one is left to the user.
    m_actionRunning = false;
    updateControls();
}

void VexaCrossValidationWidget::saveSettings()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // A count that was never chosen is not written, so it does not later pass for a choice.
    if (m_userRotationFolds != 0)
        settings.setValue(QStringLiteral("crossValidation/rotationFolds"), m_userRotationFolds);
    settings.setValue(QStringLiteral("crossValidation/randomizationFolds"), ui->randomizationFoldsSpinBox->value());
    // Stored as text with two decimals, so 0.125 would not come back exactly.
    settings.setValue(QStringLiteral("crossValidation/randomization"),
                      QString::number(ui->randomizationSpinBox->value(), 'f', 2));
}
