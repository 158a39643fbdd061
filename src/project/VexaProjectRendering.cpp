// The pictures the views show of the project's images: label, preview and band pictures in the orientation the
// user sees (turned by the image's display rotation), with the automatic display range, and the current image
// and cube that showing a preview or band moves.

#include "project/VexaProject.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "views/VexaVisAlg.h"

#include <QImage>
#include <QTransform>

#include <algorithm>
#include <memory>

namespace {

// Nearest-pixel turn about the picture's centre, exact for 90, 180 and 270.
QImage turned(const QImage &picture, int rotation)
{
    if (rotation <= 0 || picture.isNull())
        return picture;
    // Quarter turns swap the sides: a 640 by 480 picture turned by 90 comes back 480 by 640. The
    // fast mode copies pixels without blending, which keeps the class values of a label picture
    // intact.
    QTransform t;
    t.translate(picture.width() / 2.0, picture.height() / 2.0);
    t.rotate(rotation);
    return picture.transformed(t, Qt::FastTransformation);
}

// The compression mask of a compressed native image, or null.
const QImage *compressionMaskOf(const VexaImage *image)
{
    // The pointer still belongs to the image, so callers read the mask and must not delete it.
    if (image->formatId != VexaFormatVantelor)
        return nullptr;
    const auto *native = qobject_cast<const VexaImageVantelor *>(image);
    return native && native->compressed ? native->compressionMask : nullptr;
}

} // namespace

QImage VexaProject::labelImage(int index)
{
    if (!indexValid(index))
        return QImage();
    VexaImage *img = images.at(index);
    QImage labels = img->takeLabelImage();
    QVector<QRgb> table;
    // Class colours fill the first entries and greys the rest, so a value without a class colour
    // still shows. With five class colours, value 3 takes the fourth colour and value 7 the grey
    // 7, 7, 7. The table ends with exactly 256 entries, one for each 8-bit value, even if there
    // are more colours.
    table.reserve(256);
    for (const QColor &c : classColors)
        table << c.rgba();
    for (int i = table.size(); i < 256; ++i)
        table << qRgb(i, i, i);
    table.resize(256);
    labels.setColorTable(table);
    return turned(labels, img->rotation);
}

// Moving to another image clears the cube pointer, so the first preview after a move comes from
// loadPreviewImage. The false-colour path needs the image to be current already with its cube
// loaded, as currentBandImage leaves it.
QImage VexaProject::previewImage(int index)
{
    if (!indexValid(index))
        return QImage();
    if (index != currentImage) {
        currentCube = nullptr;
        decisionsValid = false;
    }
    currentImage = index;
    VexaImage *img = images.at(index);
    QImage picture;
    if (formatId != VexaFormatCubert && currentCube) {
        if (autoStretch) {
            const float f = autoStretchFraction;
            float low = 0, high = 0;
            // The three preview bands share one display range, the union of their own. Bands
            // giving 10 to 200, 5 to 180 and 20 to 250 yield 5 to 250. The first usable band
            // overwrites the old range instead of widening it, and with no usable band the old
            // range stays.
            bool first = true;
            for (int band : {previewRed, previewGreen, previewBlue}) {
                if (band < 0 || band >= currentCube->bands)
                    continue;
                currentCube->bandDisplayRange(band, f, 1.0f - f, &low, &high);
                displayMin = first ? low : std::min(displayMin, low);
                displayMax = first ? high : std::max(displayMax, high);
                first = false;
            }
            emit displayValueUpdatedByAutoStretch(displayMin, displayMax);
        }
        const QImage *mask = compressionMaskOf(img);
        picture =
            mask ? currentCube->maskedRgbImage(previewRed, previewGreen, previewBlue, displayMin, displayMax, *mask)
                 : currentCube->rgbImage(previewRed, previewGreen, previewBlue, displayMin, displayMax);
    } else {
        picture = img->loadPreviewImage(dataDir);
    }
    if (picture.isNull()) {
        lastErrorKind = 4;
        return QImage();
    }
    return turned(picture, img->rotation);
}

