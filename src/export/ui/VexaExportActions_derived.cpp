// The window's exports of cubes computed from the selected images: the raw lines of several scans joined into
// one cube, Savitzky-Golay preprocessed spectra, and one cube per labelled region of each image.

#include "compute/VexaBackend.h"
#include "export/VexaEnviWriter.h"
#include "export/ui/VexaExportActions.h"
#include "export/ui/VexaExportBatch.h"
#include "export/ui/VexaPreprocessedExportDialog.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaAFPipelineM7.h"
#include "platform/VexaSaveFile.h"
#include "project/VexaProject.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QDir>

#include <cstring>
#include <vector>

namespace {

// The cube's samples as floats in bands x width x lines order (each pixel's spectrum together, pixels line by
// line), whatever its layout. False for a sample type other than uint16 and float32.
template <typename T> void gatherSpectra(const VexaSpectralCube &cube, float *out)
{
    const T *s = static_cast<const T *>(cube.data);
    // The products are formed in 64 bits: 2000 x 2000 pixels with 600 bands make 2400000000
    // samples, more than an int holds.
    const qint64 W = cube.width, L = cube.lines, B = cube.bands;
    for (qint64 y = 0; y < L; ++y)
        for (qint64 x = 0; x < W; ++x)
            for (qint64 b = 0; b < B; ++b) {
                // For a cube of width 4, 3 lines and 2 bands, the sample x = 2, y = 1, b = 1 lies
                // at (1*4+2)*2+1 = 13 in BIP, (1*2+1)*4+2 = 14 in BIL and (1*3+1)*4+2 = 18 in BSQ.
                qint64 at = 0;
                if (cube.layout == VexaLayoutBIP)
                    at = (y * W + x) * B + b;
                else if (cube.layout == VexaLayoutBIL)
                    at = (y * B + b) * W + x;
                else
                    at = (b * L + y) * W + x;
                *out++ = float(s[at]);
            }
}

bool cubeSpectra(const VexaSpectralCube &cube, std::vector<float> *out, QString *reason)
{
    // gatherSpectra treats whatever is neither BIP nor BIL as BSQ, so other layouts have to be
    // turned away before it runs.
    if (cube.layout != VexaLayoutBIP && cube.layout != VexaLayoutBIL && cube.layout != VexaLayoutBSQ) {
        *reason = QStringLiteral("unsupported cube layout %1").arg(cube.layout);
        return false;
    }
    // gatherSpectra writes through a bare pointer, so the full size must be in place first. A
    // vector reused for the next image keeps its capacity.
    out->resize(size_t(cube.sampleCount()));
    if (cube.dataType == VexaTypeUInt16)
        gatherSpectra<uint16_t>(cube, out->data());
    else if (cube.dataType == VexaTypeFloat32)
        gatherSpectra<float>(cube, out->data());
    else {
        *reason = QStringLiteral("unsupported sample type %1").arg(cube.dataType);
        // out already has its new size but none of this cube's spectra, so callers have to go by
        // the result.
        return false;
    }
    return true;
}

// A float32 band-interleaved-by-pixel cube of the given samples, written with the image's first wavelengths.
int writeFloatCube(const float *samples, int width, int lines, int bands, const VexaImage *image, const QString &base,
                   const QString &dataSuffix, QString *reason)
{
    VexaSpectralCube cube(VexaTypeFloat32, VexaLayoutBIP);
    const qint64 count = qint64(width) * lines * bands;
    // The samples are copied into a buffer from the cube's own allocator, since the caller's
    // memory belongs to a vector that frees it itself.
    void *buffer = VexaSpectralCube::allocateSamples(count, VexaTypeFloat32);
    if (!buffer) {
        *reason = QStringLiteral("Out of memory for %1 samples").arg(count);
        // Callers only compare the result with 0, so this value need not differ from the writer's
        // codes.
        return -1;
    }
    std::memcpy(buffer, samples, size_t(count) * sizeof(float));
    cube.setData(buffer);
    cube.width = width;
    cube.lines = lines;
    cube.bands = bands;
    VexaEnviWriter writer;
    const int r = writer.writeENVI(cube, image, base, QStringLiteral(".hdr"), dataSuffix);
    if (r != 0)
        *reason = writer.lastErrorMessage();
    return r;
}

} // namespace

