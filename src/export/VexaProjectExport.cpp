/*
 * Exports a project's cubes, visualisations, decision and label pictures, regression output and
 * data sets as MAT or PNG files. The exports check their input before they open a file, then write
 * the variables or picture and commit last, so an early return leaves the target without a new
 * file. The member exports put a failure's text in m_lastErrorMessage and clear it on success,
 * while the free function exportCubeBandsMat() reports through its error argument. Images go
 * through VexaMatioFile or a save file, and data sets through VexaMat. Label pictures are read
 * with the image's labelsTakenOut flag put back afterwards.
 */
#include "export/VexaProjectExport.h"

#include "compute/VexaArray.h"
#include "compute/VexaComputeException.h"
#include "data/VexaDataSet.h"
#include "export/VexaMat.h"
#include "export/VexaMatioFile.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "platform/VexaPlainName.h"
#include "platform/VexaSaveFile.h"
#include "project/VexaProject.h"
#include "views/VexaVisAlg.h"
#include "views/VexaVisImage.h"

#include <QDir>
#include <QImage>
#include <QImageWriter>

#include <cstring>
#include <vector>

namespace {

// MAT class codes and element data types (the format's numbers, which are matio's).
constexpr int kDouble = 6, kSingle = 7, kUInt8 = 9, kUInt16 = 11, kInt32 = 12, kUInt32 = 13;
constexpr int tDouble = 9, tSingle = 7, tUInt8 = 2, tUInt16 = 4, tInt32 = 5, tUInt32 = 6;

// The image's labels as width x lines bytes, line after line. Reading them for a file is not an edit, so the
// image is not left marked as having its labels taken out.
QByteArray labelBytes(VexaImage *image, int *width, int *lines)
{
    const bool wasOut = image->labelsTakenOut;
    const QImage labels = image->takeLabelImage();
    image->labelsTakenOut = wasOut;
    *width = labels.width();
    *lines = labels.height();
    QByteArray bytes(*width * *lines, '\0');
    // QImage pads its scan lines to a multiple of four bytes, so a single copy of the whole block
    // would shift the lines: at width 5 a line takes 8 bytes in the image but 5 here. The copy
    // relies on one byte per pixel.
    for (int y = 0; y < *lines; ++y)
        std::memcpy(bytes.data() + qint64(y) * *width, labels.constScanLine(y), size_t(*width));
    return bytes;
}

bool writeLabels(VexaMatioFile &file, VexaImage *image)
{
    int w = 0, h = 0;
    const QByteArray bytes = labelBytes(image, &w, &h);
    // Width comes first because the first dimension runs fastest and the bytes lie line after
    // line.
    const size_t dims[2] = {size_t(w), size_t(h)};
    return file.write("lab", kUInt8, tUInt8, 2, dims, bytes.constData());
}

} // namespace

VexaProjectExport::VexaProjectExport(VexaProject *project) : m_project(project) {}

// Stores the text and returns false for the bool exports; failCode() does the same with -1 for the
// int ones.
bool VexaProjectExport::fail(const QString &text)
{
    m_lastErrorMessage = text;
    return false;
}

int VexaProjectExport::failCode(const QString &text)
{
    m_lastErrorMessage = text;
    return -1;
}

// k counts from zero and is shown from one: k 0 of n 5 reads "image 1 from 5".
void VexaProjectExport::announce(const QString &path, int k, int n)
{
    emit m_project->displayMessage(
        QStringLiteral("Exporting decisions to '%1' (image %2 from %3)").arg(path).arg(k + 1).arg(n));
}

// Returns an empty string for a null image or an unusable name, which callers must treat as a
// failure. A base name "scan1/a" with postfix "_dec" and suffix ".png" gives "a_dec.png" inside
// dir.
QString VexaProjectExport::outputPath(const QString &dir, const VexaImage *image, const QString &postfix,
                                      const QString &suffix)
{
    if (!image)
        return QString();
    // Stored names may carry a scan folder, written with either separator by the system that made the project.
    QString name = image->baseName;
    // Without a separator both searches give -1, so mid(0) keeps the whole name.
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1) + postfix + suffix;
    // Checked after postfix and suffix are joined on, so a separator coming in with the postfix is
    // caught as well.
    if (!vexaIsPlainName(name))
        return QString();
    return QDir(dir).filePath(name);
}

// ---- MAT cubes

