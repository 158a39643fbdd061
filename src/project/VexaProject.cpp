/*
 * Holds the images of one project together with the settings and tables that its views,
 * classifier, segmenter and regression draw on. An image enters through addImage, which builds it
 * for the project's format, wires its signals, loads its metadata and lets the first one fix the
 * band count that later ones must match. Per-image flags sit in lists that share the image index,
 * and class names and colours share a class index. Failures are recorded as code, message and kind
 * for the caller to fetch. Colour tables for the models are rebuilt on request from the class
 * colours.
 */
#include "project/VexaProject.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "data/VexaDataSet.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaImageCubertCU3.h"
#include "images/VexaImageMatlab.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaObjRepItem.h"
#include "objects/VexaSegmenter.h"
#include "platform/VexaError.h"
#include "platform/VexaPlainName.h"
#include "project/VexaCacheItem.h"
#include "views/VexaColorMap.h"
#include "views/VexaVisAlg.h"

#include <QImage>
#include <QLocale>
#include <QtGlobal>

namespace {

// Gives the fewest digits that still read back as the same double, so 650.0 appears as "650" in
// messages.
QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The toolkit's process-wide pseudo-random generator, which the colour tables draw from so that a seeded run
// gives the same colours; it is deprecated in Qt 5.15 but kept for that behaviour.
int toolkitRandom()
{
    // The warning is silenced for this one call and restored right after it.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return qrand();
    QT_WARNING_POP
}

QRgb randomOpaqueColor()
{
    // The three draws are separate statements because the order in which function arguments are
    // evaluated is unspecified; inside one qRgba call a seeded run could swap the channels between
    // compilers.
    const int r = toolkitRandom() % 256;
    const int g = toolkitRandom() % 256;
    const int b = toolkitRandom() % 256;
    return qRgba(r, g, b, 255);
}

} // namespace

// Puts the project into its empty state. The order matters in one place: the regression table
// further down reads the colour maps that initColorMaps creates.
VexaProject::VexaProject(int format, QObject *parent) : QObject(parent), formatId(format)
{
    acqType = -1;
    // Unpacks to backend 1, device 0: 0x10000 >> 16 is 1 and the low 16 bits are 0.
    backendDevice = 0x10000;
    modified = false;
    notifyViews = false;
    lastErrorKind = 0;
    // -1 means that no image has fixed the band count yet; addImage tests for exactly this value.
    bandCount = -1;

    // The class lists run parallel, so each gets its entry for class 0 here. That class is fully
    // transparent, and setAlpha starts at index 1 to keep it so.
    classNames = QStringList{QStringLiteral("Unknown")};
    classColors = QVector<QColor>{QColor(0, 0, 0, 0)};
    classForeground = new QVector<bool>(1, false);
    classIncluded = QVector<bool>(1, false);

    currentImage = -1;
    currentCube = nullptr;
    sampleCount = 0;
    maxCacheSizeMB = 3000;
    // Costs are counted in megabytes, the unit that setMaxCacheSize and reportCacheUse also use.
    imageCache.setMaxCost(3000);

    // Builds 256 entries: greys 0 to 253, then an opaque blue-green at 254 and a fully transparent
    // white at 255. The two special colours therefore take the place of the brightest greys.
    bandColorTable.reserve(256);
    for (int i = 0; i < 254; ++i)
        bandColorTable.append(qRgba(i, i, i, 255));
    bandColorTable.append(qRgba(0, 200, 200, 255));
    bandColorTable.append(qRgba(255, 255, 255, 0));

    segmenter = new VexaSegmenter(nullptr);
    randomSeed = 42;
    pointAnnotationCounter = 1;
    regRadius = 0;
    regVarNames = QStringList{QStringLiteral("var1")};
    regOutputImage = -1;
    regOutputKey = -1;
    regCache.setMaxCost(3000);

    foregroundAlpha = 255;
    backgroundAlpha = 63;
    initColorMaps();

    visAlgs = new QList<VexaVisAlg *>();
    // A plain grey ramp goes in first, so the table has its 256 entries even when there is no
    // second colour map to fill it from.
    regColorTable.clear();
    for (int i = 0; i < 256; ++i)
        regColorTable.append(qRgba(i, i, i, 255));
    // Index 1 is "plasma", the second name that initColorMaps appends; reordering the names there
    // changes the default regression colours.
    if (colorMaps->size() > 1)
        colorMaps->at(1)->colorTable(&regColorTable, 1, 255);
    // Replaces the alpha of each entry and keeps its red, green and blue.
    for (QRgb &c : regColorTable)
        c = qRgba(qRed(c), qGreen(c), qBlue(c), foregroundAlpha);
    // Must follow the loop above, which would otherwise overwrite the background alpha of entry 0
    // with the foreground one.
    if (!regColorTable.isEmpty())
        regColorTable[0] = qRgba(0, 0, 0, backgroundAlpha);

    objRepLocation = 0;
    objRepWhat = 1;
    objRepTemplateImage = -1;
    objRepItems = new QList<VexaObjRepItem *>();
}

