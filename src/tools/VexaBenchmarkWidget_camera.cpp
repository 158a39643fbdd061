// The benchmark panel's camera and project: the camera data (accepted ranges, raw wavelengths, the state a sweep
// puts back), the enabling of the controls and the plot title.
#include "tools/VexaBenchmarkWidget.h"

#include "compute/VexaBackend.h"
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "tools/VexaBenchmarkPlots.h"
#include "ui_VexaBenchmarkWidget.h"

#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

// Wraps the acquisition in an adapter the widget owns and makes it the panel's camera. Passing the
// same acquisition again changes nothing, so the wavelengths already read stay in use.
void VexaBenchmarkWidget::setAcquisition(VexaAcquisition *camera)
{
    if (m_ownCamera && m_ownCamera->acquisition() == camera)
        return;
    // The panel's camera goes first: the adapter it points to is replaced.
    std::unique_ptr<VexaAcquisitionBenchmarkCamera> next;
    if (camera)
        next = std::make_unique<VexaAcquisitionBenchmarkCamera>(camera);
    setCamera(next.get());
    m_ownCamera = std::move(next);
}

// Stores the camera without owning it and drops what was read from the previous one;
// initializeCameraData has to fill it again. A null camera is allowed and turns ROI and resampling
// off.
void VexaBenchmarkWidget::setCamera(VexaBenchmarkCamera *camera)
{
    m_camera = camera;
    m_cameraDataReady = false;
    m_rawRange = m_spatialRange = BandRange();
    m_rawWavelengths.clear();
    if (camera) {
        m_results.supportsRoi = camera->supportsRoi();
        m_results.supportsResampling = camera->supportsResampling();
    } else {
        m_results.supportsRoi = m_results.supportsResampling = m_results.modelUsesResampled = false;
        // updateControls narrows these boxes to a sensor's wavelengths and a classifier's bands,
        // so without a camera the wide ranges return.
        ui->resampleStart->setRange(0, 2500);
        ui->resampleStep->setRange(1, 2500);
        ui->resampleStop->setRange(0, 2500);
        ui->modelStart->setRange(1, 1000);
        ui->modelStep->setRange(1, 1000);
        ui->modelStop->setRange(1, 1000);
        for (QSpinBox *box : {ui->resampleStart, ui->resampleStop})
            box->setSingleStep(ui->resampleStep->value());
        for (QSpinBox *box : {ui->modelStart, ui->modelStop})
            box->setSingleStep(ui->modelStep->value());
    }
    updateControls();
}

void VexaBenchmarkWidget::setProject(VexaProject *project)
{
    m_project = project;
    updateTitle();
    updateControls();
}

// Reads the accepted ranges and the raw wavelengths once per camera. It changes the camera's
// settings to do so, hence the saved state that goes back on the later exits. m_cameraDataReady is
// set only after success, so a read that failed, or was put off because the camera was acquiring,
// is tried again on the next call.
void VexaBenchmarkWidget::initializeCameraData()
{
    if (m_cameraDataReady || !m_camera || m_camera->isAcquiring())
        return;
    VexaBenchmarkCamera &camera = *m_camera;
    if (camera.supportsRoi()) {
        if (camera.roiRequirements(&m_spatialRange, &m_rawRange) != 0) {
            emit displayError(QStringLiteral("Failed to get maximum amount of bands: %1").arg(camera.lastMessage()));
            return;
        }
    } else {
        // Without ROI support the increment is the full count, so parseRoiSizes answers "min" with
        // the full count as well.
        m_rawRange = {camera.bandCount(), 0, camera.bandCount()};
        m_spatialRange = {camera.sampleCount(), 0, camera.sampleCount()};
    }
    saveCameraState();
    m_rawWavelengths.clear();
    // The raw wavelengths are those of the whole sensor, unresampled.
    if (camera.supportsResampling() && camera.canReturnWavelengths()) {
        if (camera.setResampling(false, 0, 0, 0, 0) != 0) {
            emit displayError(QStringLiteral("Failed to disable resampling: %1").arg(camera.lastMessage()));
            restoreCameraState();
            return;
        }
        if (camera.supportsRoi() && camera.setRoi(0, 0, m_spatialRange.maximum, m_rawRange.maximum) != 0) {
            emit displayError(QStringLiteral("Failed to set ROI: %1").arg(camera.lastMessage()));
            restoreCameraState();
            return;
        }
    }
    // A camera that cannot tell its wavelengths keeps the list it was given (from a header): asking its device
    // would empty that list and fail.
    if (camera.canReturnWavelengths() && camera.setWavelengthsFromDevice() != 0) {
        emit displayError(QStringLiteral("Failed to get wavelengths: %1").arg(camera.lastMessage()));
        restoreCameraState();
        return;
    }
    // Copied before the saved ROI and resampling go back.
    m_rawWavelengths = camera.wavelengths();
    restoreCameraState();
    m_cameraDataReady = true;
    updateControls();
}