int VexaProjectExport::exportCubeMat(const QString &path)
{
    const VexaSpectralCube *cube = m_project->currentCube;
    if (!cube)
        return failCode(QStringLiteral("No cube loaded"));
    // Class code and element type must describe the same C type as cube->data, because the samples
    // are handed over without conversion.
    int classCode = 0, dataType = 0;
    switch (cube->dataType) {
    case VexaTypeFloat32:
        classCode = kSingle, dataType = tSingle;
        break;
    case VexaTypeUInt16:
        classCode = kUInt16, dataType = tUInt16;
        break;
    case VexaTypeUInt8:
        classCode = kUInt8, dataType = tUInt8;
        break;
    case VexaTypeFloat64:
        classCode = kDouble, dataType = tDouble;
        break;
    case VexaTypeUInt32:
        classCode = kUInt32, dataType = tUInt32;
        break;
    default:
        return failCode(QStringLiteral("Data type (%1) not supported.").arg(cube->dataType));
    }
    const size_t W = size_t(cube->width), L = size_t(cube->lines), B = size_t(cube->bands);
    size_t dims[3];
    // The dimensions follow the cube's memory order, fastest first, so the data needs no
    // reordering but the axis order in the file depends on the layout. A BIL cube of 640 pixels,
    // 224 bands and 1000 lines is written as 640 x 224 x 1000.
    switch (cube->layout) {
    case VexaLayoutBIP:
        dims[0] = B, dims[1] = W, dims[2] = L;
        break;
    case VexaLayoutBIL:
        dims[0] = W, dims[1] = B, dims[2] = L;
        break;
    case VexaLayoutBSQ:
        dims[0] = W, dims[1] = L, dims[2] = B;
        break;
    default:
        return failCode(QStringLiteral("Data layout (%1) not supported.").arg(cube->layout));
    }
    // An empty cube may have a null data pointer; one with samples may not.
    if (cube->sampleCount() > 0 && !cube->data)
        return failCode(QStringLiteral("The cube holds no samples"));
    VexaMatioFile file(path);
    if (!file.create() || !file.write("cube", classCode, dataType, 3, dims, cube->data))
        return failCode(file.errorString());
    // The wavelengths come from the project's current image, not from the cube. Without a current
    // image the variable is left out; an image without wavelengths passes a 0 x 1 array.
    if (const VexaImage *image = m_project->image(m_project->currentImage)) {
        const QVector<double> wavelengths = image->wavelengths ? *image->wavelengths : QVector<double>();
        const size_t wdims[2] = {size_t(wavelengths.size()), 1};
        if (!file.write("wavelengths", kDouble, tDouble, 2, wdims, wavelengths.constData()))
            return failCode(file.errorString());
    }
    if (!file.commit())
        return failCode(file.errorString());
    m_lastErrorMessage.clear();
    return 0;
}

// Writes the chosen bands as float planes, width x lines x count whatever the cube's layout,
// together with their zero-based indices. Both error and work may be null. Slice j of "cube"
// belongs to entry j of "bands", so the order and any repeats in indices are kept.
int exportCubeBandsMat(VexaImage *image, const VexaSpectralCube *cube, const QString &path, int count,
                       const int *indices, bool addLabels, QString *error, std::vector<float> *work)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return -1;
    };
    if (!cube || !cube->data)
        return fail(QStringLiteral("No cube loaded"));
    // A count of 0 passes, even with null indices.
    if (count < 0 || (count > 0 && !indices))
        return fail(QStringLiteral("No bands selected"));
    // Every index is checked before the first sample is read, so one bad index stops the export
    // without touching the caller's work buffer.
    for (int j = 0; j < count; ++j)
        if (indices[j] < 0 || indices[j] >= cube->bands)
            return fail(
                QStringLiteral("Band index %1 out of range (the cube has %2 bands)").arg(indices[j]).arg(cube->bands));
    void (*kernel)(const VexaSpectralCube &, int, int, float *) = nullptr;
    switch (cube->layout) {
    case VexaLayoutBIP:
        kernel = sumBandRangeBIP;
        break;
    case VexaLayoutBIL:
        kernel = sumBandRangeBIL;
        break;
    case VexaLayoutBSQ:
        kernel = sumBandRangeBSQ;
        break;
    default:
        return fail(QStringLiteral("Data layout (%1) not supported.").arg(cube->layout));
    }
    // Narrower than exportCubeMat(): 64-bit float cubes are refused here.
    if (cube->dataType != VexaTypeUInt16 && cube->dataType != VexaTypeFloat32 && cube->dataType != VexaTypeUInt8 &&
        cube->dataType != VexaTypeUInt32)
        return fail(QStringLiteral("Data type (%1) not supported.").arg(cube->dataType));
    const size_t plane = size_t(cube->width) * size_t(cube->lines);
    std::vector<float> own;
    // With work given, the planes are built in the caller's vector, which keeps its capacity and
    // spares an allocation when many cubes are exported in turn.
    std::vector<float> &planes = work ? *work : own;
    planes.resize(plane * size_t(count));
    // Both ends of the range are the same index, so each sum covers a single band. Plane j starts
    // at plane * j: for 640 x 1000 pixels, plane 1 starts at element 640000.
    for (int j = 0; j < count; ++j)
        kernel(*cube, indices[j], indices[j], planes.data() + plane * size_t(j));
    VexaMatioFile file(path);
    const size_t dims[3] = {size_t(cube->width), size_t(cube->lines), size_t(count)};
    const std::vector<qint32> bands(indices, indices + count);
    const size_t bandDims[2] = {size_t(count), 1};
    // The chain stops at the first failure, so commit() runs only after every requested variable
    // was written. If labels are wanted but image is null, the file is written without them.
    if (!file.create() || !file.write("cube", kSingle, tSingle, 3, dims, planes.data()) ||
        !file.write("bands", kInt32, tInt32, 2, bandDims, bands.data()) ||
        (addLabels && image && !writeLabels(file, image)) || !file.commit())
        return fail(file.errorString());
    return 0;
}

