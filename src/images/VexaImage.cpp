#include "VexaImage.h"

#include "VexaImageRotation.h"
#include "VexaLabelStorage.h"
#include "VexaPointAnnotation.h"
#include "VexaSpectralCube.h"

#include <QDebug>
#include <QDir>
#include <QLocale>

#include <cmath>

namespace {

const int kObjLabFields = 6;
const int kObjLabReserve = 300 * kObjLabFields;
const int kPointValueSlots = 10;

QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

VexaImage::VexaImage() : QObject(nullptr) {}

VexaImage::VexaImage(const QString &name, QObject *parent) : QObject(parent), baseName(name) {}

VexaImage::~VexaImage()
{
    if (labelsTakenOut)
        qDebug().nospace().noquote() << "Labels of " << baseName << " was not set back in.";
    delete wavelengths;
    if (pointAnnotations) {
        qDeleteAll(*pointAnnotations);
        delete pointAnnotations;
    }
    delete objLabRecords;
    delete objLabNames;
    delete objLabNotes;
}

void VexaImage::setLastError(int code, const QString &message)
{
    m_lastErrorCode = code;
    m_lastErrorMessage = message;
}

void VexaImage::setWavelengths(QVector<double> *list)
{
    if (list != wavelengths)
        delete wavelengths;
    wavelengths = list;
}

int VexaImage::loadMetaData(const QString &)
{
    return -1;
}

QImage VexaImage::loadPreviewImage(const QString &)
{
    return QImage();
}

QString VexaImage::dataFileName(const QString &) const
{
    return QString();
}

VexaSpectralCube *VexaImage::loadCube(const QString &)
{
    return nullptr;
}

QString VexaImage::pathInDataDir(const QString &dataDir, const QString &suffix) const
{
    // The name may come from a project file; one that would leave the data directory names no file at all.
    const QString file = baseName + suffix;
    if (baseName.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) ||
        file.contains(QChar(0)) || baseName == QLatin1String(".") || baseName == QLatin1String(".."))
        return QString();
    return QDir(dataDir).absoluteFilePath(file);
}

QString VexaImage::name() const
{
    if (!cropped)
        return baseName;
    return baseName + QStringLiteral("_cropped_c%1_r%2_w%3_h%4").arg(cropX).arg(cropY).arg(cropWidth).arg(cropHeight);
}

int VexaImage::setName(const QString &newName)
{
    if (newName.isEmpty())
        return -1;
    baseName = newName;
    return 0;
}

QRect VexaImage::cropRect() const
{
    return QRect(cropX, cropY, cropWidth, cropHeight);
}

bool VexaImage::isCroppedFrom(const VexaSpectralCube *cube) const
{
    return cropped && cube && (cube->width != width || cube->lines != height);
}

