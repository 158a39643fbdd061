/*
 * Runs the panel on which a correction kind is chosen, white and dark references are defined, and
 * a scan is named, recorded and saved. The state lives in the camera's correction, the two
 * recorders and a few flags of the widget, and updateActions derives the look of the controls from
 * it. Handlers change the state first and call updateActions afterwards, with the kind buttons and
 * the location box silenced, because their handlers clear references or move the location. Taking
 * the camera away also forgets both recorders, so they must be set again for the next one.
 */
#include "live/VexaRecCorWidget.h"

#include "acqcontrol/VexaRecorderVantelor.h"
#include "acqcontrol/VexaRecorderVantelorMemory.h"
#include "acquisition/VexaAcquisition.h"
#include "images/VexaCompressor.h"
#include "images/VexaCorrection.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaScanName.h"
#include "ui_VexaRecCorWidget.h"
#include "workbench/VexaPromptService.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalBlocker>
#include <QtMath>

#include <cmath>

namespace {

// These texts are the items of cbSaveTo, and the first two also go into the settings file as the
// remembered location. Changing one makes locationFromText and the box miss what was stored
// before.
const QString kScanSpecific = QStringLiteral("scan-specific");
const QString kDirectorySpecific = QStringLiteral("directory-specific");
const QString kEmbedded = QStringLiteral("embedded in cube");
// Serves the reference descriptions and the scan names alike, so it must hold only characters that
// a file name may have.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd_hh-mm-ss");

QString settingsFile()
{
    // The property must be set before the widget is built, since the constructor already reads its
    // settings through this path.
    return qApp ? qApp->property("iniPath").toString() : QString();
}

} // namespace

// Gives 0 for a text that is none of the three locations; on_cbSaveTo_currentIndexChanged handles
// that case apart from the real ones.
int VexaRecCorWidget::locationFromText(const QString &text)
{
    if (text == kScanSpecific)
        return VexaReferenceScanSpecific;
    if (text == kDirectorySpecific)
        return VexaReferenceDirectory;
    if (text == kEmbedded)
        return VexaReferenceEmbedded;
    return 0;
}

namespace {

void enableAll(std::initializer_list<QWidget *> widgets, bool on)
{
    for (QWidget *w : widgets)
        w->setEnabled(on);
}

} // namespace

VexaRecCorWidget::VexaRecCorWidget(QWidget *parent) : QWidget(parent), form(std::make_unique<Ui::VexaRecCorWidget>())
{
    form->setupUi(this);
    // The second page stays closed until updateActions finds a kind that needs no references or a
    // correction that has both.
    form->tabWidget->setTabEnabled(1, false);
    // A group of their own makes the two end conditions exclude each other without touching the
    // other radio buttons.
    auto *ends = new QButtonGroup(this);
    ends->setExclusive(true);
    ends->addButton(form->rbEndObject);
    ends->addButton(form->rbEndStage);
    form->cbWhite->hide();
    form->cbDark->hide();
    form->lbWhiteLevel->hide();
    form->spinWhiteLevel->hide();
    if (qApp && qApp->property("isWorker").toBool())
        form->edScan->setPlaceholderText(QStringLiteral("Controlled by master"));
    // A click anywhere on this row toggles the trim box. The filter sees only the row's own
    // events, so the label on it is made transparent to the mouse further down, and clicks on the
    // label land on the row as well.
    form->widgetTrimScan->installEventFilter(this);
    // The index and the time stamp are part of the name that Record checks.
    connect(form->cbIndex, &QCheckBox::toggled, this, &VexaRecCorWidget::updateActions);
    connect(form->cbTimestamp, &QCheckBox::toggled, this, &VexaRecCorWidget::updateActions);
    form->lbTrimScan->setAttribute(Qt::WA_TransparentForMouseEvents);

    QSettings settings(settingsFile(), QSettings::IniFormat);
    refLocation = settings.value(QStringLiteral("recording/refLocation"), kScanSpecific).toString();
    form->cbTimestamp->setChecked(settings.value(QStringLiteral("recording/timestamp"), true).toBool());
    form->cbIndex->setChecked(settings.value(QStringLiteral("recording/index"), true).toBool());
    form->spinMaxFrames->setValue(settings.value(QStringLiteral("recording/maxFrames"), 1000).toInt());
    // The stage is the default end and only a stored 2 picks the object, so the 0 and the 1 that
    // saveSettings can write both lead to the stage.
    form->rbEndStage->setChecked(true);
    if (settings.value(QStringLiteral("recording/stopAt"), 0).toInt() == 2)
        form->rbEndObject->setChecked(true);
    // Must come after the frame limit, because on_spinMaxFrames_valueChanged makes that limit the
    // maximum of this box. Set earlier, a large stored value would be cut to the maximum in force
    // before.
    form->spinTrimFrames->setValue(settings.value(QStringLiteral("recording/trimFrames"), 20).toInt());
    form->cbTrimScan->setChecked(settings.value(QStringLiteral("recording/trimScan"), false).toBool());
    updateActions();
}

// Defaulted here rather than in the class, because deleting the form needs the complete type that
// the ui header brings.
VexaRecCorWidget::~VexaRecCorWidget() = default;

void VexaRecCorWidget::setPromptService(VexaPromptService *prompts)
{
    m_prompts = prompts;
}

// ---- state queries

