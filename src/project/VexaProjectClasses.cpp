// The class table: adding, renaming, recolouring, flagging and merging classes, the default palette, and the
// label pictures that refer to the classes by index.

#include "project/VexaProject.h"

#include "data/VexaDataSet.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "images/VexaImageVantelor.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaCacheItem.h"

#include <QDataStream>
#include <QImage>
#include <QtGlobal>

#include <vector>

namespace {

// Compared only in mergeClass, where merging into this name means the samples are dropped instead
// of moved.
const QString kUnknown = QStringLiteral("Unknown");

struct Rgb {
    int r, g, b;
};
// Indexed by class position. defaultClassColor reads entries 1 to 15 only; index 0 falls through
// to its generated colours, so entry 0 just keeps the positions aligned.
const Rgb kPalette[16] = {{0, 0, 0},     {0, 85, 127},   {0, 170, 0},     {255, 0, 0},
                          {255, 255, 0}, {255, 0, 255},  {85, 170, 255},  {255, 255, 255},
                          {255, 170, 0}, {85, 255, 255}, {182, 51, 238},  {85, 0, 255},
                          {170, 255, 0}, {124, 0, 0},    {209, 144, 195}, {0, 84, 150}};

// The runs of stored label pictures; false for an array too short for its own header.
struct LabelRuns {
    QString tag;
    qint32 width = 0, height = 0;
    std::vector<std::pair<quint8, qint32>> runs;
};

// Expects the layout that relabelRuns writes: tag, width, height, then value and length pairs up
// to the end. Only an unreadable header makes it fail.
bool readRuns(const QByteArray &bytes, LabelRuns *out)
{
    QDataStream in(bytes);
    in >> out->tag >> out->width >> out->height;
    if (in.status() != QDataStream::Ok)
        return false;
    while (!in.atEnd()) {
        quint8 v = 0;
        qint32 n = 0;
        in >> v >> n;
        // A pair cut off at the end of the array is dropped, while the runs read before it are
        // kept and the call still succeeds.
        if (in.status() != QDataStream::Ok)
            break;
        out->runs.emplace_back(v, n);
    }
    return true;
}

} // namespace

int VexaProject::addClass(const QString &name, const QColor &color)
{
    if (classNames.contains(name))
        return -1;
    classNames.append(name);
    classColors.append(color);
    // The flag list may not exist yet. It is created with one false for each class that was there
    // before, and the append below adds the new one: for a third class, two flags are created and
    // one appended.
    if (!classForeground)
        classForeground = new QVector<bool>(classNames.size() - 1, false);
    classForeground->append(false);
    classIncluded.append(true);
    // Emitted after names, colours and both flag lists have grown, so a slot that reads the
    // project finds the new class in all of them.
    if (notifyViews)
        emit classListUpdated(classNames, classColors);
    modified = true;
    return 0;
}

// Counting starts at the number of classes, so with "Unknown", "Class 1" and "Class 3" it tries
// "Class 3", finds it taken and returns "Class 4".
QString VexaProject::newClassName() const
{
    for (int n = classNames.size();; ++n) {
        const QString name = QStringLiteral("Class %1").arg(n);
        if (!classNames.contains(name))
            return name;
    }
}

QColor VexaProject::defaultClassColor(int paletteIndex, int alpha)
{
    // The double remainder brings negative values into 0 to 255 as well: -1 becomes 255, and 256
    // becomes 0. The alpha is wrapped the same way, not clamped.
    const int index = ((paletteIndex % 256) + 256) % 256;
    const int a = ((alpha % 256) + 256) % 256;
    if (index >= 1 && index <= 15)
        return QColor(kPalette[index].r, kPalette[index].g, kPalette[index].b, a);
    // Seeding with the index gives every index the same colour for the whole run of the program.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(uint(index));
    // Separate declarators fix the order of the three draws; as constructor arguments their order
    // would be unspecified and the colour could differ between compilers. The seeding also
    // restarts the qrand sequence for other code on this thread.
    const int first = qrand(), second = qrand(), third = qrand();
    QT_WARNING_POP
    return QColor(third % 255, second % 255, first % 255, a);
}