int VexaImage::bandIndexOfWavelength(double wavelength)
{
    if (!wavelengths || wavelengths->isEmpty()) {
        setLastError(-1, vexaErrorMessage(-1, QStringLiteral("Wavelengths not defined")));
        return -1;
    }
    const QVector<double> &wl = *wavelengths;
    if (wavelength < wl.first() || wavelength > wl.last()) {
        setLastError(-1, vexaErrorMessage(-1, QStringLiteral("Wavelength %1 out of bounds <%2,%3>")
                                                  .arg(shortest(wavelength), shortest(wl.first()),
                                                       shortest(wl.last()))));
        return -1;
    }
    int best = 0;
    double bestDiff = std::fabs(wl[0] - wavelength);
    for (int i = 1; i < wl.size(); ++i) {
        const double d = std::fabs(wl[i] - wavelength);
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    return best;
}

void VexaImage::rotate(bool clockwise)
{
    rotation = clockwise ? (rotation + 90) % 360 : (rotation + 270) % 360;
}

// ---- labels, crop and uncrop

QImage VexaImage::takeLabelImage()
{
    QImage out;
    if (labelRuns.isNull()) {
        out = QImage(qMax(0, width), qMax(0, height), QImage::Format_Indexed8);
        out.fill(0);
    } else {
        out = decodeLabelRuns(this, labelRuns);
    }
    labelsTakenOut = true;
    return out;
}

void VexaImage::setLabelImage(const QImage &labels)
{
    labelRuns = encodeImageLabelRuns(this, labels);
    labelsTakenOut = false;
}

QByteArray VexaImage::cropLabelRuns(const QByteArray &runs, int x, int y, int w, int h)
{
    int n = 0;
    QByteArray out = vexaCropLabelRuns(runs, width, height, x, y, w, h, &n);
    labelledPixelCount = n;
    return out;
}

void VexaImage::updatePreviewSize()
{
    previewWidth = int(float(width) * previewScale);
    previewHeight = int(float(height) * previewScale);
}

void VexaImage::crop(int x, int y, int w, int h)
{
    if (!cropped) {
        fullWidth = width;
        fullHeight = height;
    }
    cropped = true;
    cropX = x;
    cropY = y;
    cropWidth = w;
    cropHeight = h;
    labelRuns = cropLabelRuns(labelRuns, x, y, w, h);

    if (objLabRecords) {
        QVector<qint32> &rec = *objLabRecords;
        QStringList names, notes;
        int kept = 0;
        for (int i = 0; i < objLabCount; ++i) {
            qint32 *r = rec.data() + i * kObjLabFields;
            if (r[1] >= x && r[1] + r[3] <= x + w && r[2] >= y && r[2] + r[4] <= y + h) {
                qint32 *dst = rec.data() + kept * kObjLabFields;
                for (int k = 0; k < kObjLabFields; ++k)
                    dst[k] = r[k];
                dst[1] -= x;
                dst[2] -= y;
                if (objLabNames && i < objLabNames->size())
                    names.append(objLabNames->at(i));
                if (objLabNotes && i < objLabNotes->size())
                    notes.append(objLabNotes->at(i));
                ++kept;
            }
        }
        objLabCount = kept;
        if (objLabNames)
            *objLabNames = names;
        if (objLabNotes)
            *objLabNotes = notes;
    }
    cropPointAnnotations(x, y, w, h);
    width = w;
    height = h;
    updatePreviewSize();
}

void VexaImage::uncrop()
{
    if (!cropped)
        return;
    const QImage part = takeLabelImage();
    QImage full(qMax(0, fullWidth), qMax(0, fullHeight), QImage::Format_Indexed8);
    full.fill(0);
    // Copy what overlaps; a crop rectangle reaching outside the full picture loses nothing that existed.
    for (int r = 0; r < cropHeight && r < part.height(); ++r) {
        const int dy = cropY + r;
        if (dy < 0 || dy >= full.height())
            continue;
        const uchar *src = part.constScanLine(r);
        uchar *dst = full.scanLine(dy);
        for (int c = 0; c < cropWidth && c < part.width(); ++c) {
            const int dx = cropX + c;
            if (dx >= 0 && dx < full.width())
                dst[dx] = src[c];
        }
    }
    setLabelImage(full);
    if (objLabRecords) {
        for (int i = 0; i < objLabCount; ++i) {
            (*objLabRecords)[i * kObjLabFields + 1] += cropX;
            (*objLabRecords)[i * kObjLabFields + 2] += cropY;
        }
    }
    if (pointAnnotations) {
        for (VexaPointAnnotation *p : *pointAnnotations) {
            p->x += cropX;
            p->y += cropY;
        }
    }
    cropped = false;
    cropX = cropY = cropWidth = cropHeight = 0;
    width = fullWidth;
    height = fullHeight;
    updatePreviewSize();
}

// ---- point annotations

VexaPointAnnotation *VexaImage::addPointAnnotation(const QString &pointName, int x, int y)
{
    if (!pointAnnotations)
        pointAnnotations = new QList<VexaPointAnnotation *>();
    auto *p = new VexaPointAnnotation(pointName, x, y, kPointValueSlots);
    pointAnnotations->append(p);
    ++annotationRevision;
    return p;
}

VexaPointAnnotation *VexaImage::pointAnnotation(int index) const
{
    if (!pointAnnotations || index < 0 || index >= pointAnnotations->size())
        return nullptr;
    return pointAnnotations->at(index);
}

int VexaImage::pointAnnotationCount() const
{
    return pointAnnotations ? pointAnnotations->size() : 0;
}

void VexaImage::clearPointAnnotations()
{
    if (!pointAnnotations)
        return;
    ++annotationRevision;
    qDeleteAll(*pointAnnotations);
    pointAnnotations->clear();
}

int VexaImage::removePointAnnotation(const QString &pointName)
{
    if (!pointAnnotations)
        return -1;
    bool removed = false;
    for (int i = pointAnnotations->size() - 1; i >= 0; --i) {
        if (pointAnnotations->at(i)->name == pointName) {
            delete pointAnnotations->takeAt(i);
            removed = true;
        }
    }
    if (!removed)
        return -1;
    ++annotationRevision;
    return 0;
}

void VexaImage::setPointAnnotationPosition(int index, int viewX, int viewY)
{
    VexaPointAnnotation *p = pointAnnotation(index);
    if (!p)
        return;
    int x = viewX, y = viewY;
    unrotatePointInImage(viewX, viewY, width, height, rotation, &x, &y);
    p->x = x;
    p->y = y;
    ++annotationRevision;
}

void VexaImage::cropPointAnnotations(int x, int y, int w, int h)
{
    if (!pointAnnotations || pointAnnotations->isEmpty())
        return;
    QList<VexaPointAnnotation *> kept;
    for (VexaPointAnnotation *p : *pointAnnotations) {
        if (p->x >= x && p->x < x + w && p->y >= y && p->y < y + h) {
            p->x -= x;
            p->y -= y;
            kept.append(p);
        } else {
            delete p;
        }
    }
    if (kept.isEmpty()) {
        delete pointAnnotations;
        pointAnnotations = nullptr;
    } else {
        *pointAnnotations = kept;
    }
    ++annotationRevision;
}

// ---- object labels

void VexaImage::objLabRect(int i, int *x, int *y, int *w, int *h) const
{
    if (!objLabRecords || i < 0 || i >= objLabCount)
        return;
    const qint32 *r = objLabRecords->constData() + i * kObjLabFields;
    *x = r[1];
    *y = r[2];
    *w = r[3];
    *h = r[4];
}

int VexaImage::objLabClass(int i) const
{
    if (!objLabRecords || i < 0 || i >= objLabCount)
        return -1;
    return objLabRecords->at(i * kObjLabFields + 5);
}

QString VexaImage::objLabName(int i) const
{
    if (i < 0 || i >= objLabCount)
        return QStringLiteral("Error");
    if (!objLabNames || i >= objLabNames->size())
        return QString();
    return objLabNames->at(i);
}

QString VexaImage::objLabNote(int i) const
{
    if (i < 0 || i >= objLabCount || !objLabNotes || i >= objLabNotes->size())
        return QString();
    return objLabNotes->at(i);
}

bool VexaImage::hasObjLabName(int i) const
{
    return i >= 0 && i < objLabCount && objLabNames && i < objLabNames->size() && !objLabNames->at(i).isEmpty();
}

int VexaImage::objLabIndex(const QString &labelName) const
{
    return objLabNames ? objLabNames->indexOf(labelName) : -1;
}

void VexaImage::replaceObjLab(int count, const qint32 *records, QStringList *names, QStringList *notes)
{
    count = qMax(0, count);
    if (!objLabRecords) {
        objLabRecords = new QVector<qint32>();
        objLabRecords->reserve(kObjLabReserve);
    }
    objLabRecords->resize(count * kObjLabFields);
    if (count > 0 && records)
        std::copy(records, records + count * kObjLabFields, objLabRecords->data());
    if (names != objLabNames) {
        delete objLabNames;
        objLabNames = names;
    }
    if (notes != objLabNotes) {
        delete objLabNotes;
        objLabNotes = notes;
    }
    objLabCount = count;
}

void VexaImage::setObjLab(int count, const qint32 *records, QStringList *names, QStringList *notes)
{
    replaceObjLab(count, records, names, notes);
}

void VexaImage::setObjLabFromView(int count, const qint32 *records, QStringList *names, QStringList *notes)
{
    std::vector<qint32> conv(size_t(qMax(0, count)) * kObjLabFields);
    const int W = width, H = height;
    for (int i = 0; i < count; ++i) {
        const qint32 *r = records + i * kObjLabFields;
        qint32 *o = conv.data() + i * kObjLabFields;
        const int xv = r[1], yv = r[2], wv = r[3], hv = r[4];
        o[0] = r[0];
        o[5] = r[5];
        switch (rotation) {
        case 90: o[1] = yv; o[2] = H - wv - xv - 1; o[3] = hv; o[4] = wv; break;
        case 180: o[1] = W - wv - xv - 1; o[2] = H - hv - yv - 1; o[3] = wv; o[4] = hv; break;
        case 270: o[1] = W - hv - yv - 1; o[2] = xv; o[3] = hv; o[4] = wv; break;
        default: o[1] = xv; o[2] = yv; o[3] = wv; o[4] = hv; break;
        }
    }
    replaceObjLab(count, conv.data(), names, notes);
}

void VexaImage::clearObjectLabels()
{
    delete objLabRecords;
    objLabRecords = nullptr;
    if (objLabNames)
        objLabNames->clear();
    if (objLabNotes)
        objLabNotes->clear();
    objLabCount = 0;
}

void VexaImage::remapObjLabClasses(int removedClass, int targetClass)
{
    if (!objLabRecords)
        return;
    const int r = removedClass, t = targetClass;
    QVector<qint32> &rec = *objLabRecords;
    QStringList names, notes;
    int kept = 0;
    for (int i = 0; i < objLabCount; ++i) {
        qint32 *src = rec.data() + i * kObjLabFields;
        int cls = src[5];
        if (cls == r) {
            if (t == 0)
                continue; // merged into "Unknown": the label goes
            cls = r < t ? t - 1 : t;
        } else if (cls > r) {
            cls -= 1;
        }
        qint32 *dst = rec.data() + kept * kObjLabFields;
        for (int k = 0; k < kObjLabFields; ++k)
            dst[k] = src[k];
        dst[5] = cls;
        if (objLabNames && i < objLabNames->size())
            names.append(objLabNames->at(i));
        if (objLabNotes && i < objLabNotes->size())
            notes.append(objLabNotes->at(i));
        ++kept;
    }
    objLabCount = kept;
    if (objLabNames)
        *objLabNames = names;
    if (objLabNotes)
        *objLabNotes = notes;
}

// ---- separation picture

QImage VexaImage::separationImage()
{
    QImage out;
    if (separationRuns.isNull()) {
        out = QImage(qMax(0, width), qMax(0, height), QImage::Format_Indexed8);
        out.fill(0);
    } else {
        out = decodeSeparationRuns(this, separationRuns);
    }
    QVector<QRgb> table(256, qRgba(255, 255, 0, 255));
    table[0] = qRgba(0, 0, 0, 0);
    out.setColorTable(table);
    return out;
}

QImage VexaImage::rotatedSeparationImage()
{
    const QImage img = separationImage();
    return rotation > 0 ? rotateIndexed8(img, rotation) : img;
}

void VexaImage::setSeparationImage(const QImage &image)
{
    if (rotation == 0)
        separationRuns = encodeLabelRuns(this, image);
    else
        separationRuns = encodeLabelRuns(this, rotateIndexed8(image, 360 - rotation));
}