int VexaRecCorWidget::correctionKind() const
{
    return m_acquisition && m_acquisition->correction ? m_acquisition->correction->kind : VexaCorrectionUnset;
}

VexaRecorder *VexaRecCorWidget::cameraRecorder() const
{
    return m_acquisition ? m_acquisition->recorder : nullptr;
}

bool VexaRecCorWidget::memoryHoldsScan() const
{
    return memoryRecorder && memoryRecorder->hasScan();
}

QString VexaRecCorWidget::scanName() const
{
    return form->edScan->toPlainText().trimmed();
}

void VexaRecCorWidget::setScanName(const QString &name)
{
    // The same name again is no change: a worker would otherwise pass it on to its own workers once more.
    const QString clean = vexaCleanScanName(name);
    if (clean != form->edScan->toPlainText())
        form->edScan->setPlainText(clean);
}

VexaAcquisition *VexaRecCorWidget::acquisition() const
{
    return m_acquisition;
}

// Tells whether the correction is ready for use: a camera without correction needs no references,
// while point, line and area need both. Outside scan mode an empty scan name also gives false.
bool VexaRecCorWidget::referencesDefined() const
{
    if (!m_acquisition || !m_acquisition->correction)
        return false;
    if (scanName().isEmpty() && !scanMode)
        return false;
    const VexaCorrection *c = m_acquisition->correction;
    switch (c->kind) {
    case VexaCorrectionNone:
        return true;
    case VexaCorrectionPoint:
    case VexaCorrectionLine:
    case VexaCorrectionArea:
        return c->whiteReference && c->darkReference;
    default:
        return false;
    }
}

// Tells whether a scan may be recorded or, in scan mode, saved. Scan mode asks for more: the
// memory must hold a scan, and with compression on a compressed size of 0 rules saving out.
bool VexaRecCorWidget::scanAllowed() const
{
    if (!referencesDefined() || form->edScan->toPlainText().isEmpty() || nameRefused())
        return false;
    if (!scanMode)
        return true;
    return memoryHoldsScan() && (!compression || form->sizeWidget->compressedSize() != 0);
}

bool VexaRecCorWidget::isObjectDetectionRequired() const
{
    return form->cbTrimScan->isChecked() || form->rbEndObject->isChecked();
}

bool VexaRecCorWidget::addToProject() const
{
    return form->cbScanAddToProject->isChecked();
}

void VexaRecCorWidget::setAddToProject(bool add)
{
    form->cbScanAddToProject->setChecked(add);
}

void VexaRecCorWidget::setReferenceInfo(bool white, const QString &text)
{
    (white ? form->lbWhiteInfo : form->lbDarkInfo)->setText(text);
}

void VexaRecCorWidget::setDataDirectory(const QString &path)
{
    // A directory that does not exist is ignored without notice, so dataDirectory keeps its last
    // value.
    if (path.isEmpty() || !QDir(path).exists())
        return;
    dataDirectory = path;
    // A path of up to 49 characters is shown whole. One of 60 loses its first 10 and gets three
    // dots in their place; dataDirectory keeps the full path.
    form->lbDir->setText(path.size() < 50 ? path : QStringLiteral("...") + path.right(50));
}

// ---- binding and modes

void VexaRecCorWidget::setRecorders(VexaRecorderVantelor *file, VexaRecorderVantelorMemory *memory)
{
    fileRecorder = file;
    memoryRecorder = memory;
    // The spin box reaches the recorder only when its value changes, so a newly bound recorder has
    // to be given the present limit here.
    if (memoryRecorder)
        memoryRecorder->maxFrames = form->spinMaxFrames->value();
    updateActions();
}

// Binds the panel to another camera, or to none when camera is null. The old camera's connections
// are cut first, so that a late signal from it cannot end or finalize a scan of the new one.
void VexaRecCorWidget::setAcquisition(VexaAcquisition *camera)
{
    for (const QMetaObject::Connection &c : qAsConst(cameraConnections))
        disconnect(c);
    cameraConnections.clear();
    watchObjects(false);
    m_acquisition = camera;
    if (camera) {
        cameraConnections << connect(camera, &VexaAcquisition::processingBuffers, this,
                                     &VexaRecCorWidget::updateActions);
        cameraConnections << connect(camera, &VexaAcquisition::buffersProcessed, this, &VexaRecCorWidget::finalizeScan);
        // The frames after a refused one cannot join the scan: the recording ends as it ends when memory is full.
        cameraConnections << connect(camera, &VexaAcquisition::recordingFailed, this,
                                     [this]() { stopScanDropQueue(QStringLiteral("a frame could not be recorded")); });
    }
    form->tabWidget->setTabEnabled(1, false);
    if (exposureConnection)
        disconnect(exposureConnection);
    if (camera) {
        exposureConnection =
            connect(camera, &VexaAcquisition::exposureChanged, this, &VexaRecCorWidget::updateExposureLabels);
        // Checking the button runs its handler, which picks line or area to suit the camera. A
        // button that is already checked sends no signal, so the handler is then called directly,
        // but only while the kind is unset: choosing a kind clears the references, and a camera
        // that already has a kind would lose them.
        if (!form->rbCorNonuniform->isChecked())
            form->rbCorNonuniform->setChecked(true);
        else if (camera->correction && camera->correction->kind == VexaCorrectionUnset)
            on_rbCorNonuniform_toggled(true);
    } else {
        // The recorders share the camera's wavelength list, which goes with the camera.
        for (VexaRecorder *r : {static_cast<VexaRecorder *>(fileRecorder), static_cast<VexaRecorder *>(memoryRecorder)})
            if (r)
                r->wavelengths = nullptr;
        // The recorders are only forgotten here, not deleted. setRecorders has to be called again
        // before the next camera can switch between them.
        fileRecorder = nullptr;
        memoryRecorder = nullptr;
    }
    updateActions();
}

