/*
 * Keeps what is known about one image besides its cube: name, size, wavelengths, crop, rotation,
 * label runs, point annotations, object labels and a separation picture. Positions are stored
 * unrotated and relative to the current crop; the methods that take view positions turn them back
 * through the rotation first. Crop and uncrop move labels and points together with the size, and
 * depend on the old size staying in place until the label plane has been handled. Save writes the
 * newest record layout, and load reads that one and the older ones, section by section in the same
 * order. The cube and metadata loaders here only return failure values.
 */
#include "images/VexaImage.h"

#include "data/VexaTaggedStream.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImageRotation.h"
#include "images/VexaLabelStorage.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaPlainName.h"
#include "platform/VexaStreamChecks.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// One object label is six consecutive values: fields 1 to 4 are x, y, width and height, field 5 is
// the class. Field 0 is carried along unchanged. Label i starts at i * 6.
const int kObjLabFields = 6;
const int kObjLabReserve = 300 * kObjLabFields;
// Used for new points and for points from the older record form; the current form stores a value
// count with each point.
const int kPointValueSlots = 10;

// Gives the fewest digits that still read back as the same double, so 400.1 appears in messages as
// 400.1 and not with a tail of rounding digits.
QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// An image that has never been labelled (or separated) has no runs: its plane is all zero. A size beyond the
// largest plane gives no picture rather than an allocation of that size.
QImage blankPlane(int width, int height)
{
    width = qMax(0, width);
    height = qMax(0, height);
    if (!vexaGeometryFits(width, height, 0))
        return QImage();
    QImage out(width, height, QImage::Format_Indexed8);
    // QImage does not initialise its pixels, so without the fill an unlabelled image would show
    // random classes.
    out.fill(0);
    return out;
}

// Positions move by offsets that come from files; the sum stays inside int32 instead of wrapping.
int shifted(int value, int by)
{
    // For example 2147483000 moved by 1000 would be 2147484000, so the result is held at
    // 2147483647.
    return int(qBound<qint64>(INT_MIN, qint64(value) + by, INT_MAX));
}

// Whether [start, start + length) lies inside [from, from + size), in 64 bits so that no end overflows.
bool spanInside(int start, int length, int from, int size)
{
    // The end is exclusive: start 90 with length 20 ends at 110, which fits a span from 50 of size
    // 60 but not one of size 50.
    return start >= from && qint64(start) + length <= qint64(from) + size;
}

// A string list behind an optional tag of an older record: any tag but "name=NULL" is followed by the list.
// False on a damaged list; *out is left as it is where the tag says there is none.
bool readUnlessAbsent(QDataStream &s, const QString &name, QStringList **out)
{
    // Absent counts as success, so a caller tells "no list" from "list read" by its own pointer,
    // which has to be null beforehand.
    if (vexaReadOptionalTag(s, name) == VexaOptionalTag::Absent)
        return true;
    // The list is freed here if reading fails; only a complete one is released to the caller, who
    // then owns it.
    auto list = std::make_unique<QStringList>();
    if (!vexaReadStringList(s, *list))
        return false;
    *out = list.release();
    return true;
}

} // namespace

VexaImage::VexaImage() : QObject(nullptr) {}

VexaImage::VexaImage(const QString &name, QObject *parent) : QObject(parent), baseName(name) {}

