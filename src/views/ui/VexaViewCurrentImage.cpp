// The current image of the window: making an image current, redrawing it after a display choice changed, its
// bands, the preview and band view kinds, the display range with its automatic stretch, and the wiring of each
// new project to the spectral plot and to these actions.

#include "views/ui/VexaViewActions.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "images/VexaPointAnnotation.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QListWidget>
#include <QMainWindow>
#include <QSettings>
#include <QStatusBar>

#include <algorithm>
#include <memory>

namespace {

// Formats whose scans are best judged band by band: a project of them starts in the single-band view.
bool startsWithBandView(int formatId)
{
    // The answer decides the starting imageViewKind in projectReplaced: true gives 2, false gives
    // 1. A format id that is not listed, including one added later, therefore starts in the
    // preview.
    switch (formatId) {
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 12:
    case 14:
        return true;
    default:
        return false;
    }
}

// The window slot of that name, when the window has it; the camera and scan side lies above these actions.
bool invokeIfPresent(QObject *target, const char *slot)
{
    // The lookup needs the full signature in Qt's normalized form. Testing first makes a window
    // without the slot a quiet false instead of a runtime warning from invokeMethod.
    if (!target || target->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(slot)) < 0)
        return false;
    // invokeMethod wants the bare name, so "addScanInMemory()" is cut to "addScanInMemory". No
    // arguments are passed, and the result tells only whether the call could be made, not what the
    // slot achieved.
    const QByteArray name = QByteArray(slot).left(QByteArray(slot).indexOf('('));
    return QMetaObject::invokeMethod(target, name.constData());
}

} // namespace

// The widget is looked up by object name on every call instead of being kept as a member, so no
// stale pointer can remain here. The result may be null.
VexaImageWidget *VexaViewActions::view() const
{
    return workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
}

VexaSpectralPlot *VexaViewActions::plot() const
{
    return workbench().findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot"));
}

QWidget *VexaViewActions::dialogParent() const
{
    return workbench().dialogParent();
}

// Returns -1 both when the list is absent and when no row is current, so callers have one value to
// test for "no class".
int VexaViewActions::classRow() const
{
    auto *classes = workbench().findKnown<QListWidget>(QStringLiteral("classList"));
    return classes ? classes->currentRow() : -1;
}

bool VexaViewActions::liveItemSelected() const
{
    auto *list = workbench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    return list && list->isLiveAcquisitionSelected();
}

// Changes the layer in both places but draws nothing; the caller has to redraw afterwards, as
// on_actionViewVisualization_triggered does with currentImageLabelsChanged.
void VexaViewActions::setLabelLayerShown(int layer)
{
    labelLayerShown = layer;
    // The view keeps a copy for the action rule and the panels that read it there.
    if (VexaImageWidget *v = view())
        v->labelLayerShown = layer;
}