// Frees what the project owns. Images go first, then models and tables, and the cache last.
VexaProject::~VexaProject()
{
    while (!images.isEmpty())
        delete images.takeFirst();
    delete classifier;
    classifier = nullptr;
    delete classForeground;
    delete bandSelection;
    delete[] selectedBands;

    // The array members are replaced by empty ones before the collection below, because memory
    // they still held could not be given back by it.
    currentDecisions = vx::Array();
    executionScratch = vx::Array();
    executionPixels = vx::PixelBlock();
    regOutput = vx::Array();
    vx::deviceGC();

    delete segmenter;
    delete regData;
    delete regTestData;
    delete regressor;
    regCache.clear();
    delete[] testConfmat;
    delete[] imageConfmat;
    if (visAlgs) {
        qDeleteAll(*visAlgs);
        delete visAlgs;
    }
    if (colorMaps) {
        while (!colorMaps->isEmpty())
            delete colorMaps->takeFirst();
        delete colorMaps;
    }
    delete objRepItems;
    qDeleteAll(imageDataSets);
    qDeleteAll(classStats);

    // Device memory lives on the project's own backend; free it there and leave the CPU selected.
    try {
        vx::DeviceScope scope(static_cast<int>(backendDevice));
        vx::deviceGC();
    } catch (const std::exception &) {
        // A backend that is not available holds no memory of ours.
    }
    // The pointer is dropped, not deleted, and before the cache is cleared, so it cannot be left
    // pointing at a cube freed there.
    currentCube = nullptr;
    imageCache.clear();
}

// Stores code, composed message and kind, then hands the code back, so that a caller can record a
// failure and leave with one "return setError(...)".
int VexaProject::setError(int code, const QString &text, int kind)
{
    lastErrorCode = code;
    lastErrorMessage = vexaErrorMessage(code, text);
    lastErrorKind = kind;
    return code;
}

void VexaProject::initColorMaps()
{
    // Called again when the user removed the last map, so the lists may already exist (empty).
    if (!colorMaps)
        colorMaps = new QList<VexaColorMap *>();
    // Name and map are appended in step, which keeps both lists parallel: 0 gray, 1 plasma, 2
    // viridis. Because this appends, both lists have to be empty beforehand or the indices no
    // longer match.
    for (const char *name : {"gray", "plasma", "viridis"}) {
        colorMapNames.append(QLatin1String(name));
        auto *map = new VexaColorMap(nullptr);
        map->setBuiltIn(QLatin1String(name));
        colorMaps->append(map);
    }
    // The alphas are applied when a table is filled, so the stored colours stay opaque.
    backgroundColor = QColor(0, 0, 0);
    invalidColor = QColor(255, 0, 0);
    belowRangeColor = QColor(0, 255, 0);
    aboveRangeColor = QColor(0, 255, 255);
}

// ---- image creation

QString VexaProject::formatName() const
{
    return VexaFormatRegistry::formatName(formatId);
}

