/*
 * Loads scans whose band planes are stored out of wavelength order and puts them in place.
 * loadMetaData takes gains, wavelengths and the sequence order from the header, sorting the first
 * two by wavelength; loadCube then moves the planes by the sequence order and multiplies each by
 * its gain, which turns 16-bit counts into floats. The sorted gains fit only planes already moved,
 * so reorderBands has to run before applyGains. The object owns its three lists, and save and load
 * must keep the same order of fields.
 */
#include "images/VexaImageSENOP.h"

#include "data/VexaTaggedStream.h"
#include "images/VexaEnviHeader.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaSpectralCube.h"

#include <QDataStream>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// The permutation that sequenceOrder describes, or an empty vector when it is none (a value out of range, a
// repeated place, or a count that is not the cube's band count).
std::vector<int> permutationOf(const QVector<double> &order, int bands)
{
    if (order.size() != bands)
        return {};
    std::vector<int> p(static_cast<size_t>(bands));
    std::vector<char> seen(static_cast<size_t>(bands), 0);
    for (int j = 0; j < bands; ++j) {
        const double v = order[j];
        // Written as a negated test so that a NaN, which fails both comparisons, is refused before
        // the conversion to int. A fraction is cut off: 2.7 counts as place 2.
        if (!(v >= 0 && v < bands))
            return {};
        const int k = int(v);
        if (seen[size_t(k)])
            return {};
        seen[size_t(k)] = 1;
        p[size_t(j)] = k;
    }
    return p;
}

} // namespace

VexaImageSENOP::VexaImageSENOP(const QString &name, QObject *parent)
    : VexaImageEnviFamily(VexaFormatSenop, name, parent)
{
    loadOptions.dataSuffix = QStringLiteral(".dat");
}

VexaImageSENOP::~VexaImageSENOP()
{
    delete sequenceOrder;
    delete fileWavelengths;
    delete gains;
}

// Takes ownership of list, which must come from new because it is deleted here or in the
// destructor; null clears the field. Passing the list already held keeps it alive. The next two
// setters follow the same rules.
void VexaImageSENOP::setSequenceOrder(QVector<double> *list)
{
    if (list != sequenceOrder)
        delete sequenceOrder;
    sequenceOrder = list;
}

void VexaImageSENOP::setFileWavelengths(QVector<double> *list)
{
    if (list != fileWavelengths)
        delete fileWavelengths;
    fileWavelengths = list;
}

void VexaImageSENOP::setGains(QVector<double> *list)
{
    if (list != gains)
        delete gains;
    gains = list;
}

int VexaImageSENOP::loadMetaData(const QString &dataDir)
{
    QString text, path;
    if (!readGeometry(dataDir, &text, &path))
        return -1;
    bool ok = false;
    // Gains are required: without them the header is refused, while a missing wavelength list or
    // sequence order lets the load go on.
    const QVector<double> fileGains = parseHeaderList(text, QStringLiteral("data gain values"), bandCount, &ok);
    if (!ok) {
        emit displayMessage(
            QStringLiteral("<font color=\"yellow\"><b>Cannot load 'data gain values' from the .hdr file: %1</b></font>")
                .arg(path));
        return -1;
    }
    const QVector<double> wl = parseHeaderList(text, QStringLiteral("Wavelength"), bandCount, &ok);
    if (ok) {
        std::vector<int> order(size_t(wl.size()));
        std::iota(order.begin(), order.end(), 0);
        // Wavelengths 700, 500, 600 give order 1, 2, 0, so gains 5, 6, 7 become 6, 7, 5. Equal
        // wavelengths stay in file order.
        std::stable_sort(order.begin(), order.end(), [&wl](int a, int b) { return wl[a] < wl[b]; });
        auto *sorted = new QVector<double>(wl.size());
        auto *sortedGains = new QVector<double>(wl.size());
        for (int i = 0; i < wl.size(); ++i) {
            (*sorted)[i] = wl[order[size_t(i)]];
            (*sortedGains)[i] = fileGains[order[size_t(i)]];
        }
        setWavelengths(sorted);
        setGains(sortedGains);
        setFileWavelengths(new QVector<double>(wl));
    } else {
        readWavelengths(text, path, false);
    }
    const QVector<double> seq = parseHeaderList(text, QStringLiteral("senop sequence order"), bandCount, &ok);
    if (ok)
        setSequenceOrder(new QVector<double>(seq));
    else
        emit displayMessage(QStringLiteral("Cannot load 'senop sequence order' field from .hdr file: %1").arg(path));
    readDefaultBands(text, DefaultBandsFirstThree);
    reportImage();
    return 0;
}