// Runs in two halves: first the state tied to the former project is dropped, then the new project
// is wired and its starting values are set. A null project gets only the first half.
void VexaViewActions::projectReplaced(VexaProject *project)
{
    // imageChanged hands this index to storePendingStrokes, so it must not keep naming a row of
    // the former project.
    currentImageIndex = -1;
    undoClear();
    // The old project's cubes are gone; a camera shown in the frame view stays.
    if (acqState() < 1)
        emit frameCubeChanged(nullptr, 0, 0);
    VexaSpectralPlot *p = plot();
    if (p)
        p->clear();
    if (!project)
        return;

    if (p) {
        // These connections have the project at one end, so Qt removes them when it is destroyed.
        // They are not unique connections: calling this method twice with the same project would
        // run every slot twice per signal.
        connect(project, &VexaProject::bandDetailsLoaded, p, &VexaSpectralPlot::setBandInfo);
        connect(project, &VexaProject::previewBandsSet, p, &VexaSpectralPlot::setPreviewBands);
        connect(project, &VexaProject::classStatsUpdated, p, &VexaSpectralPlot::updateClassStats);
        connect(project, &VexaProject::bandSelectionLoaded, p, &VexaSpectralPlot::setBandSelection);
        connect(p, &VexaSpectralPlot::bandSelectionChanged, project, &VexaProject::setBandAsSelected);
        // Once for the life of the window, however many projects come and go.
        connect(p, &VexaSpectralPlot::minMaxDisplayValueChanged, this,
                &VexaViewActions::setDisplayValuesFromSpectralPlot, Qt::UniqueConnection);
        connect(p, &VexaSpectralPlot::maxValidValueChanged, this, &VexaViewActions::setMaxValidValueFromSpectralPlot,
                Qt::UniqueConnection);
        // Qt::UniqueConnection works only with pointers to member functions; replacing such a
        // target with a lambda would add one more connection per project.
        connect(p, &VexaSpectralPlot::bandSelectionChanged, &workbench(), &VexaWorkbench::updateActions,
                Qt::UniqueConnection);
    }
    connect(project, &VexaProject::displayValueUpdated, this, &VexaViewActions::setDisplayValuesFromProject);
    connect(project, &VexaProject::displayValueUpdatedByAutoStretch, this,
            &VexaViewActions::setDisplayValuesFromProjectAutoUpdate);
    connect(project, &VexaProject::maxValidValueUpdated, this, &VexaViewActions::setMaxValidValueFromProject);
    connect(project, &VexaProject::maxCacheSizeUpdated, this, &VexaViewActions::setMaxCacheSize);

    // The view kinds and layers a project starts with, and the settings that come with a new project.
    imageViewKind = startsWithBandView(project->formatId) ? 2 : 1;
    // The previous kind is the opposite one, so that on_actionPreviousView_triggered has something
    // to swap to from the start: format 5 begins with kind 2 and previous kind 1.
    previousImageViewKind = imageViewKind == 2 ? 1 : 2;
    setLabelLayerShown(1);
    previousLabelLayer = 0;
    // A negative stored band becomes 0, and the result is written back so that the project and
    // these actions agree on the band.
    currentBand = std::max(project->currentBand, 0);
    project->currentBand = currentBand;
    // The transparency values travel the other way from the band: the window's present settings
    // are imposed on the new project.
    project->foregroundAlpha = foregroundAlpha;
    project->backgroundAlpha = backgroundAlpha;
    auto settings = workbench().openSettings();
    const QString type = vexaFormatSettingsName(project->formatId);
    // A format without a settings name starts with preloading off; a format with a name but no
    // stored value starts with it on. renderImage may still turn it on later.
    preloadCube = !type.isEmpty() && settings->value(type + QStringLiteral("/preloadSpectralCube"), true).toBool();
    if (VexaImageWidget *v = view()) {
        v->brushSize = settings->value(QStringLiteral("brushSize"), 4).toInt();
        v->maskBrushSize = settings->value(QStringLiteral("maskBrushSize"), 40).toInt();
    }
    if (QAction *stretch = workbench().action(QStringLiteral("actionDisplayAutoStretch"))) {
        // Without the blocker, checking the action would emit toggled, and the slot for it redraws
        // while no image is current yet.
        const QSignalBlocker blocker(stretch);
        stretch->setChecked(project->autoStretch);
    }
    for (const char *name : {"actionViewImagePreview", "actionViewSpectralCube"})
        if (QAction *kind = workbench().action(QLatin1String(name))) {
            const QSignalBlocker blocker(kind);
            // Compares two truth values, so exactly one of the two actions ends up checked. With
            // kind 2 the preview gives false == true, unchecked, and the cube gives false ==
            // false, checked.
            kind->setChecked((imageViewKind == 1) == (QLatin1String(name) == QLatin1String("actionViewImagePreview")));
        }
}