// Tries three sources in turn: the image's own default bands, the configured wavelengths, and
// fixed fractions of the band range. Whichever wins, previewBandsSet is emitted once with the
// result.
void VexaProject::choosePreviewBands(VexaImage *img)
{
    // The cast truncates: with 10 bands the fractions 0.25, 0.5 and 0.75 give bands 2, 5 and 7.
    const auto quarter = [this](float f) { return int(float(bandCount) * f); };
    if (img->defaultRed != -1) {
        previewRed = img->defaultRed;
        previewGreen = img->defaultGreen;
        previewBlue = img->defaultBlue;
        // Just the red default is compared with -1 above, so this range test also catches a
        // missing green or blue. If one band fails, all three are chosen anew below.
        const auto inside = [this](int b) { return b >= 0 && b < bandCount; };
        if (inside(previewRed) && inside(previewGreen) && inside(previewBlue)) {
            emit previewBandsSet(previewRed, previewGreen, previewBlue);
            return;
        }
    }
    // The visible/near-infrared rule needs a first and a last wavelength; an image without any gets the quarter
    // rule instead of reading a list that is not there.
    const QVector<double> *wl = img->wavelengths;
    // The tests run left to right, so the list is known to exist and hold something before its
    // ends are read. A range of 400 to 1000 nm qualifies; one starting at exactly 410 nm does not.
    if (bandCount > 0 && wl && !wl->isEmpty() && wl->first() < 410 && wl->last() > 660) {
        previewRed = img->bandIndexOfWavelength(vnirRedWavelength);
        // Each channel falls back by itself, so one wavelength without a matching band does not
        // discard the other two.
        if (previewRed == -1)
            previewRed = quarter(0.25f);
        previewGreen = img->bandIndexOfWavelength(vnirGreenWavelength);
        if (previewGreen == -1)
            previewGreen = quarter(0.5f);
        previewBlue = img->bandIndexOfWavelength(vnirBlueWavelength);
        if (previewBlue == -1)
            previewBlue = quarter(0.75f);
        emit displayMessage(
            QStringLiteral("Setting default VNIR R,G,B wavelengths to %1,%2,%3 nm (you may change "
                           "these defaults in vexa.ini file)")
                .arg(shortest(vnirRedWavelength), shortest(vnirGreenWavelength), shortest(vnirBlueWavelength)));
    } else {
        previewRed = quarter(0.25f);
        previewGreen = quarter(0.5f);
        previewBlue = quarter(0.75f);
    }
    emit previewBandsSet(previewRed, previewGreen, previewBlue);
}

// Returns the index of the new image or a negative code. The image joins the lists after its name,
// metadata and band count have passed; until then this method owns it and deletes it on failure.
int VexaProject::addImage(const QString &name)
{
    if (!VexaFormatRegistry::hasImageClass(formatId)) {
        // Ids outside the registry change nothing; a registered format that this build cannot read says so.
        if (!formatName().isEmpty())
            setError(-1, QStringLiteral("Images of format %1 cannot be read by this build").arg(formatName()));
        return -1;
    }
    // A file the user picked outside the data directory keeps the "../" path that leads to it.
    if (!vexaIsRelativePath(name))
        return setError(-4001, QStringLiteral("%1 (%2)").arg(QStringLiteral("Cannot add image"),
                                                             QStringLiteral("'%1' is not a name inside the data "
                                                                            "directory")
                                                                 .arg(name)));
    VexaImage *img = VexaFormatRegistry::createImage(formatId, name);
    img->formatId = formatId;
    if (auto *mat = qobject_cast<VexaImageMatlab *>(img))
        connectMatlabImage(mat);
    // Signals are connected before loadMetaData, so that whatever the image emits or asks for
    // while loading finds its receiver.
    connectCubertImage(img);
    connect(img, SIGNAL(progressChanged(QString, int)), this, SLOT(setProgress(QString, int)));
    if (parent())
        connect(img, SIGNAL(displayMessage(QString)), parent(), SLOT(displayMessage(QString)));
    img->backendDevice = int(backendDevice);

    if (img->loadMetaData(dataDir) != 0) {
        // The message is taken from the image, so it has to be recorded before the image is
        // deleted.
        setError(-4001, QStringLiteral("%1 (%2)").arg(QStringLiteral("Cannot add image"), img->lastErrorMessage()));
        delete img;
        return -4001;
    }

    // The display maximum can rise here but not fall: with 1000 set, an image of 4095 raises it to
    // 4095 and a later one of 2000 leaves it there.
    if (img->maxValue > 0 && img->maxValue > displayMax) {
        displayMax = img->maxValue;
        emit displayValueUpdated(displayMin, displayMax);
        emit displayMessage(QStringLiteral("Max value changed to %1").arg(shortest(double(displayMax))));
    }

    // The first image defines the band count for the project. Resetting the preview bands to -1
    // makes the check further down choose new ones for it.
    if (bandCount == -1) {
        bandCount = img->bandCount;
        emit bandDetailsLoaded(bandCount, img->wavelengths);
        previewRed = previewGreen = previewBlue = -1;
    } else if (bandCount != img->bandCount) {
        setError(-4002, QStringLiteral("Wrong number of bands (got %1, expect %2)").arg(img->bandCount).arg(bandCount),
                 3);
        delete img;
        return -4002;
    }

    // Every added image replaces the selection with one that has all bands on. The signal hands
    // out the project's own vector, which the next addImage deletes, so receivers must not keep
    // the pointer. The index list is then rebuilt to match the new flags.
    delete bandSelection;
    bandSelection = new QVector<bool>(qMax(0, bandCount), true);
    emit bandSelectionLoaded(bandSelection);
    updateSelectedBands();

    if (previewRed == -1 || previewGreen == -1 || previewBlue == -1)
        choosePreviewBands(img);

    // The three lists grow together, so one index means the same image in each.
    images.append(img);
    imageTest.append(false);
    imageInvalid.append(false);
    if (notifyViews)
        emit imageAdded(name);
    modified = true;
    return images.size() - 1;
}