// Needs a camera. The ROI and the resampling are flagged as saved only after they were read, so
// restoreCameraState leaves alone what could not be read. A failed ROI read ends the method before
// the resampling is asked for.
void VexaBenchmarkWidget::saveCameraState()
{
    CameraState &state = m_savedCamera;
    state = CameraState();
    state.displayBand = m_camera->displayBand();
    if (m_camera->supportsRoi()) {
        if (m_camera->roi(&state.x, &state.y, &state.width, &state.height) != 0) {
            emit displayError(QStringLiteral("Failed to get initial camera ROI: %1").arg(m_camera->frameError()));
            return;
        }
        state.roiSaved = true;
    }
    if (m_camera->supportsResampling()) {
        if (m_camera->resampling(&state.resampling, &state.start, &state.step, &state.stop, &state.count) != 0) {
            emit displayError(
                QStringLiteral("Failed to get initial camera resampling: %1").arg(m_camera->frameError()));
            return;
        }
        state.resamplingSaved = true;
    }
}

// Puts back the ROI, then the resampling, then the display band, and stops at the first failure,
// leaving the later ones as they are. Without a camera it does nothing.
void VexaBenchmarkWidget::restoreCameraState()
{
    const CameraState &state = m_savedCamera;
    if (!m_camera)
        return;
    if (state.roiSaved && m_camera->setRoi(state.x, state.y, state.width, state.height) != 0) {
        emit displayError(QStringLiteral("Failed to reset camera ROI: %1").arg(m_camera->frameError()));
        return;
    }
    if (state.resamplingSaved) {
        int result = 0;
        // A step of NaN is the mark for an explicit list; NaN differs from itself, so == could not
        // find it.
        if (state.resampling && std::isnan(state.step)) {
            // The camera resampled to an explicit list: the project's own bands.
            const VexaImage *first = m_project && !m_project->images.isEmpty() ? m_project->images.first() : nullptr;
            if (first && first->wavelengths)
                result = m_camera->setResamplingWavelengths(
                    std::vector<double>(first->wavelengths->begin(), first->wavelengths->end()));
        } else {
            result = m_camera->setResampling(state.resampling, state.start, state.step, state.stop, state.count);
        }
        if (result != 0) {
            emit displayError(QStringLiteral("Failed to reset camera resampling: %1").arg(m_camera->frameError()));
            return;
        }
    }
    m_camera->setDisplayBand(state.displayBand);
}

// Tells whether a raw wavelength is absent from the first image's list. The comparison is exact:
// raw bands at 400 and 402.5 nm against image bands at 400 and 410 nm give true, and so would 400
// against 400.01. An image without wavelengths counts as needing resampling; with no images or no
// raw wavelengths the answer is false.
bool VexaBenchmarkWidget::imagesNeedResampling() const
{
    if (!m_project || m_project->images.isEmpty() || m_rawWavelengths.isEmpty())
        return false;
    const QVector<double> *image = m_project->images.first()->wavelengths;
    if (!image)
        return true;
    for (double w : m_rawWavelengths)
        if (!image->contains(w))
            return true;
    return false;
}