bool VexaProject::hasClass(const QString &name) const
{
    return classNames.contains(name);
}

int VexaProject::classIndex(const QString &name) const
{
    return classNames.indexOf(name);
}

// An unknown name, a missing flag list or a list too short for the class all count as background.
bool VexaProject::isForegroundClass(const QString &name) const
{
    const int k = classNames.indexOf(name);
    return k >= 0 && classForeground && k < classForeground->size() && classForeground->at(k);
}

bool VexaProject::isClassIncluded(const QString &name) const
{
    const int k = classNames.indexOf(name);
    return k >= 0 && k < classIncluded.size() && classIncluded.at(k);
}

int VexaProject::setClassForeground(const QString &name, bool flag)
{
    const int k = classNames.indexOf(name);
    if (k < 0)
        return -1;
    if (!classForeground)
        classForeground = new QVector<bool>(classNames.size(), false);
    // Flags added by the resize are false, so classes without a stored flag become background
    // before the requested one is written.
    if (classForeground->size() < classNames.size())
        classForeground->resize(classNames.size());
    (*classForeground)[k] = flag;
    // The segmenter is told by class name, and its decisions are compiled after the flag is set;
    // in the reverse order they would be compiled from the previous flag.
    if (segmenter) {
        segmenter->setForeground(name, flag);
        segmenter->compileDecisions();
    }
    return 0;
}

int VexaProject::setClassIncluded(const QString &name, bool flag)
{
    const int k = classNames.indexOf(name);
    if (k < 0)
        return -1;
    if (classIncluded.size() < classNames.size())
        classIncluded.resize(classNames.size());
    classIncluded[k] = flag;
    return 0;
}

// The order matters: the classifier's colour table must be refilled first, because
// recolourCachedDecisions copies it into the pictures.
void VexaProject::recolourModels()
{
    if (classifier)
        updateClassifierColors();
    if (segmenter)
        segmenterRefreshed();
    recolourCachedDecisions();
    modified = true;
}

void VexaProject::recolourCachedDecisions()
{
    if (!classifier)
        return;
    // keys() returns a separate list, so taking and inserting entries in the loop does not disturb
    // the iteration.
    const QList<QString> keys = imageCache.keys();
    for (const QString &key : keys) {
        if (!key.endsWith(QLatin1String("dec")))
            continue;
        // take hands over ownership without destroying the item. After the insert below the cache
        // owns it again and may delete it, so the pointer must not be used past that point.
        VexaCacheItem *item = imageCache.take(key);
        if (!item)
            continue;
        // The pictures hold class indices, so replacing the colour table recolours them without
        // running the classifier again.
        if (item->image())
            item->image()->setColorTable(classifier->decisionColors);
        imageCache.insert(key, item, 1);
    }
}

int VexaProject::setClassColor(const QString &name, const QColor &color)
{
    const int k = classNames.indexOf(name);
    if (k < 0)
        return -1;
    if (classColors.size() < classNames.size())
        classColors.resize(classNames.size());
    classColors[k] = color;
    recolourModels();
    return 0;
}

// The checks run in this order before anything changes, so equal names give -2 even when no such
// class exists.
int VexaProject::renameClass(const QString &oldName, const QString &newName)
{
    if (oldName == newName)
        return -2;
    const int k = classNames.indexOf(oldName);
    if (k < 0)
        return -1;
    if (newName.isEmpty() || classNames.contains(newName))
        return -3;
    classNames[k] = newName;
    // Data sets, classifier and segmenter each keep their own copy of the class names and are
    // matched by name, so each copy has to follow the rename.
    for (VexaDataSet *set : qAsConst(imageDataSets)) {
        const int i = set->classNames.indexOf(oldName);
        if (i >= 0)
            set->classNames[i] = newName;
    }
    if (classifier && classifier->classNames.contains(oldName))
        classifier->renameClass(oldName, newName);
    // Skipped when the segmenter already lists the new name, since that would leave it with two
    // equal entries. Its rule and background settings refer to decisions by name and are rewritten
    // through their addresses.
    if (segmenter && segmenter->classNames.contains(oldName) && !segmenter->classNames.contains(newName)) {
        segmenter->classNames[segmenter->classNames.indexOf(oldName)] = newName;
        for (QString *setting : {&segmenter->ruleDefDecName, &segmenter->rule1.decisionName,
                                 &segmenter->rule2.decisionName, &segmenter->backgroundDecName})
            if (*setting == oldName)
                *setting = newName;
    }
    modified = true;
    return 0;
}