// Moves the planes within the cube's own buffer, with one spare plane as scratch. On false the
// cube is unchanged, because the checks come before the first copy.
bool VexaImageSENOP::reorderBands(VexaSpectralCube *cube) const
{
    if (!sequenceOrder || !cube->data || cube->layout != VexaLayoutBSQ || cube->dataType != VexaTypeUInt16)
        return false;
    const std::vector<int> p = permutationOf(*sequenceOrder, cube->bands);
    if (p.empty())
        return false;
    const int bands = cube->bands;
    // Follow the cycles of the inverse permutation: the plane that belongs at place i is file plane inv[i].
    std::vector<int> inv(static_cast<size_t>(bands));
    // Order 2, 0, 1 says file plane 0 belongs at place 2, so inv becomes 1, 2, 0: place 0 takes
    // plane 1, place 1 takes plane 2 and place 2 takes plane 0.
    for (int j = 0; j < bands; ++j)
        inv[size_t(p[size_t(j)])] = j;
    const size_t plane = size_t(cube->width) * size_t(cube->lines);
    quint16 *d = static_cast<quint16 *>(cube->data);
    std::vector<quint16> scratch(plane);
    std::vector<char> done(static_cast<size_t>(bands), 0);
    for (int s = 0; s < bands; ++s) {
        // Places filled by an earlier cycle must be skipped; walking a finished cycle again would
        // shift its planes once more.
        if (done[size_t(s)] || inv[size_t(s)] == s) {
            done[size_t(s)] = 1;
            continue;
        }
        std::memcpy(scratch.data(), d + size_t(s) * plane, plane * sizeof(quint16));
        int i = s;
        for (;;) {
            done[size_t(i)] = 1;
            const int src = inv[size_t(i)];
            // The cycle closes here: plane s was overwritten by the first copy, so its samples
            // come from scratch.
            if (src == s) {
                std::memcpy(d + size_t(i) * plane, scratch.data(), plane * sizeof(quint16));
                break;
            }
            std::memcpy(d + size_t(i) * plane, d + size_t(src) * plane, plane * sizeof(quint16));
            i = src;
        }
    }
    cube->bandHistograms.reset();
    return true;
}

bool VexaImageSENOP::applyGains(VexaSpectralCube *cube) const
{
    if (!gains || gains->size() != cube->bands || !cube->data || cube->layout != VexaLayoutBSQ ||
        cube->dataType != VexaTypeUInt16)
        return false;
    const qint64 plane = qint64(cube->width) * cube->lines;
    // Floats take twice the room of the counts, so the result goes to a new buffer; if that cannot
    // be had, the cube keeps its counts.
    float *out = static_cast<float *>(VexaSpectralCube::allocateSamples(plane * cube->bands, VexaTypeFloat32));
    if (!out)
        return false;
    const quint16 *in = static_cast<const quint16 *>(cube->data);
    for (int b = 0; b < cube->bands; ++b) {
        const float g = float((*gains)[b]);
        const quint16 *src = in + b * plane;
        float *dst = out + b * plane;
        for (qint64 k = 0; k < plane; ++k)
            dst[k] = float(src[k]) * g;
    }
    cube->setData(out);
    cube->dataType = VexaTypeFloat32;
    return true;
}

VexaSpectralCube *VexaImageSENOP::loadCube(const QString &dataDir)
{
    std::unique_ptr<VexaSpectralCube> cube(loadUncropped(dataDir));
    if (!cube)
        return nullptr;
    if (sequenceOrder && gains && cube->layout == VexaLayoutBSQ && cube->dataType == VexaTypeUInt16) {
        if (!reorderBands(cube.get())) {
            // A band order that is no permutation would move planes outside the cube; the scan is handed out as
            // stored so that nothing is lost, and the user is told the bands are not in wavelength order.
            emit displayMessage(QStringLiteral("<font color=\"yellow\">'senop sequence order' of %1 is not a "
                                               "permutation of its %2 bands; bands and gains are left as stored"
                                               "</font>")
                                    .arg(baseName.toHtmlEscaped())
                                    .arg(cube->bands));
        } else if (!applyGains(cube.get())) {
            emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n cannot "
                                               "apply the band gains")
                                    .arg(baseName.toHtmlEscaped()));
            // The planes have moved by now but still hold raw counts, so the cube is dropped, not
            // handed out half done.
            return nullptr;
        }
    }
    if (!cropToImage(cube.get()))
        return nullptr;
    return cube.release();
}

QDataStream &VexaImageSENOP::save(QDataStream &s) const
{
    VexaImage::save(s);
    writeDoubleVector(s, sequenceOrder);
    writeDoubleVector(s, fileWavelengths);
    if (vexaWriteOptionalTag(s, QStringLiteral("Gain"), gains != nullptr))
        writeDoubleVector(s, gains);
    return s;
}

int VexaImageSENOP::load(QDataStream &s)
{
    const int common = VexaImage::load(s);
    if (common != 0)
        return common;
    // Absent lists were written with count 0 and come back absent.
    const auto readList = [&s](QVector<double> **target) {
        auto list = std::make_unique<QVector<double>>();
        // A failed read leaves the target's old list in place; the old list is freed only once the
        // new one is complete.
        if (!vexaReadDoubleVector(s, *list))
            return false;
        delete *target;
        *target = list->isEmpty() ? nullptr : list.release();
        return true;
    };
    if (!readList(&sequenceOrder) || !readList(&fileWavelengths))
        return -1;
    // Cleared before the tag is looked at, so that a record without gains does not keep those of
    // an earlier load.
    delete gains;
    gains = nullptr;
    // The format reads any text but the tag as "no gains"; "=NULL" is only what the writer puts there.
    if (vexaReadOptionalTag(s, QStringLiteral("Gain")) == VexaOptionalTag::Present && !readList(&gains))
        return -1;
    return s.status() == QDataStream::Ok ? common : -1;
}