// Switches the camera between the memory recorder and the file recorder. Without a camera, or
// without the recorder asked for, only the flag changes, so setting the mode before binding a
// camera does not choose its recorder.
void VexaRecCorWidget::setScanModeEnabled(bool enabled)
{
    scanMode = enabled;
    if (m_acquisition) {
        if (enabled && memoryRecorder && m_acquisition->recorder != memoryRecorder) {
            // A snapshot is one frame, so the memory recorder gets a limit of 1 while the spin box
            // keeps its own value. Listeners of maxFramesChanged are told the limit in force, not
            // the number in the box.
            const int frames = m_acquisition->isSnapshot ? 1 : form->spinMaxFrames->value();
            memoryRecorder->maxFrames = frames;
            m_acquisition->setRecorder(memoryRecorder);
            emit maxFramesChanged(frames);
        } else if (!enabled && fileRecorder && m_acquisition->recorder != fileRecorder) {
            m_acquisition->setRecorder(fileRecorder);
        }
    }
    updateActions();
}

void VexaRecCorWidget::setCompressionEnabled(bool enabled)
{
    compression = enabled;
    if (enabled) {
        if (memoryRecorder && !memoryRecorder->compressor)
            memoryRecorder->compressor = new VexaCompressor; // the recorder deletes it
        // A scan may already be in memory when compression is switched on, so the new compressor
        // is given that cube now instead of waiting for the next recording.
        if (memoryRecorder && memoryRecorder->scanCube)
            memoryRecorder->compressor->setCube(memoryRecorder->scanCube); // its verdict shows at saving
        form->lbSavingCube->setText(QStringLiteral("Saving compressed cube"));
    } else {
        if (memoryRecorder) {
            delete memoryRecorder->compressor;
            // Must follow the delete: the recorder deletes the compressor it holds, and would
            // otherwise delete this one a second time.
            memoryRecorder->compressor = nullptr;
        }
        form->lbSavingCube->setText(QStringLiteral("Saving full cube"));
    }
    emit compressionChanged(enabled);
    updateActions();
}

void VexaRecCorWidget::setMask(const QImage &mask)
{
    // Without a compressor the full cube's size is shown as the size to save.
    size_t size = form->sizeWidget->totalSize();
    if (compression && memoryRecorder && memoryRecorder->compressor) {
        memoryRecorder->compressor->setMask(&mask);
        qint64 bytes = 0;
        memoryRecorder->compressor->compressedSizeBytes(&bytes);
        // A negative count would turn into a huge unsigned size, so it becomes 0. With compression
        // on, scanAllowed takes a size of 0 as a reason to refuse saving.
        size = size_t(qMax<qint64>(bytes, 0));
    }
    form->sizeWidget->setCompressedSize(size);
    updateActions();
}

void VexaRecCorWidget::setRecordBlocked(bool blocked)
{
    // An unchanged flag returns early and spares a pass through updateActions, which may emit a
    // signal.
    if (blocked == recordBlocked)
        return;
    recordBlocked = blocked;
    updateActions();
}

void VexaRecCorWidget::setReferencesBlocked(bool blocked)
{
    if (blocked == referencesBlocked)
        return;
    referencesBlocked = blocked;
    updateActions();
}

// Writes the keys that the constructor reads. The scan name, its index number and the data
// directory are not among them.
void VexaRecCorWidget::saveSettings()
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("recording/refLocation"), refLocation);
    settings.setValue(QStringLiteral("recording/timestamp"), form->cbTimestamp->isChecked());
    settings.setValue(QStringLiteral("recording/index"), form->cbIndex->isChecked());
    settings.setValue(QStringLiteral("recording/maxFrames"), form->spinMaxFrames->value());
    settings.setValue(QStringLiteral("recording/stopAt"), form->rbEndStage->isChecked()    ? 1
                                                          : form->rbEndObject->isChecked() ? 2
                                                                                           : 0);
    settings.setValue(QStringLiteral("recording/trimFrames"), form->spinTrimFrames->value());
    settings.setValue(QStringLiteral("recording/trimScan"), form->cbTrimScan->isChecked());
    settings.sync();
}

// ---- the action rule

void VexaRecCorWidget::rebuildSaveTo(int kind)
{
    QComboBox *box = form->cbSaveTo;
    box->clear();
    const auto fits = [&]() {
        const int code = box->currentData().toInt();
        return kind == VexaCorrectionPoint ? code == VexaReferenceEmbedded
                                           : code == VexaReferenceScanSpecific || code == VexaReferenceDirectory;
    };
    if (box->count() > 0 && fits())
        return;
    // Point references offer the embedded location alone, and the other kinds never offer it. Each
    // item carries its location code as data, so an item can be found by code as well as by text.
    if (kind == VexaCorrectionPoint) {
        box->addItem(kEmbedded, VexaReferenceEmbedded);
    } else {
        box->addItem(kScanSpecific, VexaReferenceScanSpecific);
        box->addItem(kDirectorySpecific, VexaReferenceDirectory);
    }
}