// Gets the picture for the present view kind: 1 is the preview, 2 the current band, and any other
// kind gives a null image. With retry, as imageChanged calls it, the preview branch may also load
// the cube; plain redraws pass false.
QImage VexaViewActions::renderImage(int index, bool retry)
{
    VexaProject *project = workbench().project();
    if (!project)
        return QImage();
    // Returns true only if the last error was of kind 5, the window offers the directory slot and
    // the project's directory exists afterwards. The directory is read after the slot has run
    // because the user may have changed it there.
    auto askDataDirectory = [this, project]() {
        // The data directory may have moved; the user may point to it once.
        if (project->lastErrorKind != 5 || !invokeIfPresent(dialogParent(), "on_actionFileSetDataDir_triggered()"))
            return false;
        return QDir(project->dataDir).exists();
    };
    QImage picture;
    if (imageViewKind == 1) {
        picture = project->previewImage(index);
        if (retry) {
            qInfo().noquote() << "w: imch 4";
            // A missing preview switches preloading on for the following images as well, until
            // projectReplaced sets the flag again from the settings.
            if (picture.isNull())
                preloadCube = true;
            qInfo().noquote() << "w: imch 4b";
            if (preloadCube) {
                qInfo().noquote() << "w: imch 4c";
                // The load is repeated at most once, and only after the user has pointed to an
                // existing directory. If it fails again, the preview fetched below may still be
                // null.
                if (!project->loadCurrentCube(index) && askDataDirectory())
                    project->loadCurrentCube(index);
                qInfo().noquote() << "w: imch 4d";
            }
            picture = project->previewImage(index);
        }
    } else if (imageViewKind == 2) {
        if (retry)
            qInfo().noquote() << "w: imch 3";
        picture = project->currentBandImage(index, currentBand);
        // This question does not depend on retry, so a plain redraw in the band view can also ask
        // for the data directory.
        if (picture.isNull() && askDataDirectory())
            picture = project->currentBandImage(index, currentBand);
        if (retry)
            qInfo().noquote() << "w: imch 3b";
    }
    return picture;
}

// Makes another image current. The order matters: strokes of the old image are stored first, the
// picture and layers of the new one are drawn next, and only then does currentImageIndex move on.
void VexaViewActions::imageChanged(int newImageInd)
{
    const int word = mode();
    if (vexaModeHas(word, VexaMode::OperatorView))
        return;
    if (vexaModeHas(word, 0x112)) {
        invokeIfPresent(dialogParent(), "addScanInMemory()");
        return;
    }
    VexaImageWidget *v = view();
    VexaProject *project = workbench().project();
    if (!v || !project)
        return;
    qInfo().noquote() << "w: imch 1";
    // The regression region tool does not carry over to another image; the tool used before it
    // comes back.
    if (v->tool == RegressionRegions) {
        v->tool = v->previousTool;
        v->repaint();
    }
    // Index -1 means that no image is selected. Kind 0 stands for no picture, and
    // currentImageContentChanged then uses an empty QImage without asking renderImage.
    if (newImageInd == -1) {
        imageViewKind = previousImageViewKind = 0;
        setLabelLayerShown(1);
        previousLabelLayer = 0;
        qInfo().noquote() << "set initial image";
        v->clearImage();
        v->setImageAndLabels(QImage(), QImage(), project->classNames, 0, true);
        return;
    }
    // A running acquisition or recording is stopped before the mode switches to labelling.
    if (acqState() >= 2)
        invokeIfPresent(dialogParent(), "stopAcquisitionOrRecording()");
    if (setMode)
        setMode(VexaMode::Labelling);
    v->viewSize = QSize();
    v->viewRect = QRect();

    // Must come while currentImageIndex still names the old image, because the pending strokes
    // belong to that one.
    storePendingStrokes(currentImageIndex);

    qInfo().noquote() << "w: imch 2";
    // Rendering comes before the rest because it may load the cube, and both the cache test for
    // previewOnly and the cube sent with frameCubeChanged depend on that.
    const QImage picture = renderImage(newImageInd, true);

    qInfo().noquote() << "w: imch 5";
    undoClear();
    if (refreshImageConfmat)
        refreshImageConfmat(newImageInd);

    qInfo().noquote() << "w: imch 6";
    // For layer 2 the decisions must be marked invalid before the layer is drawn, or those of the
    // previous image would still count as valid. The assignment near the end covers the other
    // layers.
    if (labelLayerShown == 2)
        project->decisionsValid = false;
    showLabelLayer(picture, newImageInd, false);

    qInfo().noquote() << "w: imch 16";
    // True when the preview is shown and the cube of this image is not cached, so the view can
    // tell that only the preview is there.
    v->previewOnly = imageViewKind == 1 && !project->isImageCached(newImageInd);
    showPointAnnotations(newImageInd);

    qInfo().noquote() << "w: imch 17";
    v->repaint();
    // Code called above that reads currentImageIndex still sees the old image, which is why the
    // steps before this one receive newImageInd explicitly.
    currentImageIndex = newImageInd;
    project->currentImage = newImageInd;
    project->decisionsValid = false;
    // Sent after the project has its new current image. The receiver gets the project's own cube
    // pointer, not a copy; projectReplaced sends nullptr to withdraw it unless a camera is shown.
    emit frameCubeChanged(project->currentCube, project->displayMin, project->displayMax);
    updateAlphaSlidersAndValues();
    workbench().updateActions();
}

