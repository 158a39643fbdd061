// Project images: loading cubes through the cache, cropping, uncropping, removing and resetting.

#include "project/VexaProject.h"

#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "project/VexaCacheItem.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTransform>

#include <cstring>
#include <optional>

// Taking the entry out of the map first hands over ownership, and sampleCount falls by the set's
// own count before the set is freed. An unknown name yields null and changes nothing.
void VexaProject::dropImageDataSet(const QString &name)
{
    VexaDataSet *set = imageDataSets.take(name);
    if (!set)
        return;
    sampleCount -= set->sampleCount;
    delete set;
}

// The key is built from the image's present name, for example "a/clf3/dec" for image "a" in round
// 3, so this has to run before a crop or uncrop alters the image.
void VexaProject::dropImageCaches(int index, int trainingRound)
{
    const VexaImage *img = image(index);
    if (!img)
        return;
    imageCache.remove(QStringLiteral("%1/clf%2/dec").arg(img->name()).arg(trainingRound));
}

// QCache owns the item from here on. If the cost in megabytes exceeds the limit, it deletes the
// item at once and returns false.
bool VexaProject::insertCube(const QString &key, VexaSpectralCube *cube)
{
    // The entry clears currentCube when it goes while currentCube points at its cube.
    return imageCache.insert(key, new VexaCacheItem(cube, &currentCube), cube->sizeInMegabytes());
}

// Serves the cube from the cache, or reads it from dataDir and caches it. The cache keeps
// ownership, so a later insertion may evict the cube and leave the returned pointer dangling.
VexaSpectralCube *VexaProject::loadImageCube(VexaImage *img)
{
    lastErrorKind = 0;
    if (!img)
        return nullptr;
    const QString key = img->name();
    if (VexaCacheItem *item = imageCache.object(key))
        if (item->cube())
            return item->cube();

    // An empty path needs its own test because QDir takes it as the working directory, which
    // exists.
    if (!QDir(dataDir).exists() || dataDir.isEmpty()) {
        emit displayMessage(QStringLiteral("<b><font color=\"red\">Top-level directory '%1' not accessible.</font></b>")
                                .arg(dataDir.toHtmlEscaped()));
        lastErrorKind = 5;
        return nullptr;
    }
    VexaSpectralCube *cube = img->loadCube(dataDir);
    if (!cube) {
        emit displayMessage(
            QStringLiteral("<b><font color=\"red\">Cannot load image '%1' from data directory '%2'</font></b>")
                .arg(img->baseName.toHtmlEscaped(), dataDir.toHtmlEscaped()));
        lastErrorKind = 4;
        return nullptr;
    }
    const int megabytes = cube->sizeInMegabytes();
    emit displayMessage(QStringLiteral("Spectral cube using %1MB").arg(megabytes));
    // The cube gets the address of the project's own table, so the table has to outlive the cube.
    cube->colorTable = &bandColorTable;

    // Single precision on purpose: 2.1f x 100 is just below 210 and gives 209, as the limit always did.
    const float needF = float(megabytes) * 2.1f;
    const int need = int(needF);
    // The limit is raised before the insertion and not lowered here. At 2.1 times the cube's size
    // it has room for two cubes like this one.
    if (imageCache.maxCost() < need) {
        imageCache.setMaxCost(need);
        emit maxCacheSizeUpdated(need);
    }
    // On failure the cache has already disposed of the entry, so the cube must not be used any
    // more.
    if (!insertCube(key, cube))
        return nullptr;

    // Both values at zero mean that no range has been chosen yet. The minimum is kept if it lies
    // below the new maximum. Otherwise it becomes 0, or twice a negative maximum: -5 gives the
    // range -10 to -5. A maximum of 0 gets -1 as its minimum, so the range is not empty.
    if (displayMax == 0 && maxValidValue == 0) {
        displayMax = cube->sampleMeanLevel();
        if (displayMax == 0)
            displayMin = -1;
        else if (!(displayMin < displayMax))
            displayMin = displayMax >= 0 ? 0 : 2 * displayMax;
        emit displayValueUpdated(displayMin, displayMax);
    }
    return cube;
}