// Appends the samples of the selected scans to one data file. This works because a BIL file holds
// each line complete with all its bands, so further scans simply add lines. The header comes last,
// since the total line count is known only after the final append.
void VexaExportActions::on_actionExportJoinedCube_triggered()
{
    VexaProject *p = workbench().project();
    if (!p)
        return;
    if (p->formatId != 14) {
        workbench().displayMessage(
            QStringLiteral("ENVI project type required to avoid correction of the cubes on load"));
        return;
    }
    VexaExportBatch batch(workbench(), views);
    if (!batch.askDirectory())
        return;
    bool ok = false;
    const QString entered = workbench().prompts().getText(QStringLiteral("Specify export cube filename"),
                                                          QStringLiteral("Filename"), QString(), &ok);
    if (!ok)
        return;
    const QString name = QDir::cleanPath(QDir(batch.directory).absoluteFilePath(entered));
    // The closing slash matters: with the folder /data/out, the entry "../out2/x" becomes
    // /data/out2/x, which starts with "/data/out" but not with "/data/out/". An entry such as
    // "sub/x" passes.
    const QString root = QDir::cleanPath(QDir(batch.directory).absolutePath()) + QLatin1Char('/');
    VexaSaveFile data(name + QStringLiteral(".vnf"));
    VexaSaveFile header(name + QStringLiteral(".hdr"));
    // The open comes last in the condition, so no file is opened for an empty name or one outside
    // the folder.
    if (entered.isEmpty() || !name.startsWith(root) || !data.open(QIODevice::WriteOnly)) {
        workbench().displayMessage(QStringLiteral("Cannot open file '%1' for writing").arg(data.fileName()));
        return;
    }
    if (!header.open(QIODevice::WriteOnly)) {
        workbench().displayMessage(QStringLiteral("Cannot open header file '%1' for writing").arg(header.fileName()));
        return;
    }
    // The first image sets width and bands, and later ones must match them. lines adds up only the
    // cubes that were written completely: 200 and 300 lines give 500.
    int width = 0, bands = 0, lines = 0;
    QString reason;
    bool failed = false;
    const int appended = batch.runEach(
        [&](int i, VexaImage *image, QString *why) {
            const VexaSpectralCube *cube = batch.loadCube(image, why);
            if (!cube)
                return false;
            // The header declares uint16 BIL: other cubes would be misread under it.
            if (cube->dataType != VexaTypeUInt16 || cube->layout != VexaLayoutBIL)
                *why = QStringLiteral("image %1 is not a uint16 BIL cube").arg(image->baseName);
            else if (i > 0 && cube->width != width)
                *why = QStringLiteral("image %1 has width %2, the joined cube %3")
                           .arg(image->baseName)
                           .arg(cube->width)
                           .arg(width);
            else if (i > 0 && cube->bands != bands)
                *why = QStringLiteral("image %1 has %2 bands, the joined cube %3")
                           .arg(image->baseName)
                           .arg(cube->bands)
                           .arg(bands);
            else if (i == 0) {
                width = cube->width;
                bands = cube->bands;
            }
            // The tests above set the text on a mismatch, so an empty one means that the cube
            // fits.
            bool ok = why->isEmpty();
            if (ok) {
                workbench().displayMessage(QStringLiteral("%1: %2").arg(i).arg(image->baseName));
                // A short write counts as a failure, and its lines stay out of the header's total.
                ok = data.write(static_cast<const char *>(cube->data), cube->sizeBytes()) == cube->sizeBytes();
                if (ok)
                    lines += cube->lines;
                else
                    *why = data.errorString();
            }
            // Rejected cubes are dropped from the cache as well; cube must not be used after this.
            p->imageCache.remove(image->name());
            return ok;
        },
        false, &reason, &failed);
    batch.finish();
    const bool dataWritten = data.commit();
    // The wavelengths are read after this call, from the image that is current by then.
    batch.restore();
    // The header describes the cubes appended before a stop, so that what was written stays readable.
    QVector<double> wavelengths;
    // The list is cut to the joined band count, and it stays empty when there is no current image
    // or the image has no wavelengths.
    if (VexaImage *current = p->image(p->currentImage))
        if (current->wavelengths)
            wavelengths = current->wavelengths->mid(0, bands);
    // 12 is the ENVI data type code for uint16, the sample type demanded of each cube before it
    // was appended.
    header.write(VexaEnviWriter::exportHeader(width, lines, bands, 12, VexaLayoutBIL, wavelengths));
    if (!header.commit() || !dataWritten) {
        // A failed commit replaces the reason of an earlier stop. When both files failed, the data
        // file is the one named.
        failed = true;
        const VexaSaveFile &file = dataWritten ? header : data;
        reason = QStringLiteral("Cannot write '%1': %2").arg(file.fileName(), file.errorString());
    }
    batch.reportCubes(failed, reason, appended);
}

