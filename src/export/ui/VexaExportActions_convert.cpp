// The window's conversions of camera recordings into the native cube format (an ENVI header and ".vnf" data,
// with the white and dark reference cubes beside it): Specim FX scans by copying their files under the native
// names, Headwall scans by reading the samples and both reference lines and writing them anew.

#include "export/VexaEnviWriter.h"
#include "export/ui/VexaExportActions.h"
#include "export/ui/VexaExportBatch.h"
#include "images/VexaEnviHeader.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaProject.h"
#include "workbench/VexaWorkbench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Copies through a temporary name beside the target, so that the target appears only complete and an existing
// target is never replaced.
bool copyWhole(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target))
        return false;
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::copy(source, partial))
        return false;
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

// Reads a uint16 data file of exactly width x lines x bands samples into cube as band-interleaved-by-line
// samples. False with *reason set.
bool readHeadwallCube(const QString &basePath, int width, int lines, int bands, VexaSpectralCube *cube, QString *reason)
{
    const qint64 expected = qint64(width) * lines * bands * 2;
    bool found = false;
    const QString data = expected > 0 ? findEnviDataFile(basePath, expected, &found) : QString();
    if (!found) {
        *reason = QStringLiteral("No data file of %1 bytes beside '%2'").arg(expected).arg(basePath);
        return false;
    }
    int status = 0;
    void *samples = readRawFile(data, VexaTypeUInt16, 0, false, &status);
    if (!samples) {
        *reason = QStringLiteral("%1: %2").arg(data, rawFileStatusText(status));
        return false;
    }
    cube->setData(samples);
    cube->width = width;
    cube->lines = lines;
    cube->bands = bands;
    return true;
}

} // namespace

void VexaExportActions::on_actionExportSpecimToVantelorFormat_triggered()
{
    VexaProject *p = workbench().project();
    if (!p)
        return;
    if (p->formatId != 1) {
        workbench().displayMessage(QStringLiteral("Currently only Specim FX projects supported."));
        return;
    }
    VexaExportBatch batch(workbench(), views);
    if (!batch.askDirectory())
        return;
    batch.followView = false;
    // Nothing is loaded: the scans' files are copied as they are, and the current image stays.
    batch.runCubes(
        [&](int, VexaImage *image, QString *error) {
            const QDir scan(image->dataFileName(p->dataDir));
            // The targets are named after the last component of the stored name only, inside the chosen folder.
            const QString base = batch.plainBasePath(image, false, false, error);
            if (base.isEmpty())
                return false;
            if (!scan.exists()) {
                *error = QStringLiteral("Scan directory \"%1\" does not exist").arg(scan.absolutePath());
                return false;
            }
            const QString n = QFileInfo(base).fileName();
            const QString capture = scan.absoluteFilePath(QStringLiteral("capture/"));
            const QStringList sources = {capture + n + ".hdr",
                                         capture + n + ".raw",
                                         capture + "WHITEREF_" + n + ".hdr",
                                         capture + "WHITEREF_" + n + ".raw",
                                         capture + "DARKREF_" + n + ".hdr",
                                         capture + "DARKREF_" + n + ".raw"};
            const QStringList targets = {base + ".hdr",          base + ".vnf",         base + "_whiteref.hdr",
                                         base + "_whiteref.vnf", base + "_darkref.hdr", base + "_darkref.vnf"};
            for (const QString &source : sources)
                if (!QFileInfo::exists(source)) {
                    *error = QStringLiteral("File \"%1\" does not exist").arg(source);
                    return false;
                }
            for (int f = 0; f < sources.size(); ++f)
                if (!copyWhole(sources.at(f), targets.at(f))) {
                    *error = QStringLiteral("Failed to copy \"%1\" to \"%2\"").arg(sources.at(f), targets.at(f));
                    return false;
                }
            return true;
        },
        false);
}

void VexaExportActions::on_actionExportToVantelorFormat_triggered()
{
    VexaProject *p = workbench().project();
    if (!p)
        return;
    if (p->formatId != 10) {
        workbench().displayMessage(QStringLiteral("Currently only Headwall project supported."));
        return;
    }
    VexaExportBatch batch(workbench(), views);
    if (!batch.askDirectory() || !batch.askPostfix())
        return;
    // One cube for all images and references: every read replaces its samples.
    VexaSpectralCube cube(VexaTypeUInt16, VexaLayoutBIL);
    VexaEnviWriter writer;
    batch.runCubes([&](int, VexaImage *image, QString *reason) {
        const int width = image->width, lines = image->height, bands = image->bandCount;
        const QString source = QDir(p->dataDir).absoluteFilePath(image->baseName);
        const QString folder = QFileInfo(source).absolutePath();
        const QString base = batch.basePath(image, false, true, reason);
        struct Part {
            QString source;
            int lines;
            QString suffix;
        };
        const Part parts[] = {
            {source, lines, QString()},
            {QDir(folder).filePath(QStringLiteral("darkReference")), 1, QStringLiteral("_darkref")},
            {QDir(folder).filePath(QStringLiteral("whiteReference")), 1, QStringLiteral("_whiteref")}};
        bool ok = !base.isEmpty();
        for (const Part &part : parts) {
            if (!ok)
                break;
            ok = readHeadwallCube(part.source, width, part.lines, bands, &cube, reason);
            if (ok && writer.writeENVI(cube, image, base + part.suffix, QStringLiteral(".hdr"),
                                       QStringLiteral(".vnf")) != 0) {
                *reason = writer.lastErrorMessage();
                ok = false;
            }
        }
        p->imageCache.remove(image->name());
        return ok;
    });
}