// Stacks the results of the project's visualisation algorithms, in list order, as width x height x
// algorithms. A single missing or unsuitable result fails the whole export, so slice numbers
// always match algorithm numbers.
int VexaProjectExport::exportVisualisationMat(VexaImage *image, const QString &path, bool addLabels)
{
    if (!image)
        return failCode(QStringLiteral("No image"));
    const QList<VexaVisAlg *> algorithms = m_project->visAlgs ? *m_project->visAlgs : QList<VexaVisAlg *>();
    // Negative sizes are raised to 0 first, since converting them to size_t would give huge plane
    // sizes.
    const size_t W = size_t(std::max(image->width, 0)), L = size_t(std::max(image->height, 0));
    const size_t plane = W * L;
    // The member buffer is reused from call to call, so its contents last only until the next
    // export.
    std::vector<float> &planes = m_planes;
    planes.resize(plane * size_t(algorithms.size()));
    for (int j = 0; j < algorithms.size(); ++j) {
        const VexaVisImage *result = algorithms[j] ? algorithms[j]->result.get() : nullptr;
        // A result of another size belongs to another image; writing it under this image's name would mislead.
        if (!result || size_t(result->width) != W || size_t(result->height) != L || result->values.size() < plane)
            return failCode(QStringLiteral("Visualisation %1 has no result for image '%2'")
                                .arg(m_project->visAlgNames.value(j, QString::number(j)), image->name()));
        std::memcpy(planes.data() + plane * size_t(j), result->values.data(), plane * sizeof(float));
    }
    VexaMatioFile file(path);
    const size_t dims[3] = {W, L, size_t(algorithms.size())};
    if (!file.create() || !file.write("cube", kSingle, tSingle, 3, dims, planes.data()) ||
        (addLabels && !writeLabels(file, image)) || !file.commit())
        return failCode(file.errorString());
    m_lastErrorMessage.clear();
    return 0;
}

// ---- decision, label and regression images

bool VexaProjectExport::writeIndexedPng(const QString &path, QImage picture, const QStringList &classNames)
{
    // picture is taken by value, and setting a text detaches it, so the caller's image does not
    // receive these entries. They must be set before the write to end up in the PNG.
    picture.setText(QStringLiteral("ClassFormat"), QStringLiteral("Vantelor Vexa 1"));
    picture.setText(QStringLiteral("ClassCount"), QString::number(classNames.size()));
    picture.setText(QStringLiteral("ClassNames"), classNames.join(QLatin1Char(',')));
    VexaSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot open file '%1' for writing: %2").arg(path, file.errorString()));
    QImageWriter writer(&file, "png");
    if (!writer.write(picture))
        return fail(QStringLiteral("Cannot write image '%1': %2").arg(path, writer.errorString()));
    // The writer has only filled the save file so far; without the commit the picture would not
    // appear under path.
    if (!file.commit())
        return fail(QStringLiteral("Cannot write file '%1': %2").arg(path, file.errorString()));
    m_lastErrorMessage.clear();
    return true;
}