int VexaProject::mergeClass(const QString &from, const QString &to)
{
    const int a = classNames.indexOf(from);
    const int b = classNames.indexOf(to);
    // Class 0 holds the unlabelled pixels; merging it away would shift every label of every image.
    if (a < 0 || b < 0 || a == 0)
        return -1;
    if (a == b)
        return -2;
    // The indices a and b refer to the class list as it was before the merge, so the label
    // pictures and object labels are renumbered before the entry is removed further down.
    for (VexaImage *img : qAsConst(images)) {
        if (!img->labelRuns.isEmpty()) {
            int labelled = img->labelledPixelCount;
            const QByteArray runs = relabelRuns(img->labelRuns, a, b, &labelled);
            if (!runs.isEmpty()) {
                img->labelRuns = runs;
                img->labelledPixelCount = labelled;
            }
        }
        if (img->objLabCount > 0)
            img->remapObjLabClasses(a, b);
    }
    // A null target tells the data sets to drop the samples, and also skips the statistics update
    // for the target at the end.
    const QString target = to == kUnknown ? QString() : to;
    for (VexaDataSet *set : qAsConst(imageDataSets)) {
        // Subtracting the old count and adding the new one keeps the project total equal to the
        // sum over the sets, also when samples are dropped.
        sampleCount -= set->sampleCount;
        set->mergeClass(from, target);
        sampleCount += set->sampleCount;
    }
    // Removing the entry moves the later classes down by one, matching the renumbered labels. The
    // parallel lists may be shorter than the names, so each is checked before its removal.
    classNames.removeAt(a);
    if (a < classColors.size())
        classColors.remove(a);
    if (a < classIncluded.size())
        classIncluded.remove(a);
    if (classForeground && a < classForeground->size())
        classForeground->remove(a);
    updateClassStats(from);
    if (!target.isNull())
        updateClassStats(target);
    modified = true;
    return 0;
}

// Each image's set has its own class order, so the position is looked up by name in every set.
int VexaProject::classSampleCount(const QString &name) const
{
    int n = 0;
    for (const VexaDataSet *set : imageDataSets) {
        const int i = set->classNames.indexOf(name);
        if (i >= 0 && i < set->classes && set->samplesPerClass)
            n += set->samplesPerClass[i];
    }
    return n;
}

// Appends to out without clearing it and skips names already there. The return value is the length
// of names, not the number appended.
int VexaProject::collectIncludedClassNames(QStringList *out, const QStringList &names) const
{
    for (const QString &name : names)
        if (isClassIncluded(name) && !out->contains(name))
            out->append(name);
    return names.size();
}

QByteArray VexaProject::relabelLabelImage(const QByteArray &runs, int from, int to)
{
    return relabelRuns(runs, from, to, nullptr);
}