VexaImage::~VexaImage()
{
    // takeLabelImage raises the flag and setLabelImage lowers it, so a flag still up here means
    // that edits made to the plane were never encoded back into labelRuns.
    if (labelsTakenOut)
        qDebug().nospace().noquote() << "Labels of " << baseName << " was not set back in.";
    delete wavelengths;
    // The list holds plain pointers, so the points have to be deleted before the list itself.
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

// Takes ownership of the list; null is allowed and leaves the image without wavelengths.
void VexaImage::setWavelengths(QVector<double> *list)
{
    // Handing back the list already held must not free it, or the member would be left dangling.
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
    // The name may come from a project file: it is a path relative to the data directory, below it for a scan
    // recorded into a folder there, or behind "../" for a file picked elsewhere; an absolute name or one with "."
    // or inner ".." components names no file at all.
    if (!vexaIsRelativePath(baseName))
        return QString();
    // With data directory /data, name run1/a and suffix .hdr this gives /data/run1/a.hdr.
    return QDir(dataDir).absoluteFilePath(baseName + suffix);
}

// Returns true when the cube can be used as it is, which includes an uncropped image, a cube
// already at the crop's size, and a null cube. The caller therefore still has to test its cube for
// null, and must not hand the cube out after false.
bool VexaImage::cropToImage(VexaSpectralCube *cube)
{
    if (!isCroppedFrom(cube))
        return true;
    cube->crop(cropX, cropY, cropWidth, cropHeight, true);
    // Success is judged by the resulting size, because the crop call's outcome is not otherwise
    // examined.
    if (cube->width == cropWidth && cube->lines == cropHeight)
        return true;
    // The in-place crop leaves a cube untouched when the rectangle does not fit; handing that cube out would
    // put a cube of the wrong size under the cropped image's name.
    refuseLoad(QStringLiteral("crop rectangle %1,%2 %3x%4 does not lie inside the %5x%6 cube")
                   .arg(cropX)
                   .arg(cropY)
                   .arg(cropWidth)
                   .arg(cropHeight)
                   .arg(cube->width)
                   .arg(cube->lines));
    return false;
}

// Returning nullptr_t lets a loader with any pointer result report and give up in one statement,
// as in "return refuseLoad(...)".
std::nullptr_t VexaImage::refuseLoad(const QString &why)
{
    emit displayMessage(
        QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n %2").arg(baseName, why));
    return nullptr;
}

// The crop is part of the name, so crops of one image stay distinct: "scan" cropped at 10,20 to
// 100x50 becomes "scan_cropped_c10_r20_w100_h50". The suffix is derived on each call and never
// stored in baseName.
QString VexaImage::name() const
{
    if (!cropped)
        return baseName;
    return baseName + QStringLiteral("_cropped_c%1_r%2_w%3_h%4").arg(cropX).arg(cropY).arg(cropWidth).arg(cropHeight);
}

// Changes only the stored base name, so a cropped image keeps its suffix in name(). An empty name
// is refused with -1 and the old one stays.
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

// After crop(), width and height are those of the rectangle, so a cube of a different size is
// taken to be still uncropped. Comparing sizes keeps an already cropped cube from being cropped a
// second time.
bool VexaImage::isCroppedFrom(const VexaSpectralCube *cube) const
{
    return cropped && cube && (cube->width != width || cube->lines != height);
}

// Finds the nearest band by linear search. The bounds come from the first and last entries, so the
// list has to be in ascending order. Failures return -1 and set the last error; a success leaves
// an earlier error in place.
int VexaImage::bandIndexOfWavelength(double wavelength)
{
    if (!wavelengths || wavelengths->isEmpty()) {
        setLastError(-1, vexaErrorMessage(-1, QStringLiteral("Wavelengths not defined")));
        return -1;
    }
    const QVector<double> &wl = *wavelengths;
    if (wavelength < wl.first() || wavelength > wl.last()) {
        setLastError(-1,
                     vexaErrorMessage(-1, QStringLiteral("Wavelength %1 out of bounds <%2,%3>")
                                              .arg(shortest(wavelength), shortest(wl.first()), shortest(wl.last()))));
        return -1;
    }
    int best = 0;
    double bestDiff = std::fabs(wl[0] - wavelength);
    for (int i = 1; i < wl.size(); ++i) {
        const double d = std::fabs(wl[i] - wavelength);
        // The strict comparison gives a tie to the lower band: with 400, 410 and 420, asking for
        // 405 returns index 0.
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    return best;
}

void VexaImage::rotate(bool clockwise)
{
    // Adding 270 is a quarter turn back without going negative: 0 turned anticlockwise becomes
    // 270, where subtracting 90 would give -90. Only the angle changes; stored labels and points
    // stay unrotated.
    rotation = clockwise ? (rotation + 90) % 360 : (rotation + 270) % 360;
}

// ---- labels, crop and uncrop

QImage VexaImage::takeLabelImage()
{
    // The runs stay in labelRuns, so "taken" means only that an edited copy is out and has to come
    // back through setLabelImage.
    QImage out = labelRuns.isNull() ? blankPlane(width, height) : decodeLabelRuns(this, labelRuns);
    labelsTakenOut = true;
    return out;
}

void VexaImage::setLabelImage(const QImage &labels)
{
    labelRuns = encodeImageLabelRuns(this, labels);
    labelsTakenOut = false;
}

// Reads width and height as the size the runs were encoded for, so it has to run before crop()
// replaces them. It also refreshes labelledPixelCount with the count for the cropped part.
QByteArray VexaImage::cropLabelRuns(const QByteArray &runs, int x, int y, int w, int h)
{
    int n = 0;
    QByteArray out = vexaCropLabelRuns(runs, width, height, x, y, w, h, &n);
    labelledPixelCount = n;
    return out;
}

void VexaImage::updatePreviewSize()
{
    // The conversion truncates: a width of 101 at scale 0.5 gives 50.
    previewWidth = int(float(width) * previewScale);
    previewHeight = int(float(height) * previewScale);
}

void VexaImage::crop(int x, int y, int w, int h)
{
    // Only the first crop records the full size; a later one would otherwise store an already
    // cropped size, and uncrop would restore that.
    if (!cropped) {
        fullWidth = width;
        fullHeight = height;
    }
    cropped = true;
    cropX = x;
    cropY = y;
    cropWidth = w;
    cropHeight = h;
    // This has to come before width and height change below, since they tell how the old runs are
    // laid out.
    labelRuns = cropLabelRuns(labelRuns, x, y, w, h);

    // A label survives only if its whole rectangle lies inside the crop; one that is cut by the
    // edge is dropped, not trimmed. With x 50 and w 60, a label at x 90 of width 20 just fits and
    // moves to x 40.
    keepObjLabels([x, y, w, h](qint32 *r) {
        if (!spanInside(r[1], r[3], x, w) || !spanInside(r[2], r[4], y, h))
            return false;
        r[1] -= x;
        r[2] -= y;
        return true;
    });
    cropPointAnnotations(x, y, w, h);
    width = w;
    height = h;
    updatePreviewSize();
}

// Restores the full size and moves labels and points back by the crop offset. What crop()
// discarded does not return: label pixels outside the rectangle come back as zero, and dropped
// object labels and points stay gone.
void VexaImage::uncrop()
{
    if (!cropped)
        return;
    // Must happen while width and height are still the crop's, because an image without runs gets
    // a blank plane of that size. setLabelImage below closes the pair and lowers the flag.
    const QImage part = takeLabelImage();
    // If the full size is beyond the largest plane this is a null image of height 0, and the loop
    // then skips each row.
    QImage full = blankPlane(fullWidth, fullHeight);
    // Copy what overlaps; a crop rectangle reaching outside the full picture loses nothing that existed.
    for (int r = 0; r < cropHeight && r < part.height(); ++r) {
        // Row 5 of a crop starting at y 20 lands in row 25 of the full picture.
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
    // Undoes the subtraction made in crop(). The sums are clamped because the offsets may have
    // been loaded from a record.
    if (objLabRecords) {
        for (int i = 0; i < objLabCount; ++i) {
            qint32 *r = objLabRecords->data() + i * kObjLabFields;
            r[1] = shifted(r[1], cropX);
            r[2] = shifted(r[2], cropY);
        }
    }
    if (pointAnnotations) {
        for (VexaPointAnnotation *p : *pointAnnotations) {
            p->x = shifted(p->x, cropX);
            p->y = shifted(p->y, cropY);
        }
    }
    cropped = false;
    cropX = cropY = cropWidth = cropHeight = 0;
    width = qMax(0, fullWidth);
    height = qMax(0, fullHeight);
    updatePreviewSize();
}

// ---- point annotations

VexaPointAnnotation *VexaImage::addPointAnnotation(const QString &pointName, int x, int y)
{
    // The list is made on first use. A null list means the image has no annotation section, which
    // save records differently from an empty list.
    if (!pointAnnotations)
        pointAnnotations = new QList<VexaPointAnnotation *>();
    // The position is stored as given, without the turn back from the view that
    // setPointAnnotationPosition applies. The image owns the point, so the returned pointer lasts
    // only until the point is removed, cropped away or replaced by a load.
    auto *p = new VexaPointAnnotation(pointName, x, y, kPointValueSlots);
    pointAnnotations->append(p);
    annotationsChanged();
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
    annotationsChanged();
    qDeleteAll(*pointAnnotations);
    // The emptied list is kept, so a later save writes a section with zero points rather than an
    // absent one.
    pointAnnotations->clear();
}

// Removes each point with this name, since names need not be unique. Returns -1, and leaves the
// revision alone, when none matched.
int VexaImage::removePointAnnotation(const QString &pointName)
{
    if (!pointAnnotations)
        return -1;
    bool removed = false;
    // Going backwards keeps the indexes still to be visited valid while takeAt closes the gaps
    // behind them.
    for (int i = pointAnnotations->size() - 1; i >= 0; --i) {
        if (pointAnnotations->at(i)->name == pointName) {
            delete pointAnnotations->takeAt(i);
            removed = true;
        }
    }
    if (!removed)
        return -1;
    annotationsChanged();
    return 0;
}

// Takes a position in the rotated view and stores the matching unrotated one, using the current
// size and rotation. An index out of range is ignored.
void VexaImage::setPointAnnotationPosition(int index, int viewX, int viewY)
{
    VexaPointAnnotation *p = pointAnnotation(index);
    if (!p)
        return;
    int x = viewX, y = viewY;
    unrotatePointInImage(viewX, viewY, width, height, rotation, &x, &y);
    p->x = x;
    p->y = y;
    annotationsChanged();
}

void VexaImage::cropPointAnnotations(int x, int y, int w, int h)
{
    if (!pointAnnotations || pointAnnotations->isEmpty())
        return;
    QList<VexaPointAnnotation *> kept;
    for (VexaPointAnnotation *p : *pointAnnotations) {
        // A point counts as one pixel: with x 10 and w 50, a point at 59 is kept and becomes 49,
        // while one at 60 is deleted.
        if (spanInside(p->x, 1, x, w) && spanInside(p->y, 1, y, h)) {
            p->x -= x;
            p->y -= y;
            kept.append(p);
        } else {
            delete p;
        }
    }
    // With no point left the list returns to null, so a save marks the section as absent.
    if (kept.isEmpty()) {
        delete pointAnnotations;
        pointAnnotations = nullptr;
    } else {
        *pointAnnotations = kept;
    }
    annotationsChanged();
}

void VexaImage::annotationsChanged()
{
    // Views compare the revision with the one they drew; it may come from a file at the top of the range, where
    // it starts again at 0 rather than overflowing.
    annotationRevision = annotationRevision == INT_MAX ? 0 : annotationRevision + 1;
}

// ---- object labels

void VexaImage::objLabRect(int i, int *x, int *y, int *w, int *h) const
{
    // A bad index leaves the four outputs untouched, so callers have to set them beforehand.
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
    // "Error" marks an index out of range, while a valid label without a name gives an empty
    // string. The name list may be shorter than the label count.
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

// Names run parallel to the records, so the position in the list is the label index. The first of
// several equal names wins, and -1 means none.
int VexaImage::objLabIndex(const QString &labelName) const
{
    return objLabNames ? objLabNames->indexOf(labelName) : -1;
}

// Replaces the whole set and takes ownership of names and notes; passing null drops the old list.
// The records are copied and must not point into objLabRecords itself, because the resize may move
// that storage.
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
    // A caller may pass the list already held, for example after editing it in place; deleting it
    // then would leave the new pointer dangling.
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

// Like setObjLab, but the rectangles are in the rotated view. They are turned back in a copy, so
// the caller's array stays as it was, and names and notes pass into the image's ownership.
void VexaImage::setObjLabFromView(int count, const qint32 *records, QStringList *names, QStringList *notes)
{
    std::vector<qint32> conv(size_t(qMax(0, count)) * kObjLabFields);
    // A view-side rectangle turns back through the view's own size.
    const bool swap = rotation == 90 || rotation == 270;
    // An image of 100x60 at rotation 90 is seen as 60x100, so that is the frame the rectangles are
    // turned back from.
    const int viewWidth = swap ? height : width, viewHeight = swap ? width : height;
    for (int i = 0; i < count; ++i) {
        const qint32 *r = records + i * kObjLabFields;
        qint32 *o = conv.data() + i * kObjLabFields;
        // Copying all six values first carries fields 0 and 5 over; only the rectangle is then
        // overwritten.
        std::copy(r, r + kObjLabFields, o);
        unrotateRect(r[1], r[2], r[3], r[4], viewWidth, viewHeight, rotation, &o[1], &o[2], &o[3], &o[4]);
    }
    replaceObjLab(count, conv.data(), names, notes);
}

// Records go back to null, so save marks the section as absent, while the name and note lists are
// only emptied and stay allocated.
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

// Adjusts labels after a class is removed and merged into another. targetClass is given in the
// numbering before the removal, and classes above the removed one move down by one.
void VexaImage::remapObjLabClasses(int removedClass, int targetClass)
{
    const int r = removedClass, t = targetClass;
    keepObjLabels([r, t](qint32 *record) {
        int cls = record[5];
        if (cls == r) {
            if (t == 0)
                return false; // merged into "Unknown": the label goes
            // The target moves down too if it lies above the removed class: removing 2 into 5
            // turns class 2 into 4, while removing 5 into 2 turns class 5 into 2.
            cls = r < t ? t - 1 : t;
        } else if (cls > r) {
            cls -= 1;
        }
        record[5] = cls;
        return true;
    });
}

// Runs update on a copy of each record; true keeps the record with its edits, false drops the
// label together with its name and note. Order is preserved, so the lists stay parallel to the
// records.
void VexaImage::keepObjLabels(const std::function<bool(qint32 *record)> &update)
{
    if (!objLabRecords)
        return;
    QVector<qint32> &rec = *objLabRecords;
    QStringList names, notes;
    int kept = 0;
    for (int i = 0; i < objLabCount; ++i) {
        qint32 record[kObjLabFields];
        std::copy_n(rec.constData() + i * kObjLabFields, kObjLabFields, record);
        if (!update(record))
            continue;
        // Compacts in place: kept never exceeds i, so a write cannot reach a record that has not
        // been read yet.
        std::copy_n(record, kObjLabFields, rec.data() + kept * kObjLabFields);
        // A label past the end of a shorter list has no entry to carry, and as such labels are all
        // at the tail, the others keep their places.
        if (objLabNames && i < objLabNames->size())
            names.append(objLabNames->at(i));
        if (objLabNotes && i < objLabNotes->size())
            notes.append(objLabNotes->at(i));
        ++kept;
    }
    // The vector keeps its old length; from here on objLabCount alone says how many records are
    // valid.
    objLabCount = kept;
    if (objLabNames)
        *objLabNames = names;
    if (objLabNotes)
        *objLabNotes = notes;
}

// ---- separation picture

QImage VexaImage::separationImage()
{
    QImage out = separationRuns.isNull() ? blankPlane(width, height) : decodeSeparationRuns(this, separationRuns);
    // Index 0 is fully transparent and the other 255 are opaque yellow, so the picture can be laid
    // over the image with only marked pixels showing.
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

// Takes the picture as seen in the rotated view and stores it unrotated, the reverse of
// rotatedSeparationImage.
void VexaImage::setSeparationImage(const QImage &image)
{
    if (rotation == 0)
        separationRuns = encodeLabelRuns(this, image);
    else
        separationRuns = encodeLabelRuns(this, rotateIndexed8(image, 360 - rotation));
}

// ---- per-image record

namespace {

// The low byte carries the record version, so version 8 is written as 0xAABBCC08.
const quint32 kRecordMarker = 0xAABBCC00u;
// Raise this when a section is added, and read the new section in load only from that version on.
// Load refuses versions above it.
const int kRecordVersion = 8;

} // namespace

// A missing list is written like an empty one, so the difference between the two does not survive
// a save.
void VexaImage::writeDoubleVector(QDataStream &s, const QVector<double> *values)
{
    vexaWriteDoubleVector(s, values ? values->constData() : nullptr, values ? values->size() : 0);
}

// Writes the newest layout only. The order of the fields has to match load step for step, because
// most of them carry no tag by which they could be found.
QDataStream &VexaImage::save(QDataStream &s) const
{
    s << qint32(kRecordMarker + kRecordVersion) << qint32(formatId) << baseName;
    s << qint32(previewWidth) << qint32(previewHeight) << qint32(width) << qint32(height) << qint32(bandCount);
    writeDoubleVector(s, wavelengths);
    s << labelRuns;
    s << cropped;
    // The six numbers follow only when the flag is true; load makes the same decision from the
    // flag it reads.
    if (cropped)
        s << qint32(fullWidth) << qint32(fullHeight) << qint32(cropX) << qint32(cropY) << qint32(cropWidth)
          << qint32(cropHeight);
    s << qint32(rotation);

    if (vexaWriteOptionalTag(s, QStringLiteral("VexaPointAnnotation"), pointAnnotations != nullptr,
                             QStringLiteral("VexaPointAnnotation:Multi"))) {
        s << qint32(pointAnnotations->size());
        for (const VexaPointAnnotation *p : *pointAnnotations) {
            s << QStringLiteral("VexaPointAnnMulti:1") << p->name << qint32(p->x) << qint32(p->y)
              << qint32(p->valueCount);
            for (int i = 0; i < p->valueCount; ++i)
                s << p->values[size_t(i)];
        }
    }

    if (vexaWriteOptionalTag(s, QStringLiteral("VexaObjectLabels"), objLabRecords != nullptr,
                             QStringLiteral("VexaObjectLabels:2"))) {
        s << qint32(objLabCount);
        // If the vector were shorter than the label count, the gap is filled with zeros, so the
        // number of values always matches the count written before them.
        const int n = qMin(objLabCount * kObjLabFields, objLabRecords->size());
        // The value count repeats the label count in another unit, 18 for three labels; load
        // compares the two to detect damage.
        s << quint32(objLabCount * kObjLabFields);
        for (int i = 0; i < objLabCount * kObjLabFields; ++i)
            s << qint32(i < n ? objLabRecords->at(i) : 0);
        // Notes belong to the object label section and are written only with it. Names follow
        // separately after the revision, because load reads them from version 7 on only.
        if (vexaWriteOptionalTag(s, QStringLiteral("VexaObjLabNotes"), objLabNotes != nullptr))
            s << *objLabNotes;
    }
    s << QStringLiteral("annState") << qint32(annotationRevision);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaObjLabNames"), objLabNames != nullptr))
        s << *objLabNames;
    s << separationRuns;
    return s;
}

// Returns 0 or -1. A failure in the marker or geometry leaves the members as they were; a later
// one leaves some of them already replaced.
int VexaImage::load(QDataStream &s)
{
    quint32 marker = 0;
    s >> marker;
    if (s.status() != QDataStream::Ok || marker < kRecordMarker + 1 || marker > kRecordMarker + kRecordVersion)
        return -1;
    const int v = int(marker & 0xFF);

    // Read into locals first, so that implausible numbers are rejected before they reach the
    // members.
    qint32 format = 0, pw = 0, ph = 0, w = 0, h = 0, bands = 0;
    QString nameRead;
    s >> format >> nameRead >> pw >> ph >> w >> h >> bands;
    // The image later allocates planes of width x height and lists of its bands from these numbers. The cube
    // itself is sized by its own files when it is loaded, so its sample count is not held against anything here.
    if (s.status() != QDataStream::Ok || pw < 0 || ph < 0 || !vexaGeometryFits(w, h, 0) || bands < 0 ||
        bands > vexaMaxBands) {
        s.setStatus(QDataStream::ReadCorruptData);
        return -1;
    }
    formatId = format;
    baseName = nameRead;
    previewWidth = pw;
    previewHeight = ph;
    width = w;
    height = h;
    bandCount = bands;
    auto wl = std::make_unique<QVector<double>>();
    if (!vexaReadDoubleVector(s, *wl))
        return -1;
    setWavelengths(wl.release());
    if (!vexaReadBytes(s, labelRuns))
        return -1;

    // An older record ends before some of these sections, so values from an earlier use of this
    // object have to be cleared first.
    cropped = false;
    fullWidth = fullHeight = cropX = cropY = cropWidth = cropHeight = 0;
    rotation = 0;
    if (pointAnnotations) {
        qDeleteAll(*pointAnnotations);
        delete pointAnnotations;
        pointAnnotations = nullptr;
    }
    clearObjectLabels();
    // clearObjectLabels only empties the lists; deleting them as well makes null mean that the
    // record held none.
    delete objLabNames;
    objLabNames = nullptr;
    delete objLabNotes;
    objLabNotes = nullptr;

    if (v >= 2) {
        s >> cropped;
        if (cropped) {
            qint32 f[6] = {0, 0, 0, 0, 0, 0};
            for (qint32 &x : f)
                s >> x;
            // Uncrop makes a plane of the full size and the image takes it as its own size.
            if (!vexaGeometryFits(f[0], f[1], 0) || f[4] < 0 || f[5] < 0) {
                s.setStatus(QDataStream::ReadCorruptData);
                return -1;
            }
            // The offsets are accepted with any value. Uncrop copes by skipping pixels outside the
            // full plane and clamping moved positions.
            fullWidth = f[0];
            fullHeight = f[1];
            cropX = f[2];
            cropY = f[3];
            cropWidth = f[4];
            cropHeight = f[5];
        }
    }
    if (v >= 3) {
        qint32 r = 0;
        s >> r;
        rotation = r;
    }
    if (v >= 4) {
        const QString tag = vexaReadTag(s);
        if (tag == QLatin1String("VexaPointAnnotation:Multi")) {
            qint32 count = 0;
            s >> count;
            // Each entry starts with a tag, whose length field alone takes 4 bytes, so a count the
            // rest of the stream cannot hold is refused before the loop.
            if (!vexaStreamHasRoom(s, count, 4))
                return -1;
            pointAnnotations = new QList<VexaPointAnnotation *>();
            for (qint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
                auto *p = new VexaPointAnnotation(QString(), 0, 0, 0);
                // Appended before its fields are read, so that an early return leaves the point
                // owned by the list and not leaked.
                pointAnnotations->append(p);
                if (vexaReadTag(s) != QLatin1String("VexaPointAnnMulti:1"))
                    continue;
                qint32 x = 0, y = 0, n = 0;
                s >> p->name >> x >> y >> n;
                // QDataStream stores a float in 8 bytes at its default double precision.
                if (!vexaStreamHasRoom(s, n, 8))
                    return -1;
                p->x = x;
                p->y = y;
                p->valueCount = n;
                // The extra element keeps the array non-empty for a count of 0, and the
                // parentheses zero it in case the stream ends early.
                p->values.reset(new float[size_t(n) + 1]());
                for (qint32 k = 0; k < n; ++k)
                    s >> p->values[size_t(k)];
            }
        } else if (tag == QLatin1String("VexaPointAnnotation")) {
            qint32 count = 0;
            s >> count;
            if (!vexaStreamHasRoom(s, count, 4))
                return -1;
            pointAnnotations = new QList<VexaPointAnnotation *>();
            for (qint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
                // An entry of another kind cannot be stepped over: its length is not known.
                if (vexaReadTag(s) != QLatin1String("VexaPointAnnotation:1")) {
                    s.setStatus(QDataStream::ReadCorruptData);
                    return -1;
                }
                // The older form has one value per point; the extra text and number are read only
                // to step past them.
                QString pointName, extraText;
                qint32 x = 0, y = 0, extraInt = 0;
                float value = 0;
                s >> pointName >> x >> y >> extraText >> value >> extraInt;
                auto *p = new VexaPointAnnotation(pointName, x, y, kPointValueSlots);
                p->setValue(0, value);
                pointAnnotations->append(p);
            }
        }
    }
    if (v >= 5) {
        const QString tag = vexaReadTag(s);
        // Both tags introduce the same records; only the ":2" form is followed by notes.
        const bool current = tag == QLatin1String("VexaObjectLabels:2");
        if (current || tag == QLatin1String("VexaObjectLabels")) {
            qint32 count = 0;
            s >> count;
            quint32 n = 0;
            s >> n;
            if (!vexaStreamHasRoom(s, count, kObjLabFields * 4) || !vexaStreamHasRoom(s, qint64(n), 4))
                return -1;
            // Three labels need exactly 18 values; anything else would make the records and the
            // count disagree.
            if (qint64(n) != qint64(count) * kObjLabFields) {
                s.setStatus(QDataStream::ReadCorruptData);
                return -1;
            }
            std::vector<qint32> records(n);
            for (quint32 i = 0; i < n; ++i)
                s >> records[i];
            QStringList *notes = nullptr;
            if (current) {
                // Only the "=NULL" form says there are no notes; any other tag is followed by the list.
                if (!readUnlessAbsent(s, QStringLiteral("VexaObjLabNotes"), &notes))
                    return -1;
            }
            QStringList *names = nullptr;
            if (current) {
                // Versions 5 and 6 keep these generated names, obj0, obj1 and so on; from version
                // 7 the record's own name section replaces them below.
                names = new QStringList();
                for (int i = 0; i < count; ++i)
                    names->append(QStringLiteral("obj%1").arg(i));
            }
            replaceObjLab(count, records.data(), names, notes);
        }
    }
    if (v >= 6) {
        if (vexaReadTag(s) == QLatin1String("annState")) {
            qint32 rev = 0;
            s >> rev;
            annotationRevision = rev;
        }
    }
    if (v >= 7) {
        // The pointer has to be null before the read, because an absent section leaves it as it is
        // and must end up meaning "no names".
        delete objLabNames;
        objLabNames = nullptr;
        if (!readUnlessAbsent(s, QStringLiteral("VexaObjLabNames"), &objLabNames))
            return -1;
    }
    if (v >= 8 && !vexaReadBytes(s, separationRuns))
        return -1;
    // Freshly loaded runs have no plane out for editing. The pixel count is not part of the
    // record, so it starts again at 0.
    labelsTakenOut = false;
    labelledPixelCount = 0;
    // A cut-off record is damaged, not an image with fewer annotations.
    return s.status() == QDataStream::Ok ? 0 : -1;
}