// index picks the image, while k and n serve the progress message only. The class names come from
// the classifier, not from the project's own list, and are empty when there is no classifier.
bool VexaProjectExport::exportDecisionImage(const QString &dir, const QString &postfix, int index, int k, int n,
                                            const QImage &decisions)
{
    VexaImage *image = m_project->image(index);
    if (!image)
        return fail(QStringLiteral("No image %1").arg(index));
    if (decisions.isNull() || decisions.format() != QImage::Format_Indexed8)
        return fail(QStringLiteral("No decision image for image '%1'").arg(image->name()));
    const QString path = outputPath(dir, image, postfix, QStringLiteral(".png"));
    if (path.isEmpty())
        return fail(QStringLiteral("'%1' is not a file name").arg(image->baseName + postfix));
    // Holds the rotated copy until the file is written; at rotation 0 the decisions are used
    // directly.
    std::unique_ptr<QImage> turned;
    if (image->rotation > 0)
        turned.reset(VexaProject::rotatedImage(decisions, image->rotation));
    announce(path, k, n);
    const QStringList names = m_project->classifier ? m_project->classifier->classNames : QStringList();
    return writeIndexedPng(path, turned ? *turned : decisions, names);
}

// Returns the labels with a full 256-entry colour table, so any 8-bit label has a colour. The
// class colours come first and the remaining entries are grey levels of their own index: with
// three colours, entry 3 is (3, 3, 3) and entry 255 is white.
QImage VexaProjectExport::labelPicture(const VexaProject &project, VexaImage *image)
{
    const bool wasOut = image->labelsTakenOut;
    QImage labels = image->takeLabelImage();
    image->labelsTakenOut = wasOut;
    QVector<QRgb> table;
    table.reserve(256);
    for (const QColor &c : project.classColors) {
        // An indexed 8-bit image can use at most 256 colours, so further class colours are
        // dropped.
        if (table.size() == 256)
            break;
        table.append(c.rgb());
    }
    while (table.size() < 256)
        table.append(qRgb(table.size(), table.size(), table.size()));
    labels.setColorTable(table);
    return labels;
}

bool VexaProjectExport::exportLabelImage(const QString &dir, const QString &postfix, int index, int k, int n)
{
    VexaImage *image = m_project->image(index);
    if (!image)
        return fail(QStringLiteral("No image %1").arg(index));
    const QString path = outputPath(dir, image, postfix, QStringLiteral(".png"));
    if (path.isEmpty())
        return fail(QStringLiteral("'%1' is not a file name").arg(image->baseName + postfix));
    announce(path, k, n);
    // Uses the project's class names, matching the project's class colours that labelPicture()
    // puts in the table.
    return writeIndexedPng(path, labelPicture(*m_project, image), m_project->classNames);
}

// Turns the picture back to the image's unrotated orientation and marks its non-zero pixels with
// 1. The mask has width * lines bytes whatever the picture's size, and pixels the picture does not
// cover stay 0.
QByteArray VexaProjectExport::regressionMask(const QImage &regressionPicture, int rotation, int width, int lines)
{
    QByteArray mask(qMax(0, width) * qMax(0, lines), '\0');
    // A missing or non-8-bit picture gives a zero-filled mask, not an empty one;
    // exportRegressionImage() takes an empty mask to mean that no mask is written.
    if (regressionPicture.isNull() || regressionPicture.depth() != 8)
        return mask;
    std::unique_ptr<QImage> upright;
    // The angle that completes the turn: 90 gives 270, while 0 and 360 give 0 and need no copy.
    const int back = ((360 - rotation % 360) % 360);
    if (back != 0)
        upright.reset(VexaProject::rotatedImage(regressionPicture, back));
    const QImage &p = upright ? *upright : regressionPicture;
    const int h = qMin(lines, p.height()), w = qMin(width, p.width());
    for (int r = 0; r < h; ++r) {
        const uchar *row = p.constScanLine(r);
        // Rows are spaced by the mask's width, not by the possibly smaller w, so a narrower
        // picture still lands in the right columns.
        char *dst = mask.data() + qint64(r) * width;
        for (int c = 0; c < w; ++c)
            dst[c] = row[c] ? 1 : 0;
    }
    return mask;
}

