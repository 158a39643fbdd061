/*
 * Finds the white and dark reference scans for a cube and passes it on for correction.
 * loadReferencesAndCorrect first clears what an earlier scan left, then tries the scan's own pair
 * and, if that fails, the folder's pair. Both attempts use loadCandidate, which stores the cube
 * and the path of the header it used. A pair is taken whole or dropped whole, so a scan's white
 * reference is not combined with the folder's dark one.
 */
#include "images/VexaImageInnoScan.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"

#include <QDir>
#include <QFileInfo>

VexaImageInnospec::VexaImageInnospec(const QString &name, QObject *parent)
    : VexaImageStoredReferences(VexaFormatInnospec, name, parent)
{
}

bool VexaImageInnospec::isReferenceScan(const QString &basePath) const
{
    // Testing the end of the path covers the folder's "whiteref" as well as a scan's own
    // "scan1_whiteref".
    return basePath.endsWith(QLatin1String("whiteref")) || basePath.endsWith(QLatin1String("darkref"));
}

int VexaImageInnospec::loadCandidate(const QStringList &candidates, bool white, const QString &missingText,
                                     QString *usedPath, VexaSpectralCube **target)
{
    QString tried;
    // The order of the candidates is their priority. The first one with a header decides the
    // result: if it fails to load, the later names are not tried.
    for (const QString &path : candidates) {
        tried = path;
        if (!QFileInfo::exists(path + QStringLiteral(".hdr")))
            continue;
        *target = loadReference(path);
        if (!*target) {
            // Separate codes tell a reference that exists but cannot be loaded (-3803 white, -3805
            // dark) from one that was not found (-3802 white, -3804 dark).
            const int code = white ? -3803 : -3805;
            return referenceError(
                code, vexaErrorMessage(code, QStringLiteral("Cannot load %1 reference file ('%2')")
                                                 .arg(white ? QStringLiteral("white") : QStringLiteral("dark"), path)));
        }
        *usedPath = QFileInfo(path + QStringLiteral(".hdr")).absoluteFilePath();
        return 0;
    }
    // No candidate had a header, so the message names the last path tried.
    const int code = white ? -3802 : -3804;
    return referenceError(code, vexaErrorMessage(code, missingText.arg(tried)));
}

int VexaImageInnospec::loadScanSpecificReferences(const QDir &, const QString &scanPath)
{
    int code =
        loadCandidate({scanPath + QStringLiteral("_whiteref"), scanPath + QStringLiteral("_White")}, true,
                      QStringLiteral("White reference file '%1' not found"), &whiteReferencePath, &whiteReference);
    // The dark reference is looked up only once the white one is loaded, so the code returned
    // belongs to the first failure.
    if (code == 0)
        code =
            loadCandidate({scanPath + QStringLiteral("_darkref"), scanPath + QStringLiteral("_Dark")}, false,
                          QStringLiteral("Dark reference file '%1' not present"), &darkReferencePath, &darkReference);
    if (code != 0) {
        // A white reference may already be loaded when the dark one fails; dropping it lets the
        // folder attempt start without half a pair.
        dropReferences();
        return code;
    }
    scanSpecificReferences = true;
    return 0;
}

int VexaImageInnospec::loadDirectoryReferences(const QDir &scanDir)
{
    int code = loadCandidate(
        {scanDir.absoluteFilePath(QStringLiteral("whiteref")), scanDir.absoluteFilePath(QStringLiteral("White"))}, true,
        QStringLiteral("White reference file 'whiteref.hdr' not present (got '%1')"), &whiteReferencePath,
        &whiteReference);
    if (code == 0)
        code = loadCandidate(
            {scanDir.absoluteFilePath(QStringLiteral("darkref")), scanDir.absoluteFilePath(QStringLiteral("Dark"))},
            false, QStringLiteral("Dark reference file 'darkref.hdr' not present (got '%1')"), &darkReferencePath,
            &darkReference);
    if (code != 0) {
        dropReferences();
        return code;
    }
    scanSpecificReferences = false;
    return 0;
}

int VexaImageInnospec::loadReferencesAndCorrect(VexaSpectralCube *cube, const QString &scanPath)
{
    if (requireScanHeader(scanPath) != 0)
        return referenceErrorCode;
    // Cubes, paths and the flag are reset together so that they do not describe the references of
    // a previous call.
    dropReferences();
    whiteReferencePath.clear();
    darkReferencePath.clear();
    scanSpecificReferences = false;
    const QDir folder = QFileInfo(scanPath + QStringLiteral(".hdr")).absoluteDir();
    // The folder's pair is tried only after the scan's own pair has failed. If both fail, the text
    // of the latest error is placed inside the combined message.
    if (loadScanSpecificReferences(folder, scanPath) != 0 && loadDirectoryReferences(folder) != 0)
        return referenceError(-3808, QStringLiteral("Did not find scan-specific correction or directory-specific "
                                                    "correction. Scan cannot be loaded ('%1')")
                                         .arg(referenceErrorMessage));
    return correctWithReferences(cube, true, 0.000001f);
}