// Uses the view and the project without testing them, so the caller must have done so, as
// imageChanged does.
void VexaViewActions::showPointAnnotations(int index)
{
    VexaImageWidget *v = view();
    VexaProject *project = workbench().project();
    const int n = project->pointAnnotationCount(index);
    // Set before the early return below, so that an image without points also removes the points
    // of the image shown before.
    v->setPointAnnCount(n);
    const int variable = regressionVariable ? regressionVariable() : -1;
    VexaImage *image = project->image(index);
    if (n <= 0 || variable < 0 || !image)
        return;
    const QString name = project->regVarName(variable);
    for (int i = 0; i < n; ++i) {
        const VexaPointAnnotation *point = image->pointAnnotation(i);
        if (!point)
            continue;
        // Points are stored in the coordinates of the unrotated image, while the view shows the
        // rotated one; rotatePoint writes the displayed column and row.
        int col = point->x, row = point->y;
        rotatePoint(point->x, point->y, image->width, image->height, image->rotation, &col, &row);
        // A point named p1 with the value 12.5 for a variable named sugar is labelled
        // "p1:sugar=12.5".
        v->setPointAnnPosition(i, col, row,
                               QStringLiteral("%1:%2=%3").arg(point->name, name).arg(double(point->value(variable))));
    }
}

// Redraws the image that is already current. Unlike imageChanged it stores no strokes, keeps the
// undo steps and does not force a cube load.
void VexaViewActions::currentImageContentChanged()
{
    VexaImageWidget *v = view();
    VexaProject *project = workbench().project();
    if (!v || !project)
        return;
    const QImage picture = imageViewKind == 0 ? QImage() : renderImage(currentImageIndex, false);
    // Layer 7 needs the image object itself; without it the view keeps what it shows.
    if (labelLayerShown == 7 && !project->image(currentImageIndex))
        return;
    showLabelLayer(picture, currentImageIndex, true);
    // The plot's line set follows the view kind: 0 for the band view, 1 for the preview. The
    // preview of format 4 leaves the set as it is, and so does layer 6.
    if (labelLayerShown != 6) {
        if (VexaSpectralPlot *p = plot()) {
            if (imageViewKind == 2)
                p->setActiveLineSet(0);
            else if (project->formatId != 4)
                p->setActiveLineSet(1);
        }
    }
    v->previewOnly = imageViewKind == 1 && !project->isImageCached(currentImageIndex);
    updateAlphaSlidersAndValues();
    workbench().updateActions();
}

// ---- bands

void VexaViewActions::redrawCurrentImage()
{
    // A scan held in memory is not an image of the project, so the window's own slot has to redraw
    // it.
    if (vexaModeHas(mode(), VexaMode::SubMode2))
        invokeIfPresent(dialogParent(), "updateMemoryScanImage()");
    else
        currentImageContentChanged();
}

void VexaViewActions::setCurrentBand(int band)
{
    currentBand = band;
    if (VexaProject *project = workbench().project())
        project->currentBand = band;
    VexaSpectralPlot *p = plot();
    if (p)
        p->setCurrentBand(band);
    double wavelength = 0;
    // The wavelength stays 0 when there is no plot, no wavelength table or no entry for this band.
    if (p && p->wavelengths && band >= 0 && band < p->wavelengths->size())
        wavelength = p->wavelengths->at(band);
    // Bands count from 0 in the code and from 1 for the user: band 0 at 400 nm reads "band:1
    // wavelength:400[nm]". The timeout 0 keeps the message until another replaces it.
    if (auto *bar = workbench().findKnown<QStatusBar>(QStringLiteral("statusBar")))
        bar->showMessage(QStringLiteral("band:%1 wavelength:%2[nm]").arg(band + 1).arg(wavelength), 0);
    redrawCurrentImage();
}