void VexaProject::connectMatlabImage(VexaImageMatlab *image)
{
    // Names already known to the project are copied in, so a later image starts with those the
    // earlier ones settled on.
    image->varName = matVarName;
    image->wavelengthVarName = matWavelengthVarName;
    // The image reads the names right after it asks, so the window must answer within the emission: the
    // connections are direct (everything here lives on the graphical thread).
    if (parent() && parent()->metaObject()->indexOfSlot("askMatlabVarName(QString)") >= 0)
        connect(image, SIGNAL(varNameNeededInMatlabFile(QString)), parent(), SLOT(askMatlabVarName(QString)),
                Qt::DirectConnection);
    // Names travel both ways: a validated name is stored in the project, and MatlabVarNameSet
    // carries names given to the project back to the image.
    connect(image, &VexaImageMatlab::varNameValidated, this, &VexaProject::setMatlabVarName, Qt::DirectConnection);
    connect(this, &VexaProject::MatlabVarNameSet, image, &VexaImageMatlab::setVarName, Qt::DirectConnection);
}

void VexaProject::connectCubertImage(VexaImage *image)
{
    // The cast gives null for an image of another class, which is why addImage can call this for
    // every format.
    auto *cu3 = qobject_cast<VexaImageCubertCU3 *>(image);
    QObject *window = parent();
    if (!cu3 || !window)
        return;
    // The image reads its status right after each request, so the answer must come within the emission.
    const QMetaObject *meta = window->metaObject();
    // indexOfSlot compares normalized signatures, so these strings must be written without spaces
    // after the commas. A window lacking the slot is simply left unconnected.
    if (meta->indexOfSlot("cubertCU3_fillMetaData(QString,VexaImageCubertCU3*)") >= 0)
        connect(cu3, SIGNAL(fillMetaData(QString, VexaImageCubertCU3 *)), window,
                SLOT(cubertCU3_fillMetaData(QString, VexaImageCubertCU3 *)), Qt::DirectConnection);
    if (meta->indexOfSlot("cubertCU3_loadSpectralCube(QString,VexaImageCubertCU3*,VexaSpectralCube**)") >= 0)
        connect(cu3, SIGNAL(loadSpectralCubeCU3(QString, VexaImageCubertCU3 *, VexaSpectralCube **)), window,
                SLOT(cubertCU3_loadSpectralCube(QString, VexaImageCubertCU3 *, VexaSpectralCube **)),
                Qt::DirectConnection);
}

// ---- accessors

bool VexaProject::indexValid(int index)
{
    if (index >= 0 && index < images.size())
        return true;
    // A bad index changes the error kind alone; the last code and message stay. Const callers use
    // image(), which reports the same case as a null pointer and records nothing.
    lastErrorKind = 1;
    return false;
}

VexaImage *VexaProject::image(int index) const
{
    return (index >= 0 && index < images.size()) ? images.at(index) : nullptr;
}

QStringList VexaProject::imageNames() const
{
    QStringList names;
    for (const VexaImage *img : images)
        names.append(img->name());
    return names;
}

// Returns the index of the image, not of the annotation. With duplicate names the first image in
// list order wins; -1 means no match.
int VexaProject::findImageWithPoint(const QString &name) const
{
    for (int i = 0; i < images.size(); ++i) {
        const VexaImage *img = images.at(i);
        for (int k = 0; k < img->pointAnnotationCount(); ++k)
            if (img->pointAnnotation(k)->name == name)
                return i;
    }
    return -1;
}