VexaSpectralCube *VexaProject::loadCurrentCube(int index)
{
    if (!indexValid(index))
        return nullptr;
    // A failed load stores null, whereas an index out of range leaves the previous current cube in
    // place.
    currentCube = loadImageCube(images.at(index));
    return currentCube;
}

// The rectangle arrives in the coordinates of the rotated view, is mapped back to the unrotated
// cube and is then clipped to the image. Each return of -1 comes before any project state has
// changed.
int VexaProject::cropImage(int index, VexaSpectralCube *cube, int x, int y, int w, int h, int viewWidth, int viewHeight)
{
    if (!indexValid(index) || !cube)
        return -1;
    VexaImage *img = images.at(index);
    const int W = viewWidth, H = viewHeight;
    int cx = x, cy = y, cw = w, ch = h;
    switch (img->rotation) {
    case 90:
        cx = y;
        cy = W - x - w;
        cw = h;
        ch = w;
        break;
    case 180:
        cx = W - x - w;
        cy = H - y - h;
        break;
    case 270:
        cx = H - y - h;
        cy = x;
        cw = h;
        ch = w;
        break;
    default:
        break;
    }
    // The part left of the image is cut off the width too: a start of -3 with width 10 becomes 0
    // with width 7.
    if (cx < 0) {
        cw += cx;
        cx = 0;
    }
    if (cy < 0) {
        ch += cy;
        cy = 0;
    }
    // A rectangle wholly outside ends with a width or height of zero or less and is refused below.
    if (cx + cw > img->width)
        cw = img->width - cx;
    if (cy + ch > img->height)
        ch = img->height - cy;
    // Nothing is dropped before the rectangle is known to be good, so a refused crop loses no samples.
    if (cw <= 0 || ch <= 0)
        return -1;
    VexaSpectralCube *part = cube->crop(cx, cy, cw, ch, false);
    if (!part)
        return -1;

    // Samples, decisions and cube are all filed under the name held before the crop, so it is
    // saved while the image still has it.
    const QString oldName = img->name();
    dropImageDataSet(oldName);
    dropImageCaches(index, classifierNumber);
    // Taking the entry detaches it without deleting it, which keeps the caller's cube alive.
    VexaCacheItem *old = imageCache.take(oldName);
    if (old && old->cube() != cube) {
        // The cache held another cube under the name; the caller's cube is not the cache's to keep.
        delete old;
        old = nullptr;
    }
    img->crop(cx, cy, cw, ch);
    insertCube(img->name(), part);
    if (old) {
        // The caller goes on using the uncropped cube, so a lowered limit must not destroy it on insertion.
        const int cost = cube->sizeInMegabytes();
        if (imageCache.maxCost() < cost)
            imageCache.setMaxCost(cost);
        // Inserted after the cropped part, the old cube is the more recently used of the two, so
        // the part would be evicted first.
        imageCache.insert(oldName, old, cost);
    }
    modified = true;
    return 0;
}

// Clears what was stored under the cropped name while the image still bears it. No cube is read
// here; the next loadImageCube does that.
int VexaProject::uncropImage(int index)
{
    if (!indexValid(index))
        return -1;
    VexaImage *img = images.at(index);
    const QString name = img->name();
    dropImageDataSet(name);
    dropImageCaches(index, classifierNumber);
    imageCache.remove(name);
    img->uncrop();
    modified = true;
    return 0;
}

// Consumes the list, which is empty on return. Names that match no image are skipped.
void VexaProject::removeImages(QStringList &names)
{
    while (!names.isEmpty()) {
        const QString name = names.takeFirst();
        int i = -1;
        for (int k = 0; k < images.size(); ++k)
            if (images.at(k)->name() == name) {
                i = k;
                break;
            }
        if (i < 0)
            continue;
        dropImageDataSet(name);
        modified = true;
        // This looks the image up by index, so it has to come before the image leaves the list.
        dropImageCaches(i, classifierNumber);
        imageCache.remove(name);
        delete images.takeAt(i);
        // The flags are matched to images by position and may be fewer than the images. Removing
        // the same position keeps the later flags with their images.
        if (i < imageTest.size())
            imageTest.remove(i);
        if (i < imageInvalid.size())
            imageInvalid.remove(i);
    }
    if (images.isEmpty()) {
        bandCount = -1;
        currentImage = -1;
    }
}