// Stops at the first and last band, whereas the next and previous band actions wrap around.
void VexaViewActions::changeBandByDelta(int delta)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    const bool scanView = vexaModeHas(mode(), VexaMode::SubMode2);
    if (project->bandCount == -1 && !scanView)
        return;
    // The scan held in memory belongs to the live side, which answers band steps there itself.
    if (scanView)
        return;
    const int n = project->imageBandCount(currentImageIndex);
    // Without a current image there is no band to step to.
    if (n <= 0 || delta == 0)
        return;
    int b = currentBand + delta;
    // With 200 bands, band 198 and a delta of 5 give 203, held at 199; band 3 and a delta of -5
    // give -2, held at 0.
    b = delta < 0 ? std::max(b, 0) : std::min(b, n - 1);
    currentBand = b;
    if (VexaSpectralPlot *p = plot())
        p->setCurrentBand(b);
    redrawCurrentImage();
}

void VexaViewActions::on_actionViewNextBand_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || project->bandCount == -1)
        return;
    // Wraps at the end: with 10 bands, band 9 is followed by band 0.
    currentBand = currentBand + 1 >= project->bandCount ? 0 : currentBand + 1;
    project->currentBand = currentBand;
    if (VexaSpectralPlot *p = plot())
        p->setCurrentBand(currentBand);
    currentImageContentChanged();
}

void VexaViewActions::on_actionViewPreviousBand_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || project->bandCount == -1)
        return;
    // Wraps at the start: with 10 bands, band 0 is preceded by band 9. The test also catches a
    // negative band.
    currentBand = currentBand <= 0 ? project->bandCount - 1 : currentBand - 1;
    project->currentBand = currentBand;
    if (VexaSpectralPlot *p = plot())
        p->setCurrentBand(currentBand);
    currentImageContentChanged();
}

// ---- view kinds

void VexaViewActions::on_actionViewImagePreview_triggered()
{
    // Returning early also protects the zoom: for format 4 a repeated trigger would divide it by
    // 20 once more.
    if (imageViewKind == 1)
        return;
    imageViewKind = 1;
    previousImageViewKind = 2;
    currentImageContentChanged();
    VexaProject *project = workbench().project();
    // The camera's own preview of format 4 is twenty times the size of its cube.
    if (project && project->formatId == 4 && previousImageViewKind == 2)
        if (VexaImageWidget *v = view())
            v->setScale(v->zoom / 20.0);
}

void VexaViewActions::on_actionViewSpectralCube_triggered()
{
    if (imageViewKind == 2)
        return;
    imageViewKind = 2;
    previousImageViewKind = 1;
    currentImageContentChanged();
    VexaProject *project = workbench().project();
    // Reverses the division made for the preview, so the same part of the scene keeps its size on
    // screen: a zoom of 0.5 in the preview becomes 10 in the cube view.
    if (project && project->formatId == 4 && previousImageViewKind == 1)
        if (VexaImageWidget *v = view())
            v->setScale(v->zoom * 20.0);
}

void VexaViewActions::on_actionPreviousView_triggered()
{
    std::swap(imageViewKind, previousImageViewKind);
    currentImageContentChanged();
}

void VexaViewActions::on_actionViewVisualization_triggered()
{
    // Without this return a second trigger would store 6 as the previous layer, and the layer to
    // go back to would be lost.
    if (labelLayerShown == 6)
        return;
    previousLabelLayer = labelLayerShown;
    setLabelLayerShown(6);
    currentImageLabelsChanged();
}

void VexaViewActions::on_actionViewFullScreen_triggered()
{
    QWidget *window = dialogParent();
    if (!window)
        return;
    if (window->isFullScreen())
        window->showNormal();
    else
        window->showFullScreen();
}