// An empty result means nothing to do or an unreadable header; nonZero is then left untouched, so
// the caller must keep its old runs and count.
QByteArray VexaProject::relabelRuns(const QByteArray &bytes, int from, int to, int *nonZero)
{
    if (from == 0 || from == to)
        return QByteArray();
    LabelRuns in;
    if (!readRuns(bytes, &in))
        return QByteArray();
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << in.tag << in.width << in.height;
    int count = 0;
    bool open = false;
    quint8 value = 0;
    qint64 length = 0;
    // Writes the pending run and counts its pixels unless they belong to class 0. With no run open
    // it does nothing, so input without runs yields a bare header.
    const auto flush = [&] {
        if (!open)
            return;
        s << value << qint32(length);
        if (value != 0)
            count += int(length);
    };
    for (const auto &run : in.runs) {
        int v = run.first;
        // Replace first, then close the gap. Merging 3 into 5 turns 3 into 5 and then 4, while old
        // 4 becomes 3 and old 5 becomes 4; merging 3 into 1 leaves 1 as it is.
        if (v == from)
            v = to;
        if (v > from)
            --v;
        // Neighbouring runs that now share a class are joined: 10 pixels of class 2 followed by 5
        // of class 3 become 15 of class 2 when 3 is merged into 2.
        if (open && quint8(v) == value) {
            length += run.second;
            continue;
        }
        flush();
        open = true;
        value = quint8(v);
        length = run.second;
    }
    // The last run is still pending when the loop ends and would be lost without this call.
    flush();
    if (nonZero)
        *nonZero = count;
    return out;
}

int VexaProject::checkLabelImage(const QString &, int index, const QImage &labelImage)
{
    const VexaImage *img = image(index);
    if (!img)
        return -804;
    if (labelImage.width() != img->width || labelImage.height() != img->height) {
        labelCheckMessage = QStringLiteral("<font color=\"red\">Wrong image dimensions (expected width=%1,height=%2, "
                                           "got width=%3,height=%4</font>")
                                .arg(img->width)
                                .arg(img->height)
                                .arg(labelImage.width())
                                .arg(labelImage.height());
        return -805;
    }
    int m = 0;
    // Indexed pictures are read as they are, since their bytes are the class indices and a
    // conversion would replace them with the grey of their colours. In other formats the grey
    // level serves as the index.
    const QImage plane =
        labelImage.format() == QImage::Format_Indexed8 || labelImage.format() == QImage::Format_Grayscale8
            ? labelImage
            : labelImage.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < plane.height(); ++y) {
        const uchar *row = plane.constScanLine(y);
        for (int x = 0; x < plane.width(); ++x)
            m = qMax(m, int(row[x]));
    }
    // Index 0 is a class too, so four classes allow labels 0 to 3 and a highest label of 4 is
    // refused.
    if (m > classNames.size() - 1) {
        labelCheckMessage = QStringLiteral("<font color=\"red\">Not enough classes, the label image contains %1 class "
                                           "entries. Add classes manually.</font>")
                                .arg(m);
        return -807;
    }
    return 0;
}

void VexaProject::setImageLabelImage(int index, const QImage &labelImage)
{
    if (!indexValid(index))
        return;
    VexaImage *img = images.at(index);
    // The picture arrives as displayed, so it is turned by the rest of the full circle: an image
    // shown at 90 degrees has its labels turned by 270.
    QImage labels = img->rotation == 0 ? labelImage.copy() : rotateIndexed8(labelImage, (360 - img->rotation) % 360);
    // Pixels a compressed scan did not store have no spectrum to label. The mask is in image orientation, so it
    // is applied after the turn back; a mask of another size (of the uncropped scan) is not applied.
    const auto *scan = qobject_cast<VexaImageVantelor *>(img);
    if (img->formatId == VexaFormatVantelor && scan && scan->compressionMask &&
        scan->compressionMask->size() == labels.size() && labels.format() == QImage::Format_Indexed8) {
        const QImage &mask = *scan->compressionMask;
        for (int y = 0; y < labels.height(); ++y) {
            uchar *row = labels.scanLine(y);
            const uchar *m = mask.constScanLine(y);
            for (int x = 0; x < labels.width(); ++x)
                if (m[x] == 0)
                    row[x] = 0;
        }
    }
    img->setLabelImage(labels);
    modified = true;
}

// Takes back the mark that labelImage sets when it hands out the label picture; the labels
// themselves and the modified flag stay as they are.
void VexaProject::clearImageLabelFlag(int index)
{
    if (!indexValid(index))
        return;
    images.at(index)->labelsTakenOut = false;
}