bool VexaProjectExport::exportRegressionImage(const QString &dir, const QString &postfix, int index, int k, int n,
                                              const QByteArray &mask)
{
    // The project holds one regression output, so writing it under another image's name has to be
    // refused.
    if (index != m_project->regOutputImage)
        return fail(QStringLiteral("The regression output is not that of image %1").arg(index));
    VexaImage *image = m_project->image(index);
    if (!image)
        return fail(QStringLiteral("No image %1").arg(index));
    const QString path = outputPath(dir, image, postfix, QStringLiteral(".mat"));
    if (path.isEmpty())
        return fail(QStringLiteral("'%1' is not a file name").arg(image->baseName + postfix));
    announce(path, k, n);
    const qint64 W = image->width, L = image->height;
    // The output is read in place on the host; only another element type is converted first.
    vx::Array output;
    // The conversion can throw; catching it here turns the exception into the usual false with a
    // message.
    try {
        output = m_project->regOutput.as(vx::DType::f32);
    } catch (const vx::Exception &e) {
        return fail(QString::fromStdString(vx::exceptionText(e)));
    }
    // The write reads W * L floats through a bare pointer, so the element count must match
    // exactly.
    if (output.elements() != W * L)
        return fail(QStringLiteral("The regression output holds %1 values, the image %2 x %3 pixels")
                        .arg(output.elements())
                        .arg(W)
                        .arg(L));
    if (!mask.isEmpty() && mask.size() != W * L)
        return fail(QStringLiteral("The mask holds %1 bytes, the image %2 x %3 pixels").arg(mask.size()).arg(W).arg(L));
    VexaMatioFile file(path);
    const size_t dims[3] = {size_t(W), size_t(L), 1};
    // output has to stay alive until the write returns, since constData() points into it. The mask
    // is written with the same dimensions as the values, so both variables line up pixel by pixel.
    if (!file.create() || !file.write("regvalue", kSingle, tSingle, 3, dims, output.constData<float>()) ||
        (!mask.isEmpty() && !file.write("mask", kUInt8, tUInt8, 3, dims, mask.constData())) || !file.commit())
        return fail(file.errorString());
    m_lastErrorMessage.clear();
    return true;
}

// ---- data sets

int VexaProjectExport::exportClassData(const QString &path, std::unique_ptr<VexaDataSet> set)
{
    // The set is owned here and is destroyed on return, whether the export succeeds or not.
    if (!set || set->sampleCount < 1)
        return failCode(QStringLiteral("No training samples available."));
    if (set->bandCount > 0 && !set->data)
        return failCode(QStringLiteral("The training set holds no samples"));
    VexaMat mat;
    mat.writeHeader();
    // A set without labels is written with label 0 for every sample; with labels present this
    // vector stays empty.
    const std::vector<unsigned char> noLabels(set->labels ? 0 : size_t(set->sampleCount), 0);
    // save() runs only if the set was written, and mat holds the message for either failure.
    if (mat.writeClassificationSet(QStringLiteral("data"), set->classNames, set->samplesPerClass, set->sampleCount,
                                   set->bandCount, set->labels ? set->labels : noLabels.data(), set->data) != 0 ||
        mat.save(path) != 0)
        return failCode(mat.lastErrorMessage());
    m_lastErrorMessage.clear();
    return 0;
}

int VexaProjectExport::exportRegData(const QString &path)
{
    // The project keeps this set; it is only read here, unlike the one exportClassData() takes
    // over.
    const VexaDataSet *set = m_project->regData;
    if (!set)
        return failCode(QStringLiteral("No regression data set"));
    // The products are formed in 64 bits because 100000 samples of 30000 bands already exceed an
    // int. Samples and targets may each be null when their own count is 0, so a set without
    // samples passes here, though exportClassData() refuses one.
    if ((qint64(set->sampleCount) * set->bandCount > 0 && !set->data) ||
        (qint64(set->sampleCount) * set->targetCount > 0 && !set->targets))
        return failCode(QStringLiteral("The regression data set holds no samples"));
    VexaMat mat;
    mat.writeHeader();
    // Stands in for missing object labels with zeros; qMax keeps a negative sample count from
    // becoming a huge size.
    const std::vector<qint32> noObjects(set->objectLabels ? 0 : size_t(qMax(0, set->sampleCount)), 0);
    if (mat.writeRegressionSet(QStringLiteral("data"), set->objectNames, set->sampleCount, set->bandCount,
                               set->targetCount, set->objectLabels ? set->objectLabels : noObjects.data(), set->data,
                               set->targets) != 0 ||
        mat.save(path) != 0)
        return failCode(mat.lastErrorMessage());
    m_lastErrorMessage.clear();
    return 0;
}