void VexaViewActions::on_actionViewImageList_toggled(bool checked)
{
    // The dock's type is not included here, so the slot is called by name. A wrong name or
    // argument type shows up only at run time, as a call that fails.
    if (QWidget *dock = workbench().widget(QStringLiteral("Images")))
        QMetaObject::invokeMethod(dock, "toggleView", Q_ARG(bool, checked));
}

void VexaViewActions::on_actionViewOutput_toggled(bool checked)
{
    if (QWidget *dock = workbench().widget(QStringLiteral("Output")))
        QMetaObject::invokeMethod(dock, "toggleView", Q_ARG(bool, checked));
}

// ---- display range

bool VexaViewActions::askDisplayEnd(const QString &title, double value, double lowest, double highest, int decimals,
                                    bool upper)
{
    // Returns true only when a value was chosen and applied. A missing project or plot, or a
    // cancelled prompt, changes nothing.
    VexaProject *project = workbench().project();
    VexaSpectralPlot *p = plot();
    if (!project || !p)
        return false;
    bool ok = false;
    const QString label = upper ? QStringLiteral("Maximum value:") : QStringLiteral("Minimum value:");
    const double chosen = workbench().prompts().getDouble(title, label, value, lowest, highest, decimals, &ok);
    if (!ok)
        return false;
    if (upper) {
        // Both the project, which holds the range as float, and the plot, which draws its line,
        // must get the value before the image is redrawn.
        project->setDisplayMaxValue(float(chosen));
        p->setMaxDisplayValue(chosen);
    } else {
        project->setDisplayMinValue(float(chosen));
        p->setMinDisplayValue(chosen);
    }
    currentImageContentChanged();
    return true;
}

void VexaViewActions::on_actionSetMinDisplayValue_triggered()
{
    if (VexaSpectralPlot *p = plot())
        askDisplayEnd(QStringLiteral("Set minimum data value"), p->minDisplayValue(), -1000000, 1000000, 3, false);
}

void VexaViewActions::on_actionSetMaxDisplayValue_triggered()
{
    if (VexaSpectralPlot *p = plot())
        askDisplayEnd(QStringLiteral("Set maximum data value"), p->maxDisplayValue(), -1000000, 1000000, 3, true);
}

void VexaViewActions::on_actionViewSetMaxValue_triggered()
{
    // Offers the project's maximum instead of the plot's and accepts no negative value, but
    // applies it the same way as the other maximum action.
    if (VexaProject *project = workbench().project())
        askDisplayEnd(QStringLiteral("Get maximum data value"), project->displayMax, 0, 1e10, 6, true);
}

void VexaViewActions::on_actionSetMaxValidValue_triggered()
{
    if (VexaSpectralPlot *p = plot())
        p->setMaxValidValue();
}

void VexaViewActions::setMaxValidValueFromProject(bool on, float maxVal)
{
    if (VexaSpectralPlot *p = plot())
        p->setMaxValidValue(on, maxVal);
}

namespace {

// The plot keeps its lower line below its upper one: the end that moves away from the other goes first.
void setPlotRange(VexaSpectralPlot *p, float minVal, float maxVal)
{
    // Expects minVal not above maxVal. Going from 0..100 to 200..300, the upper line moves first,
    // since a lower line at 200 would pass 100. Going from 200..300 to 0..100, the lower line
    // moves first.
    if (maxVal > p->maxDisplayValue()) {
        p->setMaxDisplayValue(maxVal);
        p->setMinDisplayValue(minVal);
    } else {
        p->setMinDisplayValue(minVal);
        p->setMaxDisplayValue(maxVal);
    }
}

} // namespace

void VexaViewActions::setDisplayValuesFromProject(float minVal, float maxVal)
{
    // The project's own range (the first cube's level) is not the user's: echoed back it would switch the
    // automatic stretch of a new project off before its first picture.
    if (VexaSpectralPlot *p = plot()) {
        // The former setting is restored instead of plain true, so that a caller that had already
        // switched the echo off finds it still off.
        const bool echo = p->echoDisplayRange;
        p->echoDisplayRange = false;
        setPlotRange(p, minVal, maxVal);
        p->echoDisplayRange = echo;
    }
    // While a row is being selected, currentImageIndex may still name the old image, because
    // imageChanged updates it late; a redraw now would be of that one.
    if (!selectingImageRow)
        currentImageContentChanged();
}