int VexaProject::pointAnnotationCount(int index) const
{
    const VexaImage *img = image(index);
    return img ? img->pointAnnotationCount() : 0;
}

int VexaProject::imageBandCount(int index)
{
    if (!indexValid(index))
        return -1;
    return images.at(index)->bandCount;
}

bool VexaProject::hasImage(const QString &name) const
{
    // Compares the base name and passes over cropped images, so a crop does not count as the image
    // being present.
    for (const VexaImage *img : images)
        if (!img->cropped && img->baseName == name)
            return true;
    return false;
}

bool VexaProject::imagesAreDirectories() const
{
    return VexaFormatRegistry::imagesAreDirectories(formatId);
}

bool VexaProject::isImageInvalid(int index)
{
    // The flag list may be shorter than the image list; an image beyond its end counts as not
    // invalid. isTestImage follows the same rule.
    if (!indexValid(index) || index >= imageInvalid.size())
        return false;
    return imageInvalid.at(index);
}

bool VexaProject::isTestImage(int index)
{
    if (!indexValid(index) || index >= imageTest.size())
        return false;
    return imageTest.at(index);
}

int VexaProject::setImageInvalid(int index, bool flag)
{
    if (!indexValid(index))
        return -1;
    // Widens a short flag list first, with false for the new entries, so that the write below
    // stays in range.
    if (imageInvalid.size() < images.size())
        imageInvalid.resize(images.size());
    imageInvalid[index] = flag;
    return 0;
}

int VexaProject::setImageTest(int index, bool flag)
{
    if (!indexValid(index))
        return -1;
    if (imageTest.size() < images.size())
        imageTest.resize(images.size());
    imageTest[index] = flag;
    return 0;
}

bool VexaProject::isImageCached(int index)
{
    if (!indexValid(index))
        return false;
    // Cache entries are keyed by image name, not by index.
    return imageCache.contains(images.at(index)->name());
}

// Takes x and y in the rotated picture and turns them into the cube's unrotated coordinates. It
// answers for the current image while its cube is loaded, and gives false otherwise.
bool VexaProject::spectrumAt(int index, int x, int y, QVector<double> *out) const
{
    if (index != currentImage || !currentCube || !out)
        return false;
    const VexaImage *img = image(index);
    if (!img)
        return false;
    const int W = img->width, H = img->height;
    int cx = 0, cy = 0;
    // With W = 100 and H = 50, the point (10, 20) maps to (20, 39) at 90 degrees, (89, 29) at 180
    // and (79, 10) at 270. At 90 and 270 degrees x runs along the height, so it ranges over 0 to H
    // - 1.
    switch (img->rotation) {
    case 0:
        cx = x;
        cy = y;
        break;
    case 90:
        cx = y;
        cy = H - x - 1;
        break;
    case 180:
        cx = W - x - 1;
        cy = H - y - 1;
        break;
    case 270:
        cx = W - y - 1;
        cy = x;
        break;
    default:
        break;
    }
    // The buffer is enlarged but not shrunk; after a cube with more bands, its tail does not
    // belong to this spectrum.
    if (out->size() < currentCube->bands)
        out->resize(currentCube->bands);
    return currentCube->spectrum(cx, cy, *out);
}

// Turns the flags into a compact list of band indices: true, false, true becomes 0, 2 with a count
// of 2. It has to run after the flags change, since the list does not follow them by itself.
void VexaProject::updateSelectedBands()
{
    int n = 0;
    if (bandSelection)
        for (bool b : *bandSelection)
            n += b ? 1 : 0;
    delete[] selectedBands;
    // One element more than needed is allocated and left unset; readers must stop at
    // selectedBandCount.
    selectedBands = new int[size_t(n) + 1];
    int k = 0;
    if (bandSelection)
        for (int i = 0; i < bandSelection->size(); ++i)
            if (bandSelection->at(i))
                selectedBands[k++] = i;
    selectedBandCount = n;
}

void VexaProject::setMaxCacheSize(int megabytes)
{
    // A negative limit is ignored and the previous one stays; 0 is accepted.
    if (megabytes < 0)
        return;
    maxCacheSizeMB = megabytes;
    imageCache.setMaxCost(megabytes);
}