void VexaProject::reset()
{
    while (!images.isEmpty())
        delete images.takeFirst();
    delete classifier;
    classifier = nullptr;

    imageTest.clear();
    imageInvalid.clear();
    classifierNumber = 0;
    displayMax = displayMin = 0;
    autoStretch = true;
    autoStretchFraction = 0.01f;
    maxValidEnabled = false;
    maxValidValue = 0;
    bandCount = -1;

    imageCache.clear();
    currentCube = nullptr;
    // The sets are deleted through the map's values, which leaves dangling pointers until the map
    // is cleared.
    qDeleteAll(imageDataSets);
    imageDataSets.clear();
    sampleCount = 0;
    matVarName.clear();
    matWavelengthVarName.clear();

    // The scope is optional so that the reset goes on when the device cannot be selected. It ends
    // after the last collection.
    std::optional<vx::DeviceScope> scope;
    try {
        scope.emplace(static_cast<int>(backendDevice));
    } catch (const std::exception &) {
        // An unavailable backend holds nothing of ours; the releases below run on the CPU.
    }
    decisionsValid = false;
    currentDecisions = vx::Array();
    vx::deviceGC();

    delete regressor;
    regressor = nullptr;
    delete regData;
    regData = nullptr;
    delete regTestData;
    regTestData = nullptr;
    // Each sample set costs 1, so the limit of 3000 counts images, not megabytes.
    regCache.clear();
    regCache.setMaxCost(3000);
    regOutputImage = regOutputKey = -1;
    regOutput = vx::Array();
    regRadius = 0;
    objRepNames.clear();

    vx::deviceGC();
    scope.reset();
}

// With a base name "field" in the project, "field_rot90" gives "field" and
// "field_rot90_cropped_c1_r2_w3_h4" gives "field_cropped_c1_r2_w3_h4". Without such a base name
// the suffix counts as part of the real name and stays.
QString VexaProject::stripRotationSuffix(const QString &name) const
{
    static const QRegularExpression plain(QStringLiteral("^(.*)_rot[\\d]+$"));
    static const QRegularExpression withCrop(
        QStringLiteral("^(.*)_rot[\\d]+(_cropped_c[\\d]+_r[\\d]+_w[\\d]+_h[\\d]+)$"));
    const auto hasBase = [this](const QString &base) {
        for (const VexaImage *img : images)
            if (img->baseName == base)
                return true;
        return false;
    };
    QRegularExpressionMatch m = plain.match(name);
    if (m.hasMatch() && hasBase(m.captured(1)))
        return m.captured(1);
    m = withCrop.match(name);
    if (m.hasMatch() && hasBase(m.captured(1)))
        return m.captured(1) + m.captured(2);
    return name;
}

// The caller owns the returned image.
QImage *VexaProject::rotatedImage(const QImage &image, int angle)
{
    if (angle == 90 || angle == 180 || angle == 270 || angle == 0)
        return new QImage(rotateIndexed8(image, angle));
    QTransform t;
    t.translate(image.width() / 2.0, image.height() / 2.0);
    t.rotate(angle);
    // The fast mode picks the nearest pixel instead of blending, so no in-between colours arise
    // before the conversion back to the original colour table.
    const QImage turned =
        image.transformed(t, Qt::FastTransformation).convertToFormat(QImage::Format_Indexed8, image.colorTable());
    auto *out = new QImage(turned.width(), turned.height(), QImage::Format_Indexed8);
    out->setColorTable(image.colorTable());
    // Copied row by row because QImage pads its scan lines, so the rows are not contiguous.
    for (int r = 0; r < turned.height(); ++r)
        std::memcpy(out->scanLine(r), turned.constScanLine(r), size_t(turned.width()));
    return out;
}