void VexaViewActions::setDisplayValuesFromProjectAutoUpdate(float minVal, float maxVal)
{
    VexaSpectralPlot *p = plot();
    if (!p)
        return;
    // The range comes from the drawing under way: it must not come back as the user's choice.
    p->echoDisplayRange = false;
    // No redraw follows, unlike in setDisplayValuesFromProject: the drawing that produced this
    // range would start itself again.
    setPlotRange(p, minVal, maxVal);
    p->echoDisplayRange = true;
    if (setLiveMaxDisplayValue)
        setLiveMaxDisplayValue(maxVal);
}

// ---- automatic stretch

void VexaViewActions::on_actionDisplayAutoStretch_toggled(bool checked)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    // Switching the stretch off needs no redraw, as the range last computed stays in use.
    project->autoStretch = checked;
    if (checked)
        redrawCurrentImage();
}

void VexaViewActions::on_actionAutoStretchSetLimits_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    bool ok = false;
    const double value = workbench().prompts().getDouble(QStringLiteral("Set percentile for auto-stretch"),
                                                         QStringLiteral("Set percentile (0,0.4>"),
                                                         project->autoStretchFraction, 0, 0.4, 3, &ok);
    if (!ok)
        return;
    // The prompt accepts 0 although its label excludes it, so the value is checked again before it
    // is stored.
    if (!percentileAccepted(value)) {
        workbench().displayMessage(QStringLiteral("Percentile limit for auto-stretch out of range (0,0.4>"));
        return;
    }
    project->autoStretchFraction = float(value);
    redrawCurrentImage();
}

void VexaViewActions::autoStretchPercentileChanged(int value)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    // Maps the control's whole steps to a fraction: 25 gives 0.1, and 100 gives 0.4, the upper
    // limit of the dialog above.
    project->autoStretchFraction = float(value * 0.004);
    // The fraction is stored first because checking the action can trigger a redraw at once. If it
    // was already checked, no signal comes, and the redraw below is what applies the new value.
    if (QAction *stretch = workbench().action(QStringLiteral("actionDisplayAutoStretch")))
        stretch->setChecked(true);
    redrawCurrentImage();
}

// ---- housekeeping

void VexaViewActions::setDockUpdatesEnabled(bool enabled)
{
    // The log stays live during long operations: every dock but "Output".
    QWidget *window = dialogParent();
    if (!window)
        return;
    // Docks are recognised by class name at any depth below the window. A call with false needs a
    // later call with true, or the docks stay frozen.
    for (QWidget *dock : window->findChildren<QWidget *>()) {
        if (!dock->inherits("ads::CDockWidget") || dock->objectName() == QLatin1String("Output"))
            continue;
        dock->setUpdatesEnabled(enabled);
    }
}

void VexaViewActions::setMaxCacheSize(int megabytes)
{
    maxCacheSizeMB = megabytes;
}

void VexaViewActions::showPseudoItemView()
{
    auto *list = workbench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    VexaImageWidget *v = view();
    if (!list || !v)
        return;
    // The points belong to the image shown before, so they are removed before the camera or scan
    // picture takes over.
    v->setPointAnnCount(0);
    v->repaint();
    if (list->isLiveAcquisitionSelected()) {
        // The mode is set before acqUpdateImageWidget is called below, so that slot already finds
        // the new mode. The callback may be unset, hence the test.
        if (setMode)
            setMode(VexaMode::CameraLiveView);
    } else if (list->isScanInMemorySelected()) {
        if (setMode)
            setMode(VexaMode::CameraScanView);
    } else {
        // An ordinary image is selected: neither the camera side nor the actions are updated from
        // here.
        return;
    }
    // The live image and its geometry are the camera side's.
    invokeIfPresent(dialogParent(), "acqUpdateImageWidget()");
    workbench().updateActions();
}