QImage VexaProject::currentBandImage(int index, int band)
{
    if (!indexValid(index))
        return QImage();
    VexaImage *img = images.at(index);
    // The cube is loaded only when none is current or another image is asked for. The members
    // change after the load has succeeded, so a failed load leaves the previous image and cube
    // current.
    if (!currentCube || index != currentImage) {
        VexaSpectralCube *cube = loadImageCube(img);
        if (!cube)
            return QImage();
        currentCube = cube;
        currentImage = index;
        decisionsValid = false;
        lastErrorKind = 0;
    }
    if (autoStretch && currentBand >= 0 && currentBand < currentCube->bands) {
        const float f = autoStretchFraction;
        currentCube->bandDisplayRange(currentBand, f, 1.0f - f, &displayMin, &displayMax);
        emit displayValueUpdatedByAutoStretch(displayMin, displayMax);
    }
    const QImage *mask = compressionMaskOf(img);
    const QImage picture = mask ? currentCube->maskedBandImage(band, displayMin, displayMax, *mask)
                                : currentCube->bandImage(band, displayMin, displayMax);
    return turned(picture, img->rotation);
}

// Returns a new picture that the caller must delete, or null when the index, the algorithm or the
// cube is not available.
QImage *VexaProject::visualizationImage(int algorithm)
{
    if (currentImage < 0 || currentImage >= images.size() || algorithm < 0 || !visAlgs || algorithm >= visAlgs->size())
        return nullptr;
    VexaImage *img = images.at(currentImage);
    // Decisions mask the picture only when they separate foreground from the rest.
    QByteArray flags;
    int classCount = 0;
    if (classifier) {
        classCount = classifier->classNames.size();
        for (const QString &name : classifier->classNames)
            flags.append(char(isForegroundClass(name) ? 1 : 0));
    }
    // Flags 1, 0, 0 give a masked picture; 1, 1 does not, and neither does the empty array left
    // when there is no classifier.
    const bool masked = flags.contains('\1') && flags.contains('\0');

    VexaVisAlg *alg = visAlgs->at(algorithm);
    if (alg->state > VexaVisAlg::Defining)
        alg->mapParametersToBands(img);
    if (alg->state == VexaVisAlg::Ready) {
        currentCube = loadImageCube(img);
        if (!currentCube)
            return nullptr;
        alg->compute(currentCube);
    }
    QImage *rendered = nullptr;
    bool fallback = false;
    if (masked) {
        QImage *decisions = decisionImage(currentImage);
        if (!decisions) {
            fallback = true;
        } else {
            if (alg->autoRange)
                alg->computeRangeOverClasses(decisions, flags, classCount);
            rendered = alg->renderImageMasked(decisions, flags, classCount);
        }
    } else {
        if (alg->autoRange && alg->state == VexaVisAlg::Ready && alg->result)
            alg->computeRange();
        rendered = alg->renderImage();
    }
    // Always a picture of the caller's own, so that the algorithm's last rendering is never handed out twice.
    std::unique_ptr<QImage> picture;
    if (rendered && !fallback) {
        picture = std::make_unique<QImage>(*rendered);
    } else {
        // Without a rendering the picture is one flat colour, entry 1 of the algorithm's table, at
        // the size of the cube. An algorithm that is not Ready loads no cube above, so this needs
        // one that was already current.
        if (!currentCube)
            return nullptr;
        picture = std::make_unique<QImage>(currentCube->width, currentCube->lines, QImage::Format_Indexed8);
        picture->setColorTable(alg->colorTable);
        picture->fill(1);
    }
    if (img->rotation > 0) {
        // The turned picture is built before reset frees the old one, so the source outlives the
        // turn.
        picture.reset(rotatedImage(*picture, img->rotation));
        alg->renderedImage.reset();
    }
    return picture.release();
}

QString VexaProject::nextPointAnnotationName()
{
    // The counter moves on with each call, whether or not the name gets used: at 7 this returns P7
    // and leaves 8.
    return QStringLiteral("P%1").arg(pointAnnotationCounter++);
}