void VexaProject::setMaxValidValue(bool on, float value)
{
    maxValidEnabled = on;
    maxValidValue = value;
    modified = true;
}

void VexaProject::setClassifierPreprocessing(bool on, int param1, int param2)
{
    preprocessingEnabled = on;
    preprocessingParam1 = param1;
    preprocessingParam2 = param2;
}

void VexaProject::reportCacheUse()
{
    emit displayMessage(
        QStringLiteral("cache: %1 entries, total costs: %2 MBs").arg(imageCache.count()).arg(imageCache.totalCost()));
}

int VexaProject::packBackendDevice(int backend, int device)
{
    // Backend 2 with device 1 packs to 0x20001. The mask keeps a negative device out of the
    // backend half: -1 is stored as 0xFFFF and unpacks as 65535.
    return (backend << 16) | (device & 0xFFFF);
}

int VexaProject::backendFromPacked(quint32 packed)
{
    return int(packed >> 16);
}

int VexaProject::deviceFromPacked(quint32 packed)
{
    return int(packed & 0xFFFF);
}

void VexaProject::updateClassifierColors()
{
    if (!classifier)
        return;
    QVector<QRgb> &table = classifier->decisionColors;
    table.clear();
    // Colours are looked up by name because the classifier keeps its own class order, which need
    // not be the project's.
    for (const QString &name : classifier->classNames) {
        const int k = classNames.indexOf(name);
        if (k >= 0 && k < classColors.size())
            table.append(classColors.at(k).rgba());
    }
    // With three classes, all known to the project, they fill 0 to 2, grey takes 3, random colours
    // 4 to 254 and the light blue 255. The random ones come from the shared generator, so each
    // rebuild draws new ones.
    table.append(qRgba(128, 128, 128, 180));
    while (table.size() < 255)
        table.append(randomOpaqueColor());
    table.append(qRgba(200, 200, 255, 255));
}

// Rebuilds the colour table before handing out the segmenter, so callers that come through here
// see the current class colours. Random colours run up to index 255; no fixed last entry is
// reserved as in the classifier's table.
VexaSegmenter *VexaProject::segmenterRefreshed()
{
    if (!segmenter)
        return nullptr;
    QVector<QRgb> &table = segmenter->colorTable;
    table.clear();
    for (const QString &name : segmenter->classNames) {
        const int k = classNames.indexOf(name);
        if (k >= 0 && k < classColors.size())
            table.append(classColors.at(k).rgba());
    }
    table.append(qRgba(128, 128, 128, 180));
    while (table.size() < 256)
        table.append(randomOpaqueColor());
    return segmenter;
}

// ---- slots

void VexaProject::displayMemInfo(QString) {}

void VexaProject::setProgress(QString text, int i)
{
    emit progressChanged(text, i);
}

void VexaProject::setAlpha(int alpha)
{
    // Starts at 1 so that class 0 keeps its own alpha.
    for (int i = 1; i < classColors.size(); ++i)
        classColors[i].setAlpha(alpha);
    recolourModels();
}

// Stores the name without emitting MatlabVarNameSet: this is the receiving end of an image's
// validated name, and an emission would send it straight back to the connected images.
void VexaProject::setMatlabVarName(QString varName)
{
    matVarName = varName;
}

void VexaProject::setMatlabDataAndWavelengthVarNames(QString varName, QString wavelengthVarName)
{
    matVarName = varName;
    matWavelengthVarName = wavelengthVarName;
    // The connection to the images is direct, so an image that asked for its names has them by the
    // time this returns.
    emit MatlabVarNameSet(varName, wavelengthVarName);
}

void VexaProject::setRandomSeed(uint seed)
{
    if (seed != randomSeed)
        emit displayMessage(QStringLiteral("Random seed: %1").arg(seed));
    // The seed is stored and passed on even when unchanged, so a classifier that does not have it
    // yet still receives it; just the message depends on a change.
    randomSeed = seed;
    if (classifier)
        classifier->setRandomSeed(seed);
}

// Changes the flag alone and ignores a band out of range. selectedBands and its count stay as they
// were until updateSelectedBands runs, so several flags can be set before one rebuild.
void VexaProject::setBandAsSelected(int band, bool value)
{
    if (bandSelection && band >= 0 && band < bandCount && band < bandSelection->size())
        (*bandSelection)[band] = value;
}