void VexaExportActions::on_actionExportPreprocessedCube_triggered()
{
    VexaProject *p = workbench().project();
    VexaExportBatch batch(workbench(), views);
    if (!p || !batch.ask(false))
        return;
    int filterType = 0, window = 0;
    {
        // The dialog starts from the project's own preprocessing settings. It lives only in this
        // block, so its answers are copied out before the batch starts.
        VexaPreprocessedExportDialog dialog(p->preprocessingEnabled, p->preprocessingParam1, p->preprocessingParam2,
                                            workbench().dialogParent());
        if (workbench().prompts().exec(dialog) != QDialog::Accepted)
            return;
        batch.postfix = dialog.postfix();
        filterType = dialog.filterType();
        window = dialog.window();
    }
    // Kept outside the lambda so that the images share one buffer instead of allocating it anew
    // each time.
    std::vector<float> spectra;
    batch.runCubes([&](int, VexaImage *image, QString *reason) {
        const VexaSpectralCube *cube = batch.loadCube(image, reason);
        if (!cube)
            return false;
        const QString base = batch.basePath(image, true, true, reason);
        bool ok = !base.isEmpty() && cubeSpectra(*cube, &spectra, reason);
        if (ok) {
            // Declared before the filter and the arrays, so it is destroyed after them and covers
            // the whole computation.
            vx::DeviceScope scope(int(p->backendDevice));
            VexaAFPipelineM7 filter;
            // Set up anew for each image, because the window has to fit that cube's band count.
            if (filter.setup(cube->bands, filterType, window) != 0) {
                *reason = QStringLiteral("a filter window of %1 does not fit %2 bands").arg(window).arg(cube->bands);
                ok = false;
            } else {
                // Each column is one pixel's spectrum, the order cubeSpectra produces: 640 x 500
                // pixels with 200 bands form a 200 x 320000 array.
                const qint64 pixels = qint64(cube->width) * cube->lines;
                // One application of the stage filters every pixel of the cube.
                const vx::Array out =
                    filter.transform(vx::Array(vx::Dims(cube->bands, pixels), spectra.data())).as(vx::DType::f32);
                const std::vector<float> filtered = out.host<float>();
                // The band count is taken from the result rather than from the cube, so the header
                // matches the samples written even if the filter changes it.
                ok = writeFloatCube(filtered.data(), cube->width, cube->lines, int(out.dims()[0]), image, base,
                                    QStringLiteral(".bin"), reason) == 0;
            }
        }
        p->imageCache.remove(image->name());
        return ok;
    });
}

// Gathers the spectra of an image once and cuts each labelled rectangle out of them, writing one
// float cube per region. The region's name and the postfix go into the file name.
void VexaExportActions::on_actionExportRegionsAsCubes_triggered()
{
    VexaProject *p = workbench().project();
    VexaExportBatch batch(workbench(), views);
    if (!p || !batch.ask(true))
        return;
    std::vector<float> spectra, region;
    // The message counts the cubes written, not the images: an image without regions writes none, and must not
    // read as an export that succeeded.
    int written = 0;
    QString stopReason;
    bool failed = false;
    batch.runEach(
        [&](int, VexaImage *image, QString *reason) {
            const VexaSpectralCube *cube = batch.loadCube(image, reason);
            if (!cube)
                return false;
            bool ok = cubeSpectra(*cube, &spectra, reason);
            const int W = cube->width, L = cube->lines, B = cube->bands;
            // Stops at the first region that fails; the cubes written before it remain and stay
            // counted.
            for (int l = 0; l < image->objLabCount && ok; ++l) {
                int x = 0, y = 0, w = 0, h = 0;
                image->objLabRect(l, &x, &y, &w, &h);
                // A rectangle reaching outside the cube keeps only its part inside.
                const int x0 = std::max(x, 0), y0 = std::max(y, 0);
                // The ends are exclusive. In a cube 100 wide, x = -5 with w = 20 gives x0 = 0 and
                // x1 = 15, so 15 columns remain.
                const int x1 = std::min(x + w, W), y1 = std::min(y + h, L);
                const QString base = batch.pathFor(image, true, true,
                                                   QStringLiteral("_") + image->objLabName(l) + batch.postfix, reason);
                // Tested before the rectangle, so a missing path fails the image even when the
                // region lies outside the cube.
                if (base.isEmpty()) {
                    ok = false;
                    break;
                }
                // With width 100, x = 120 and w = 10 give x0 = 120 and x1 = 100. Such a region
                // must be skipped before the resize below, where the negative difference would
                // turn into a huge size_t. It does not fail the image.
                if (x1 <= x0 || y1 <= y0) {
                    workbench().displayMessage(
                        QStringLiteral("<font color=\"yellow\">Region %1 lies outside the cube</font>")
                            .arg(image->objLabName(l).toHtmlEscaped()));
                    continue;
                }
                region.resize(size_t(x1 - x0) * size_t(y1 - y0) * size_t(B));
                float *out = region.data();
                for (int r = y0; r < y1; ++r) {
                    // A pixel's bands and a line's pixels are adjacent, so each line of the region
                    // is one run. With W = 100, B = 50, r = 2 and x0 = 10 it starts at float
                    // (2*100+10)*50 = 10500.
                    const float *line = spectra.data() + (size_t(r) * size_t(W) + size_t(x0)) * size_t(B);
                    out = std::copy(line, line + size_t(x1 - x0) * size_t(B), out);
                }
                ok = writeFloatCube(region.data(), x1 - x0, y1 - y0, B, image, base, QStringLiteral(".vnf"), reason) ==
                     0;
                written += ok ? 1 : 0;
            }
            // Only the cached cube is dropped; spectra and region keep their memory for the next
            // image.
            p->imageCache.remove(image->name());
            return ok;
        },
        false, &stopReason, &failed);
    batch.end();
    batch.reportCubes(failed, stopReason, written);
}