// Derives the state of the controls from the camera, the project and the running flag. The order
// matters: the ROI edit and the check boxes are set first, because their enabled and checked
// states are read back for resamplingOn and modelOn, which steer much of the rest.
void VexaBenchmarkWidget::updateControls()
{
    const bool R = m_running, C = m_camera != nullptr;
    for (QWidget *control : std::initializer_list<QWidget *>{
             ui->frameCountLabel, ui->frameCountSpinBox, ui->droppedPrefixLabel, ui->droppedPercentage,
             ui->droppedSuffixLabel, ui->updateFrequencyLabel, ui->updateFrequencySpinBox})
        control->setEnabled(!R);
    const bool roiOn = C && !R && m_results.supportsRoi;
    for (QWidget *control : std::initializer_list<QWidget *>{ui->roiLabel, ui->roiSizesLabel, ui->roiSizesEdit,
                                                             ui->roiSizesType, ui->roiWidthLabel, ui->roiWidthEdit})
        control->setEnabled(roiOn);
    ui->rawCheck->setEnabled(C && !R);

    const bool resamplingPossible = C && m_results.supportsResampling;
    ui->resampleCheck->setEnabled(resamplingPossible && !R);
    ui->resampleCheck->setChecked(resamplingPossible && m_wantResampled);
    const bool modelPossible =
        C && m_project && (m_project->classifier || m_project->hasEnoughTrainingData()) && m_camera->correctionUsable();
    ui->modelCheck->setEnabled(modelPossible && !R);
    ui->modelCheck->setChecked(modelPossible && m_wantModel);

    const bool resamplingOn = ui->resampleCheck->isEnabled() && ui->resampleCheck->isChecked();
    // The model search shifts the ROI, so it counts as on only while the ROI sizes can be edited,
    // which also means that no sweep is running.
    const bool modelOn = ui->modelCheck->isEnabled() && ui->modelCheck->isChecked() && ui->roiSizesEdit->isEnabled();
    const bool need = imagesNeedResampling();
    const bool gridOn = resamplingOn || (modelOn && need);

    auto *items = qobject_cast<QStandardItemModel *>(ui->roiSizesType->model());
    for (int i = 0; items && i < ui->roiSizesType->count(); ++i)
        if (ui->roiSizesType->itemText(i).contains(QLatin1String("Resampled"))) {
            items->item(i)->setEnabled(gridOn);
            // The choice falls back to the first entry only while the list is enabled; a running
            // sweep disables it and so keeps the current choice.
            if (ui->roiSizesType->isEnabled() && !gridOn && ui->roiSizesType->currentIndex() == i)
                ui->roiSizesType->setCurrentIndex(0);
        }
    for (QWidget *label : {ui->startLabel, ui->stepLabel, ui->stopLabel})
        label->setEnabled(resamplingOn || modelOn);
    for (QWidget *control : std::initializer_list<QWidget *>{ui->resampleWavelengthLabel, ui->resampleStart,
                                                             ui->resampleStep, ui->resampleStop})
        control->setEnabled(gridOn);
    for (QWidget *control :
         std::initializer_list<QWidget *>{ui->modelBandsLabel, ui->modelStart, ui->modelStep, ui->modelStop})
        control->setEnabled(modelOn);
    // With a camera, the button stays enabled during a sweep whatever the check boxes say.
    ui->startButton->setEnabled(
        C && (R || (!m_startBlocked &&
                    (ui->rawCheck->isChecked() || ui->resampleCheck->isChecked() || ui->modelCheck->isChecked()))));

    if (gridOn) {
        const QVector<double> *image =
            m_project && !m_project->images.isEmpty() ? m_project->images.first()->wavelengths : nullptr;
        double low = 0, high = 2500;
        // A model that needs resampled bands is held to the wavelengths of the first image;
        // otherwise the sensor sets the limits, or 0 to 2500 while its wavelengths are unknown.
        if (modelOn && need && image && !image->isEmpty()) {
            low = image->first();
            high = image->last();
        } else if (!m_rawWavelengths.isEmpty()) {
            low = m_rawWavelengths.first();
            high = m_rawWavelengths.last();
        }
        if (low > high)
            std::swap(low, high);
        // Rounds inwards, so the whole-number limits stay within the bands: 397.4 to 1003.8 nm
        // gives 398 to 1003.
        const int startMin = int(std::ceil(low)), stopMax = int(std::floor(high));
        // Read before the limits change, because a spin box moves its value into new limits by
        // itself.
        const int start = ui->resampleStart->value(), stop = ui->resampleStop->value();
        ui->resampleStart->setMinimum(startMin);
        ui->resampleStop->setMaximum(stopMax);
        if (start < startMin || start > ui->resampleStart->maximum())
            ui->resampleStart->setValue(startMin);
        if (stop > stopMax || stop < ui->resampleStop->minimum())
            ui->resampleStop->setValue(stopMax);
        ui->resampleStep->setMaximum(std::max(1, ui->resampleStop->value() - ui->resampleStart->value()));
    }
    // modelOn implies a project, so the pointer needs no test here. The stop is one past the last
    // band, as findModels reads it: 224 classifier bands allow a stop of 225 and a start of 224.
    if (modelOn && m_project->classifier) {
        ui->modelStop->setMaximum(m_project->classifier->inputBandCount + 1);
        ui->modelStart->setMaximum(ui->modelStop->maximum() - 1);
        ui->modelStep->setMaximum(std::max(1, ui->modelStop->value() - ui->modelStart->value()));
    }
}

QString VexaBenchmarkWidget::titleText() const
{
    return m_title ? m_title->text() : QString();
}

// Builds the title from the project's compute device, or empties it without a project. The title
// element has to exist before the first call.
void VexaBenchmarkWidget::updateTitle()
{
    QString title;
    if (m_project) {
        vx::DeviceScope device(int(m_project->backendDevice));
        std::string name, platform, toolkit, compute;
        vx::deviceInfo(name, platform, toolkit, compute);
        title = QString::fromStdString(name).replace(QLatin1Char('_'), QLatin1Char(' '));
        for (const QString &line : QString::fromStdString(vx::infoString()).split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1Char('[')))
                continue;
            // The name runs from after the colon, or after the bracket when there is no colon, to
            // the first comma: "[0] Vendor: Some Device, 8192 MB" gives "Some Device". Without a
            // comma, left(-1) keeps the whole rest.
            const int colon = line.indexOf(QLatin1Char(':'));
            QString second = line.mid((colon >= 0 ? colon : line.indexOf(QLatin1Char(']'))) + 1);
            second = second.left(second.indexOf(QLatin1Char(','))).trimmed();
            if (second != title)
                title += QLatin1Char(' ') + second;
            break;
        }
        title += QStringLiteral(" - %1 %2 (%3)")
                     .arg(QString::fromStdString(platform), QString::fromStdString(compute),
                          QString::fromStdString(toolkit));
    }
    m_title->setText(title);
    ui->speedROIPlot->replot(QCustomPlot::rpQueuedReplot);
}
