// The Test menu's frame-timing test and the export of the selected cubes resampled onto another device's
// wavelength grid.
#include "live/VexaLiveActions.h"

#include "acquisition/VexaAcquisition.h"
#include "compute/VexaArray.h"
#include "compute/VexaBackend.h"
#include "export/ui/VexaExportBatch.h"
#include "images/VexaBandSet.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaEnviHeader.h"
#include "images/VexaImage.h"
#include "images/VexaResampler.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaSaveFile.h"
#include "project/VexaProject.h"
#include "stages/ui/VexaStageWidget.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// What the speed test collects, one entry per frame.
struct SpeedRecord {
    // Invalid until acquisitionStarted starts it; the frame handler tests for that.
    QElapsedTimer clock;
    // Milliseconds since the start. This list, indices and speeds grow together, so one position
    // in all three describes the same frame.
    QVector<qint64> times;
    QVector<quint64> indices;
    QVector<int> speeds;
    QList<QMetaObject::Connection> connections;

    // Drops the handlers along with their shared hold on this record. A second call finds an empty
    // list and does nothing.
    void disconnectAll()
    {
        for (const auto &c : connections)
            QObject::disconnect(c);
        connections.clear();
    }
    // Builds one tab-separated row per quantity and one column per frame, which pastes straight
    // into a spreadsheet. Times turn from milliseconds into seconds with three decimals, so 1234
    // is written as 1.234.
    QString text() const
    {
        QString out = QStringLiteral("Times");
        for (qint64 t : times)
            out += QStringLiteral("\t%1").arg(double(t) / 1000.0, 0, 'f', 3);
        out += QStringLiteral("\nFrame IDs");
        for (quint64 i : indices)
            out += QStringLiteral("\t%1").arg(i);
        out += QStringLiteral("\nStage speeds");
        for (int s : speeds)
            out += QStringLiteral("\t%1").arg(s);
        out += QLatin1Char('\n');
        return out;
    }
};

// The device grid trimmed to what the image covers: the first wavelengths below the image's first, then the
// last ones above its last. The grid stays trimmed for the images after.
void trimGrid(QVector<double> &grid, const QVector<double> &image)
{
    // An image without wavelengths gives no range to trim to, and the grid stays as it is.
    if (image.isEmpty())
        return;
    // Both lists are taken to be ascending. A wavelength equal to the image's first or last one is
    // kept: a grid of 400, 450, 900, 950 against an image from 450 to 900 becomes 450, 900.
    while (!grid.isEmpty() && image.first() > grid.first())
        grid.removeFirst();
    while (!grid.isEmpty() && grid.last() > image.last())
        grid.removeLast();
}

// Describes the data exactly as the export lays it out. In ENVI headers data type 12 is unsigned
// 16-bit, matching the two bytes per value in the export, byte order 0 is little-endian, and bil
// stores the bands of one line after another. Change the buffer layout and this text together.
QString deviceHeader(int samples, int lines, const QVector<double> &wavelengths)
{
    QString text = QStringLiteral("ENVI\ndescription={exported from Vantelor Vexa}\nsamples=%1\nlines=%2\nbands=%3\n"
                                  "header offset=0\nfile type=ENVI standard\ndata type=%4\ninterleave=%5\n"
                                  "byte order=0\nwavelength units=Nanometers\nwavelength={")
                       .arg(samples)
                       .arg(lines)
                       .arg(wavelengths.size())
                       .arg(12)
                       .arg(QStringLiteral("bil"));
    // Wavelengths keep six significant digits, so 1234.567 becomes 1234.57. The last one closes
    // the brace; with an empty list the loop never runs and the brace is closed below.
    for (int i = 0; i < wavelengths.size(); ++i)
        text += QString::number(wavelengths[i], 'g', 6) +
                (i + 1 < wavelengths.size() ? QStringLiteral(",\n") : QStringLiteral("}\n"));
    if (wavelengths.isEmpty())
        text += QStringLiteral("}\n");
    return text;
}