// Derives the controls from the state in passes that build on each other: texts, memory controls,
// naming, the correction kind and, last, a running snapshot, which overrides the passes before it.
// A control that the chosen branches do not touch keeps what the previous call gave it. It can be
// called at any time, also without a camera.
void VexaRecCorWidget::updateActions()
{
    Ui::VexaRecCorWidget &f = *form;
    const bool noted = f.btScanSave->isEnabled();
    // The rule shows the state; checking a radio button here must not run its handler, which would clear the
    // references the state holds (those just taken from a scan, for one).
    const QSignalBlocker none(f.rbCorNone), point(f.rbCorPoint), nonuniform(f.rbCorNonuniform), saveTo(f.cbSaveTo);
    VexaAcquisition *camera = m_acquisition;
    // A camera that is not initialized yet counts as none: naming and saving are shut off along
    // with the correction.
    if (!camera || !camera->initialized) {
        enableAll(
            {f.rbCorNone, f.rbCorPoint,  f.rbCorNonuniform, f.lbReference,   f.cbSaveTo,       f.cbWhite,
             f.lbWhite,   f.btWhite1,    f.btWhite2,        f.lbWhiteLevel,  f.spinWhiteLevel, f.cbDark,
             f.lbDark,    f.btDark1,     f.btDark2,         f.btSetFromScan, f.teDescription,  f.btDir,
             f.edScan,    f.cbTimestamp, f.cbIndex,         f.spinIndex,     f.btScanSave,     f.cbScanAddToProject},
            false);
        f.widgetMemory->hide();
        f.btScan->hide();
        f.btSave->hide();
        enableAll({f.widgetMaxFrames, f.widgetStopAt, f.widgetTrimScan, f.widgetCubeSize}, false);
        f.tabWidget->setTabEnabled(1, false);
        f.btScanSave->setText(QStringLiteral("Save scan"));
    } else {
        const bool snapshot = camera->isSnapshot;
        const bool recording = camera->recording;
        // Texts.
        if (snapshot) {
            f.rbCorNonuniform->setText(QStringLiteral("Area (non-uniformity)"));
            if (scanMode) {
                f.btScan->setText(QStringLiteral("Scan"));
                f.btSave->setText(QStringLiteral("Save"));
            } else {
                f.btScanSave->setText(QStringLiteral("Save"));
            }
        } else {
            f.rbCorNonuniform->setText(QStringLiteral("Line (non-uniformity)"));
            if (scanMode) {
                f.btScan->setText(recording ? QStringLiteral("Stop") : QStringLiteral("Scan"));
                f.btSave->setText(QStringLiteral("Save"));
            } else {
                f.btScanSave->setText(recording ? QStringLiteral("Stop") : QStringLiteral("Record"));
            }
            f.rbCorPoint->setEnabled(false);
        }
        // Memory controls.
        const bool memoryMode = scanMode && memoryRecorder;
        // Scan mode shows separate buttons for scanning and saving. Without a memory recorder the
        // single combined button stays, even when scan mode is on.
        f.widgetMemory->setVisible(memoryMode);
        f.widgetMemory->setSizePolicy(QSizePolicy::Maximum, memoryMode ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        f.btScan->setVisible(memoryMode);
        f.btSave->setVisible(memoryMode);
        f.btScanSave->setVisible(!memoryMode);
        f.btScan->setEnabled(!recordBlocked);
        // The limits cannot change under a running recording, and a snapshot has no use for them
        // because it is a single frame.
        const bool editable = memoryMode && !recording && !snapshot;
        enableAll({f.widgetMaxFrames, f.widgetStopAt, f.widgetTrimScan}, editable);
        const bool held = editable && memoryHoldsScan();
        f.lbSavingCube->setVisible(held);
        f.widgetCubeSize->setEnabled(held);
        // A snapshot camera without a cube has nothing to name or save yet, so these controls are
        // left as the last call set them.
        if (!snapshot || camera->snapshotCube) {
            enableAll({f.teDescription, f.btDir, f.cbTimestamp, f.cbIndex, f.spinIndex, f.cbScanAddToProject}, true);
            // On a worker the name comes from the master and cannot be typed.
            f.edScan->setEnabled(!(qApp && qApp->property("isWorker").toBool()));
            f.btScanSave->setEnabled(!scanName().isEmpty() && !nameRefused() && !recordBlocked &&
                                     (!scanMode || (memoryRecorder && memoryRecorder->hasScan())));
        }
        // Takes over the state of btScanSave, which is kept up to date even while that button is
        // hidden, so this line must come after the one that sets it.
        f.btSave->setEnabled(editable && f.btScanSave->isEnabled());

        // Correction part.
        const VexaCorrection *c = camera->correction;
        const int kind = c ? c->kind : VexaCorrectionUnset;
        if (kind == VexaCorrectionUnset) {
            f.tabWidget->setTabEnabled(1, false);
        } else {
            const bool both = c->whiteReference && c->darkReference;
            enableAll({f.btSetFromScan, f.rbCorNone, f.rbCorPoint, f.rbCorNonuniform},
                      !referencesBlocked && !recording);
            f.lbWhiteInfo->setText(c->whiteDescription);
            f.lbDarkInfo->setText(c->darkDescription);
            // The exposures are kept on the labels themselves, so that a later exposureChanged
            // signal can redraw them through updateExposureLabels with nothing but the new value.
            f.lbWhiteExposure->setProperty("exposure", c->whiteExposureMs);
            f.lbDarkExposure->setProperty("exposure", c->darkExposureMs);
            // When the camera cannot tell its exposure, -1 differs from any stored positive
            // exposure, and the labels of existing references turn red.
            double exposure = -1.0;
            if (camera->getExposure(&exposure) != 0)
                exposure = -1.0;
            updateExposureLabels(exposure);
            switch (kind) {
            case VexaCorrectionNone:
                f.rbCorNone->setChecked(true);
                enableAll({f.lbReference, f.cbSaveTo}, false);
                f.cbWhite->setChecked(false);
                f.cbDark->setChecked(false);
                enableAll(
                    {f.cbWhite, f.cbDark, f.lbWhite, f.btWhite1, f.lbWhiteLevel, f.spinWhiteLevel, f.lbDark, f.btDark1},
                    false);
                f.btWhite1->setText(QStringLiteral("Define"));
                f.btDark1->setText(QStringLiteral("Define"));
                f.btWhite2->hide();
                f.btDark2->hide();
                f.tabWidget->setTabEnabled(1, true);
                break;
            case VexaCorrectionPoint:
                f.rbCorPoint->setChecked(true);
                enableAll({f.lbReference, f.cbSaveTo}, true);
                rebuildSaveTo(kind);
                f.cbSaveTo->setCurrentIndex(f.cbSaveTo->findData(int(VexaReferenceEmbedded)));
                f.tabWidget->setTabEnabled(1, both);
                if (!definingPointReference) {
                    enableAll({f.rbCorNone, f.rbCorPoint, f.rbCorNonuniform, f.cbWhite, f.lbWhite, f.btWhite1, f.cbDark,
                               f.lbDark, f.btDark1, f.lbWhiteLevel},
                              true);
                    f.spinWhiteLevel->setEnabled(false);
                    f.btWhite1->setText(QStringLiteral("Define"));
                    f.btDark1->setText(QStringLiteral("Define"));
                    f.btWhite2->hide();
                    f.btDark2->hide();
                } else {
                    // While a point is being picked, the kind cannot change and the other
                    // reference is locked. The two buttons of the reference being defined become
                    // the ones that set it and that cancel.
                    enableAll({f.rbCorNone, f.rbCorPoint, f.rbCorNonuniform, f.lbWhiteLevel, f.spinWhiteLevel}, false);
                    const bool w = definingWhiteReference;
                    enableAll({w ? f.cbWhite : f.cbDark, w ? f.lbWhite : f.lbDark, w ? f.btWhite1 : f.btDark1,
                               w ? f.btWhite2 : f.btDark2},
                              true);
                    (w ? f.btWhite1 : f.btDark1)->setText(QStringLiteral("Set reference"));
                    (w ? f.btWhite2 : f.btDark2)->setText(QStringLiteral("Cancel"));
                    (w ? f.btWhite2 : f.btDark2)->show();
                    enableAll({w ? f.cbDark : f.cbWhite, w ? f.lbDark : f.lbWhite, w ? f.btDark1 : f.btWhite1,
                               w ? f.btDark2 : f.btWhite2},
                              false);
                }
                break;
            case VexaCorrectionLine:
            case VexaCorrectionArea: {
                f.rbCorNonuniform->setChecked(true);
                f.tabWidget->setTabEnabled(1, both);
                f.lbReference->setEnabled(true);
                // During a line recording the reference controls are only disabled. Their location
                // and check marks stay as they were, so the panel goes on showing what the
                // recording uses.
                const bool frozen = kind == VexaCorrectionLine && recording;
                if (!frozen) {
                    f.cbSaveTo->setEnabled(true);
                    rebuildSaveTo(kind);
                    // An embedded or unknown location has no item in this box, so the location
                    // last chosen by the user is shown instead. The correction itself is not
                    // changed here.
                    const int location = c->referenceLocation;
                    const QString text = location == VexaReferenceScanSpecific ? kScanSpecific
                                         : location == VexaReferenceDirectory  ? kDirectorySpecific
                                                                               : refLocation;
                    f.cbSaveTo->setCurrentIndex(f.cbSaveTo->findText(text));
                    f.cbWhite->setChecked(true);
                    f.cbDark->setChecked(true);
                    enableAll({f.cbWhite, f.cbDark, f.lbWhite, f.lbDark, f.lbWhiteLevel}, true);
                    enableAll({f.btWhite1, f.btDark1}, !referencesBlocked);
                    const QString text1 =
                        kind == VexaCorrectionLine ? QStringLiteral("Record") : QStringLiteral("Define");
                    f.btWhite1->setText(text1);
                    f.btDark1->setText(text1);
                    f.spinWhiteLevel->setEnabled(false);
                } else {
                    enableAll({f.cbSaveTo, f.cbWhite, f.lbWhite, f.btWhite1, f.btWhite2, f.lbWhiteLevel,
                               f.spinWhiteLevel, f.cbDark, f.lbDark, f.btDark1, f.btDark2},
                              false);
                    f.btWhite1->setText(QStringLiteral("Record"));
                    f.btDark1->setText(QStringLiteral("Record"));
                }
                f.btWhite2->hide();
                f.btDark2->hide();
                break;
            }
            default:
                break;
            }
        }
        // Has to come after the branch for the kind, because it takes back what that branch
        // enabled: no reference or kind may change while a snapshot is being acquired.
        if (snapshot && camera->acquiring)
            enableAll({f.rbCorNone, f.rbCorPoint, f.rbCorNonuniform, f.lbReference, f.cbSaveTo, f.cbWhite, f.lbWhite,
                       f.btWhite1, f.btWhite2, f.lbWhiteLevel, f.spinWhiteLevel, f.cbDark, f.lbDark, f.btDark1,
                       f.btDark2, f.btSetFromScan},
                      false);
    }
    // Rows were shown and hidden above, so the pages are laid out again only now.
    fitPages();
    // The save button's state on entry stands for what the application was last told. Both
    // conditions are compared with it, so the signal also goes out whenever they differ from each
    // other, for example with complete references and a refused name.
    if (referencesDefined() != noted || scanAllowed() != noted)
        emit updateAppActions();
}

void VexaRecCorWidget::updateExposureLabels(double exposure)
{
    for (QLabel *label : {form->lbWhiteExposure, form->lbDarkExposure}) {
        const QVariant stored = label->property("exposure");
        const double reference = stored.isValid() ? stored.toDouble() : 0.0;
        // A reference without a positive exposure, such as one not recorded yet, gets an empty
        // label rather than a comparison with 0.
        if (!stored.isValid() || !(reference > 0.0)) {
            label->clear();
            continue;
        }
        // Compared to 0.01 ms, halves away from zero.
        const bool differs = m_acquisition && std::llround(exposure * 100.0) != std::llround(reference * 100.0);
        // With a reference of 20 ms, a camera at 20.004 ms gives 2000 on both sides and plain
        // text, while 20.006 ms gives 2001 and red. The number shown is the reference's exposure,
        // not the camera's.
        const QString pattern =
            differs ? QStringLiteral("<b><font color=\"red\">%1 ms</font></b>") : QStringLiteral("%1 ms");
        label->setText(QStringLiteral("with exposure of %1").arg(pattern.arg(reference, 0, 'f', 2)));
    }
}

// ---- correction kind and reference location

void VexaRecCorWidget::blockComponentSignals(bool block)
{
    // Sets the block outright and does not count: a nested call with false also ends the block of
    // its caller. Code that can run inside another block must therefore restore the state it
    // found.
    for (QObject *o :
         std::initializer_list<QObject *>{form->rbCorNone, form->rbCorPoint, form->rbCorNonuniform, form->cbSaveTo})
        o->blockSignals(block);
}

void VexaRecCorWidget::on_rbCorNone_toggled(bool checked)
{
    // The signal comes from the button that goes off as well as from the one that goes on; only
    // the latter chooses a kind.
    if (!checked || !m_acquisition)
        return;
    m_acquisition->correction->clear();
    // Listeners are told between the clearing and the new kind, so during this signal the new kind
    // is not in place yet.
    emit referencesCleared();
    m_acquisition->correction->kind = VexaCorrectionNone;
    blockComponentSignals(true);
    updateActions();
    blockComponentSignals(false);
    emit updateAppActions();
}

void VexaRecCorWidget::on_rbCorNonuniform_toggled(bool checked)
{
    if (checked && m_acquisition)
        chooseKind(m_acquisition->isSnapshot ? VexaCorrectionArea : VexaCorrectionLine, refLocation);
}

void VexaRecCorWidget::on_rbCorPoint_toggled(bool checked)
{
    if (!checked || !m_acquisition)
        return;
    chooseKind(VexaCorrectionPoint, kEmbedded);
    if (!m_acquisition->isSnapshot)
        emit displayMessage(QStringLiteral(
            "<font color=\"red\">Point reference is currently not supported for line-scan cameras</font>"));
}

// Starts the correction afresh with another kind, which costs both references. The location must
// be one of the texts that rebuildSaveTo offers for that kind, or the box ends up with no
// selection.
void VexaRecCorWidget::chooseKind(int kind, const QString &location)
{
    m_acquisition->correction->clear();
    emit referencesCleared();
    m_acquisition->correction->kind = kind;
    blockComponentSignals(true);
    form->cbWhite->setChecked(true);
    form->cbDark->setChecked(true);
    rebuildSaveTo(kind);
    form->cbSaveTo->setCurrentIndex(form->cbSaveTo->findText(location));
    // The box is silenced, so its handler is called directly. It stores the location in the
    // correction and then runs updateActions.
    on_cbSaveTo_currentIndexChanged(form->cbSaveTo->currentText());
    blockComponentSignals(false);
    emit updateAppActions();
}

void VexaRecCorWidget::on_cbSaveTo_currentIndexChanged(const QString &text)
{
    if (!m_acquisition)
        return;
    VexaCorrection *c = m_acquisition->correction;
    const int location = locationFromText(text);
    // A text that names no location makes it unknown only if the box has items; an empty box
    // leaves the stored location alone.
    if (location != 0)
        c->referenceLocation = location;
    else if (form->cbSaveTo->count() > 0)
        c->referenceLocation = VexaReferenceUnknown;
    qInfo().noquote() << QStringLiteral("refLocation change ") + QString::number(c->referenceLocation);
    // chooseKind calls this with the signals already blocked, so the state found is put back at
    // the end instead of simply unblocking.
    const bool blocked = form->cbSaveTo->signalsBlocked();
    blockComponentSignals(true);
    // Kind and location must fit each other: a point reference is embedded, and a line or area
    // reference never is. A mismatch is put right in the box and in the correction together.
    if (c->kind == VexaCorrectionPoint) {
        form->cbSaveTo->setCurrentIndex(form->cbSaveTo->findText(kEmbedded));
        c->referenceLocation = VexaReferenceEmbedded;
    } else if ((c->kind == VexaCorrectionLine || c->kind == VexaCorrectionArea) &&
               c->referenceLocation == VexaReferenceEmbedded) {
        form->cbSaveTo->setCurrentIndex(form->cbSaveTo->findText(refLocation));
        // Any remembered text other than the directory one, even an unknown one from the settings
        // file, counts as scan-specific.
        c->referenceLocation = refLocation == kDirectorySpecific ? VexaReferenceDirectory : VexaReferenceScanSpecific;
    }
    updateActions();
    blockComponentSignals(blocked);
}

// This signal comes only from the user's own choice, so index changes made by the code do not
// overwrite the remembered location. Point is left out because its single location would displace
// the choice made for line and area.
void VexaRecCorWidget::on_cbSaveTo_activated(int)
{
    const int kind = correctionKind();
    if (kind == VexaCorrectionLine || kind == VexaCorrectionArea)
        refLocation = form->cbSaveTo->currentText();
}

void VexaRecCorWidget::on_spinWhiteLevel_valueChanged(double value)
{
    // A level of 0, 1 or beyond is ignored and the correction keeps the level it had.
    if (m_acquisition && value > 0.0 && value < 1.0)
        m_acquisition->correction->whiteLevel = float(value);
}

// ---- reference buttons

void VexaRecCorWidget::on_btWhite1_clicked()
{
    recordReference(true);
}

void VexaRecCorWidget::on_btDark1_clicked()
{
    recordReference(false);
}

// Defines the white or the dark reference in the way of the current kind. A line reference is
// recorded anew by the camera, and an area reference takes the snapshot at hand. A point reference
// needs two clicks: the first starts the picking and the second sets it.
void VexaRecCorWidget::recordReference(bool white)
{
    if (!m_acquisition)
        return;
    VexaAcquisition *camera = m_acquisition;
    VexaCorrection *c = camera->correction;
    blockComponentSignals(true);
    // The controls are brought up to date before the signal goes out, so its listeners find the
    // panel already in the new state.
    const auto done = [&](bool recorded) {
        updateActions();
        if (recorded)
            emit white ? whiteReferenceRecorded() : darkReferenceRecorded();
    };
    switch (c->kind) {
    case VexaCorrectionPoint:
        if (!definingPointReference) {
            definingPointReference = true;
            definingWhiteReference = white;
            updateActions();
            emit definePointReference(white, true);
            break;
        }
        // The listener has to store the reference in the correction during this signal, since the
        // next line already looks for it. A queued connection would come too late.
        emit setPointReference(white);
        if (white ? c->whiteReference : c->darkReference) {
            // The reference is as old as the scan it comes from, so that scan's time is noted.
            // Only a line reference, captured by this very click, gets the current time.
            const QDateTime at = camera->lastStopTime;
            (white ? c->whiteAcquiredAt : c->darkAcquiredAt) = at;
            (white ? c->whiteDescription : c->darkDescription) =
                QStringLiteral("point spectrum from scan %1").arg(at.toString(kTimeFormat));
        }
        definingPointReference = false;
        emit definePointReference(white, false);
        done(true);
        break;
    case VexaCorrectionArea:
        if (camera->setReference(camera->snapshotCube, white) != 0) {
            emit displayMessage(
                QStringLiteral("Error: Cannot set reference (%1)").arg(camera->lastErrorMessage.toHtmlEscaped()));
            break;
        }
        (white ? c->whiteAcquiredAt : c->darkAcquiredAt) = camera->lastStopTime;
        (white ? c->whiteDescription : c->darkDescription) =
            QStringLiteral("from scan %1").arg(camera->lastStopTime.toString(kTimeFormat));
        done(true);
        break;
    case VexaCorrectionLine: {
        if (camera->recordReference(white) != 0) {
            emit displayMessage((white ? QStringLiteral("Failed to record white reference: %1")
                                       : QStringLiteral("Failed to record dark reference: %1"))
                                    .arg(camera->lastErrorMessage.toHtmlEscaped()));
            // A failed capture leaves nothing for the stage and session panels to count as recorded.
            done(false);
            break;
        }
        const QDateTime now = QDateTime::currentDateTime();
        (white ? c->whiteAcquiredAt : c->darkAcquiredAt) = now;
        (white ? c->whiteDescription : c->darkDescription) =
            QStringLiteral("acquired %1").arg(now.toString(kTimeFormat));
        float temperature = 0.0f;
        // The temperature is stored only when the camera supports it and the read succeeds;
        // otherwise the correction's field is not touched here.
        if (camera->supportsSensorTemperature() && camera->getSensorTemperature(&temperature) == 0)
            (white ? c->whiteSensorTemperature : c->darkSensorTemperature) = temperature;
        done(true);
        break;
    }
    default:
        break;
    }
    blockComponentSignals(false);
}

// Cancels the picking of a point. Listeners are told that it has ended, as after a finished
// choice, but setPointReference is not sent, so no reference is set.
void VexaRecCorWidget::secondReferenceButton(bool white)
{
    if (correctionKind() != VexaCorrectionPoint)
        return;
    definingPointReference = false;
    definingWhiteReference = white;
    emit definePointReference(white, false);
    updateActions();
}

void VexaRecCorWidget::on_btWhite2_clicked()
{
    secondReferenceButton(true);
}

void VexaRecCorWidget::on_btDark2_clicked()
{
    secondReferenceButton(false);
}

void VexaRecCorWidget::on_btSetFromScan_clicked()
{
    // A listener that fills the correction may also move the kind buttons, and their handlers
    // would clear the references just taken from the scan.
    blockComponentSignals(true);
    emit setCorFromScan();
    blockComponentSignals(false);
}

// ---- naming, directory and options

QString VexaRecCorWidget::composedScanName() const
{
    // With the name abc, index 7 and both boxes checked, the result is abc_7_ followed by the
    // time. The clock is read at each call, so two calls can give different names; makeScanName
    // keeps its result in currentScanName.
    QString name = scanName();
    if (form->cbIndex->isChecked())
        name += QStringLiteral("_") + QString::number(form->spinIndex->value());
    if (form->cbTimestamp->isChecked())
        name += QStringLiteral("_") + QDateTime::currentDateTime().toString(kTimeFormat);
    return name;
}

QString VexaRecCorWidget::scanNameRefusal(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("Empty scan name");
    if (!vexaScanNameIsValid(name))
        return QStringLiteral("Scan name '%1' names no file below the data directory (no absolute path, drive, "
                              "\".\" or \"..\", \"!\", control or reserved characters)")
            .arg(name.toHtmlEscaped());
    return QString();
}

bool VexaRecCorWidget::nameRefused() const
{
    // Recording and saving check the name only once they start; Record follows that check, so that a name it
    // refuses never starts the camera. An empty name keeps its own rules.
    const QString name = composedScanName();
    // With the index on, an empty typed name still composes to something like _7, so the callers
    // test the typed name for emptiness themselves.
    return !name.isEmpty() && !scanNameRefusal(name).isEmpty();
}

int VexaRecCorWidget::makeScanName()
{
    // The name is stored before it is checked, so after a failure currentScanName holds the
    // refused one. Callers must go by the return value: 0, or -51001 with the reason in
    // lastMessage.
    currentScanName = composedScanName();
    const QString why = scanNameRefusal(currentScanName);
    if (why.isEmpty())
        return 0;
    lastErrorCode = -51001;
    lastMessage = QStringLiteral("%1: %2").arg(lastErrorCode).arg(why);
    return lastErrorCode;
}

// Belongs after the scan has used its name. Raising the index changes only the next composed name,
// while the project is given currentScanName, the one just used. At the box's maximum the index
// stays where it is.
void VexaRecCorWidget::namingFollowUp()
{
    if (form->cbIndex->isChecked())
        form->spinIndex->setValue(form->spinIndex->value() + 1);
    if (form->cbScanAddToProject->isChecked())
        emit addScanToProject(currentScanName);
}

void VexaRecCorWidget::on_btDir_clicked()
{
    if (!m_prompts)
        return;
    const QString chosen =
        m_prompts->getExistingDirectory(QStringLiteral("Data directory"), dataDirectory, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty() || !QDir(chosen).exists())
        return;
    // setDataDirectory emits nothing, so a change made by the user is announced separately here,
    // while one made by code stays silent.
    setDataDirectory(chosen);
    emit dataDirChanged(chosen);
}

// Workers are sent the typed name alone, without the index or the time stamp that composedScanName
// adds.
void VexaRecCorWidget::on_edScan_textChanged()
{
    updateActions();
    // The workers split what they receive at "!" and line breaks; such characters never reach them.
    emit broadcastToWorkers(QStringLiteral("scan name %1").arg(vexaCleanScanName(scanName())));
}

void VexaRecCorWidget::incrementScanName()
{
    form->edScan->modifyCurrentSegmentValue(1);
}

void VexaRecCorWidget::on_spinMaxFrames_valueChanged(int value)
{
    // No more frames can be trimmed than are recorded: lowering the limit from 1000 to 10 also
    // pulls a trim value of 20 down to 10.
    form->spinTrimFrames->setMaximum(value);
    if (memoryRecorder)
        memoryRecorder->maxFrames = value;
    emit maxFramesChanged(value);
}

bool VexaRecCorWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The box counts as disabled when its row is, so clicks do nothing while updateActions has
    // locked the row. A click that toggles the box is used up here.
    if (watched == form->widgetTrimScan && event->type() == QEvent::MouseButtonRelease &&
        form->cbTrimScan->isEnabled()) {
        form->cbTrimScan->toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VexaRecCorWidget::fitPages()
{
    // The tab widget places its pages itself, and a page out of view keeps the sizes of its nested rows from before
    // some of them were shown or hidden: the panel's layout would go on asking for the widest the pages ever were.
    // Laying each page out again renews them, and the tab widget then tells the panel's layout.
    for (QWidget *page : {form->grpCor, form->grpRec})
        page->layout()->activate();
    form->tabWidget->updateGeometry();
}

void VexaRecCorWidget::showEvent(QShowEvent *event)
{
    // Rows may have changed while the panel was hidden, so the pages are laid out again before it
    // is shown.
    fitPages();
    QWidget::showEvent(event);
}