// Finds the sample by the cube's interleave and widens it to float. With width 4, 5 lines and 3
// bands, x 1, y 1, b 2 is index (1*4+1)*3+2 = 17 in BIP, (2*5+1)*4+1 = 45 in BSQ and (1*3+2)*4+1 =
// 21 in BIL.
float sampleOf(const VexaSpectralCube &cube, int x, int y, int b)
{
    // The first factor is widened to 64 bits so that the products of a large cube do not overflow
    // an int.
    qint64 i;
    if (cube.layout == VexaLayoutBIP)
        i = (qint64(y) * cube.width + x) * cube.bands + b;
    else if (cube.layout == VexaLayoutBSQ)
        i = (qint64(b) * cube.lines + y) * cube.width + x;
    else
        i = (qint64(y) * cube.bands + b) * cube.width + x;
    // Other sample types would be read as 16-bit here, so the caller has to turn them away first,
    // as the export does.
    switch (cube.dataType) {
    case VexaTypeFloat32:
        return static_cast<const float *>(cube.data)[i];
    case VexaTypeUInt8:
        return static_cast<const uint8_t *>(cube.data)[i];
    default:
        return static_cast<const uint16_t *>(cube.data)[i];
    }
}

// The tests run in order, so commit is reached only once every byte has been accepted. A failure
// at any step gives the same message with the file's own error text.
bool writeWhole(const QString &path, const QByteArray &bytes, QString *reason)
{
    VexaSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *reason = QStringLiteral("Cannot open file '%1' for writing: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

// Connects the recorder first and asks for the frame count afterwards. The start call holds
// control until the loop ends, so the handlers do all their work inside it.
void VexaLiveActions::on_actionTestSpeed_triggered()
{
    VexaAcquisition *camera = currentAcquisition;
    if (!camera) {
        workbench().displayMessage(QStringLiteral("No camera"));
        return;
    }
    // The stage panel's speed as it last reported it, with every frame.
    VexaStageWidget *stage = workbench().findKnown<VexaStageWidget>(QStringLiteral("stageWidget"));
    // Shared, because the handlers connected below keep their own hold on it.
    auto record = std::make_shared<SpeedRecord>();
    record->connections << connect(camera, &VexaAcquisition::acquisitionStarted, this,
                                   [record] { record->clock.start(); });
    record->connections << connect(camera, &VexaAcquisition::frameAvailable, this, [record, camera, stage] {
        // A frame that arrives before the clock was started is noted with time 0.
        record->times << (record->clock.isValid() ? record->clock.elapsed() : 0);
        record->indices << camera->frameIndex;
        record->speeds << (stage ? stage->speed() : 0);
    });
    // Reached when the target count is in. Recording is cut off before the text is built, so the
    // report holds one settled set of frames.
    record->connections << connect(camera, &VexaAcquisition::framesCaptured, this, [this, record] {
        on_actionAcqStop_triggered();
        record->disconnectAll();
        QGuiApplication::clipboard()->setText(record->text());
        workbench().displayMessage(QStringLiteral("Results are copied to the clipboard"));
    });
    bool ok = false;
    const int frames =
        workbench().prompts().getInt(QStringLiteral("Frames to capture"),
                                     QStringLiteral("The amount of frames to capture"), 1000, 1, INT_MAX, 100, &ok);
    if (ok) {
        // Set before the start, since no code after the start runs until the loop has ended.
        camera->captureTarget = frames;
        on_actionAcqStart_triggered();
    }
    // Also when the loop stopped before the target: no report then.
    record->disconnectAll();
}

// Reads the device's wavelengths from a header file, then loads each selected cube, resamples it
// line by line and writes a .vnf data file with its .hdr. Returning false from the callback marks
// that image as failed, with the cause in why.
void VexaLiveActions::on_actionTestExportResampledToDeviceGrid_triggered()
{
    VexaProject *p = workbench().project();
    if (!p)
        return;
    const QString headerPath =
        workbench().prompts().getOpenFileName(QStringLiteral("HDR file with device wavelengths"));
    if (headerPath.isEmpty())
        return;
    const QString header = readTextFile(headerPath);
    bool ok = false;
    // The band count is read first because the wavelength list is parsed against it.
    const int bands = parseHeaderInt(header, QStringLiteral("Bands"), &ok);
    if (!ok) {
        workbench().displayMessage(QStringLiteral("Failed to get bands"));
        return;
    }
    QVector<double> grid = parseHeaderList(header, QStringLiteral("Wavelength"), bands, &ok);
    if (!ok) {
        workbench().displayMessage(QStringLiteral("Failed to get wavelengths"));
        return;
    }
    VexaExportBatch batch(workbench(), views);
    if (!batch.ask(true))
        return;

    QString reason;
    bool failed = false;
    const int exported = batch.runEach(
        [&](int, VexaImage *image, QString *why) {
            // An image without wavelengths yields an empty list here, which leaves the grid
            // untrimmed.
            const QVector<double> own = image->wavelengths ? *image->wavelengths : QVector<double>();
            trimGrid(grid, own);
            VexaSpectralCube *cube = batch.loadCube(image, why);
            if (!cube)
                return false;
            // These are the three types that sampleOf can read.
            if (cube->dataType != VexaTypeUInt16 && cube->dataType != VexaTypeFloat32 &&
                cube->dataType != VexaTypeUInt8) {
                *why = QStringLiteral("cubes of sample type %1 cannot be resampled").arg(cube->dataType);
                return false;
            }
            // Trimming only removes entries, so a grid emptied by one image is still empty for the
            // images after it.
            if (grid.isEmpty()) {
                *why = QStringLiteral("no device wavelength lies inside the range of '%1'").arg(image->name());
                return false;
            }
            VexaBandSet source(own), target(grid);
            VexaResampler resampler;
            resampler.backendDevice = vx::packBackendDevice(vx::BackendCPU, 0);
            // Set up for one line's width, as the loop below feeds it single lines. Zero means
            // success.
            if (resampler.initialize(cube->width, source, target) != 0) {
                *why = resampler.lastErrorMessage.isEmpty() ? QStringLiteral("cannot resample onto the device grid")
                                                            : resampler.lastErrorMessage;
                return false;
            }
            const int samples = cube->width, lines = cube->lines, targets = grid.size();
            // Two bytes per value: 640 samples, 100 lines and 50 target bands take 6,400,000
            // bytes. The buffer may start uninitialized because the loop below fills it line by
            // line.
            QByteArray data(int(qint64(samples) * lines * targets * 2), Qt::Uninitialized);
            // One line of spectra at a time, sample-fastest as the resampler reads them, whatever the cube's
            // interleave and sample type.
            std::vector<float> spectra(size_t(samples) * size_t(cube->bands));
            // Within a line the bands follow one another, so with 640 samples band 2, x 5 goes to
            // 2*640+5 = 1285. Each result is copied to its line's own offset, which gives the bil
            // order named in the header.
            for (int y = 0; y < lines; ++y) {
                for (int b = 0; b < cube->bands; ++b)
                    for (int x = 0; x < samples; ++x)
                        spectra[size_t(b) * size_t(samples) + size_t(x)] = sampleOf(*cube, x, y, b);
                const vx::Array line = resampler.resample(vx::Array({samples, cube->bands}, spectra.data()));
                line.host(data.data() + qint64(y) * samples * targets * 2);
                vx::deviceGC();
            }
            const QString base = batch.basePath(image, false, p->formatId == 10, why);
            if (base.isEmpty())
                return false;
            // Data first, then header. The header is not attempted when the data could not be
            // written.
            if (!writeWhole(base + QStringLiteral(".vnf"), data, why) ||
                !writeWhole(base + QStringLiteral(".hdr"), deviceHeader(samples, lines, grid).toUtf8(), why))
                return false;
            // Dropped only after both files are written; an image that failed earlier keeps its
            // cache entry.
            p->imageCache.remove(image->name());
            return true;
        },
        false, &reason, &failed);
    batch.end();
    // The reason may hold file names, so it is escaped before it goes into rich text. A failure
    // without a reason falls through to the count.
    if (failed && !reason.isEmpty())
        workbench().displayMessage(VexaExportBatch::redError(reason.toHtmlEscaped()));
    else
        batch.reportCount(QStringLiteral("cube"), exported);
}
