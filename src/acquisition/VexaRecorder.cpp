/*
 * Shared base of the recorders: it collects geometry and correction, fixes where a scan's files
 * lie and writes their headers. open() sets directory and scanName, which referenceBase() and
 * checkScanExists() then resolve names against. setCorrection() has to come before setBandCount(),
 * which measures the count against the references. Refusals with a code of their own go through
 * fail(), so lastError and lastMessage hold the latest one; success does not clear them.
 */
#include "acquisition/VexaRecorder.h"

#include "acquisition/VexaAcqPrompts.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaPlainName.h"
#include "platform/VexaSaveFile.h"
#include "platform/VexaVersion.h"

#include <QFile>
#include <QFileInfo>

// One string shared by all recorders: changing it alters each header written afterwards.
QString VexaRecorder::versionText = vexaWriterVersion();

VexaRecorder::VexaRecorder(QObject *parent) : QObject(parent) {}

VexaRecorder::~VexaRecorder() = default;

int VexaRecorder::fail(int code, const QString &text)
{
    lastError = code;
    // The text goes in last, so a path in it that holds "%1" stays as it is. Code -6000 with "No
    // folder" gives "-6000: No folder".
    lastMessage = QStringLiteral("%1: %2").arg(code).arg(text);
    return code;
}

int VexaRecorder::fail(int code, const QString &text, const QString &reason)
{
    // Both values are filled in by a single arg() call, so a "%2" inside the text is not mistaken
    // for the place of the reason.
    return fail(code, QStringLiteral("%1 (%2)").arg(text, reason));
}

int VexaRecorder::sampleBytes(int type)
{
    return type == VexaTypeUInt16 ? 2 : type == VexaTypeFloat32 ? 4 : 1;
}

int VexaRecorder::setCorrection(VexaCorrection *c)
{
    // Stored without a check against the band count already set; checkCorrection() compares the
    // white reference again for that reason. Null is accepted here and refused later with -6008.
    correction = c;
    return 0;
}

int VexaRecorder::setBandCount(int count)
{
    if (!correction)
        return fail(-6008, QStringLiteral("Correction not defined"));
    // A reference that has not been loaded sets no limit. The member bands changes only after both
    // comparisons pass, so a refused count leaves the former one in force.
    if (correction->whiteReference && correction->whiteReference->bands != count)
        return fail(-6002, QStringLiteral("Band count (%1) differs from the band count of the white reference (%2)")
                               .arg(count)
                               .arg(correction->whiteReference->bands));
    if (correction->darkReference && correction->darkReference->bands != count)
        return fail(-6002, QStringLiteral("Band count (%1) differs from the band count of the dark reference (%2)")
                               .arg(count)
                               .arg(correction->darkReference->bands));
    bands = count;
    return 0;
}

int VexaRecorder::setWidth(int w)
{
    // Zero is refused like a negative value, and the former width stays.
    if (w <= 0)
        return fail(-6005, QStringLiteral("Negative image width"));
    width = w;
    return 0;
}

int VexaRecorder::setHeight(int h)
{
    if (h <= 0)
        return fail(-6005, QStringLiteral("Negative image height"));
    height = h;
    return 0;
}

int VexaRecorder::checkCorrection(int algorithm)
{
    if (layout == 0)
        return fail(-6010, QStringLiteral("The output data layout not specified."));
    if (!correction)
        return fail(-6008, QStringLiteral("Correction not defined"));
    // Written out instead of calling fail() because the check goes on and may still return 0.
    // Callers must judge by the return value: after a 0, lastError can hold -6009 as a warning.
    if (correction->isValid(algorithm) != 0) {
        lastError = -6009;
        lastMessage = QStringLiteral("%1: %2 (%3)")
                          .arg(-6009)
                          .arg(QStringLiteral("Correction info not valid"), correction->lastErrorMessage());
    }
    if (correction->whiteReference && correction->whiteReference->bands != bands)
        return fail(-6003, QStringLiteral("Band count (%1) differs from that of reference scans (%2)")
                               .arg(bands)
                               .arg(correction->whiteReference->bands));
    return 0;
}

int VexaRecorder::open(const QString &path, const QString &name)
{
    if (dataFile)
        return fail(-6001, QStringLiteral("File not closed."));
    // Stored before the checks, so a failed open() has already moved directoryPath and directory
    // while scanName still names the former scan. Record only after a 0.
    directoryPath = path;
    directory = QDir(path);
    if (!directory.exists())
        return fail(-6000, QStringLiteral("Directory '%1' does not exist").arg(path));
    if (!nameInsideDirectory(name))
        return fail(-6005, QStringLiteral("Scan name '%1' is not a name inside the data directory").arg(name));
    // A name with a folder below the data directory records into that folder: every file of the scan lies beside
    // it, the directory's references included, where the scan's reader looks for them.
    const QFileInfo file(directory.filePath(name));
    if (!file.dir().exists())
        return fail(-6000, QStringLiteral("Directory '%1' does not exist").arg(file.path()));
    // With path "/data" and name "run1/leaf", directory becomes "/data/run1" and scanName "leaf",
    // while directoryPath stays "/data".
    directory = file.dir();
    scanName = file.fileName();
    framesWritten = 0;
    return 0;
}

bool VexaRecorder::nameInsideDirectory(const QString &name)
{
    return vexaIsPlainPath(name);
}

int VexaRecorder::writeFrame(const void *)
{
    // The base stores no frames: it answers -1 and leaves lastError untouched. Derived recorders
    // supply the real work, as they do for finish() and discardScan().
    return -1;
}

int VexaRecorder::finish()
{
    return -1;
}

int VexaRecorder::discardScan()
{
    return -1;
}

QString VexaRecorder::referenceBase(bool white) const
{
    // Gives a path without extension. For scan "leaf" the white reference is "whiteref" when the
    // directory shares it, otherwise "leaf_whiteref".
    const QString kind = white ? QStringLiteral("whiteref") : QStringLiteral("darkref");
    if (correction && correction->referenceLocation == VexaReferenceDirectory)
        return directory.filePath(kind);
    return directory.filePath(scanName + QLatin1Char('_') + kind);
}

int VexaRecorder::checkScanExists(const QString &name, const QStringList &extensions)
{
    // Names are relative to directory, so open() must have run. For "leaf" with ".hdr" and ".vnf"
    // and a scan-specific line correction the list has six names, from "leaf.hdr" to
    // "leaf_darkref.vnf".
    QStringList names;
    for (const QString &e : extensions)
        names << name + e;
    // A new line or area recording also writes its own references at the end: a scan-specific pair left from
    // the old scan would make that end fail after the whole recording, so the question covers them too.
    if (correction && correction->referenceLocation == VexaReferenceScanSpecific &&
        (correction->kind == VexaCorrectionLine || correction->kind == VexaCorrectionArea))
        for (const QString &kind : {QStringLiteral("_whiteref"), QStringLiteral("_darkref")})
            for (const QString &e : {QStringLiteral(".hdr"), QStringLiteral(".vnf")})
                names << name + kind + e;
    bool any = false;
    for (const QString &n : names)
        any = any || directory.exists(n);
    if (!any)
        return 0;
    // One question covers the whole list. Without prompts the answer counts as no, so nothing is
    // removed unasked.
    const bool overwrite =
        prompts && prompts->askYesNo(QStringLiteral("Scan already exists"),
                                     QStringLiteral("A scan with the name \"%1\" already exists in the data "
                                                    "directory, do you want to overwrite it?")
                                         .arg(name));
    if (!overwrite)
        return fail(-2, QStringLiteral("Scan \"%1\" already exists").arg(name));
    // Stops at the first file that will not go; those removed before it stay removed.
    for (const QString &n : names)
        if (directory.exists(n) && !directory.remove(n))
            return fail(-1, QStringLiteral("Failed to remove \"%1\"").arg(n));
    return 0;
}

int VexaRecorder::writeHeader(const QString &path, int samples, int bandCount, int lines, int type, int cubeLayout,
                              const QVector<double> *list, qint64 headerOffset, const QString &commentBlock)
{
    VexaSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(-6005, QStringLiteral("Cannot open '%1' file for writing.").arg(path), file.errorString());
    // A null list counts as zero wavelengths, so it passes only with a bandCount of 0.
    const int count = list ? list->size() : 0;
    if (bandCount != count) {
        // Drops the pending output, so a header already at this path survives the mismatch.
        file.cancelWriting();
        return fail(-6006,
                    QStringLiteral("Band count (%1) does not match wavelength count (%2)").arg(bandCount).arg(count));
    }
    const QString interleave = cubeLayout == VexaLayoutBIP   ? QStringLiteral("BIP")
                               : cubeLayout == VexaLayoutBIL ? QStringLiteral("BIL")
                               : cubeLayout == VexaLayoutBSQ ? QStringLiteral("BSQ")
                                                             : QString();
    // ENVI's own type codes: 12 is unsigned 16-bit, 4 is 32-bit float.
    const int enviType = type == VexaTypeUInt16 ? 12 : type == VexaTypeFloat32 ? 4 : -1;
    QString block = commentBlock;
    // The wavelength key follows directly; without this line break it would run on from the
    // comment's last line.
    if (!block.isEmpty() && !block.endsWith(QLatin1Char('\n')))
        block += QLatin1Char('\n');
    // Braces delimit the value in an ENVI header, so one inside the text would end it early. The
    // member itself is changed, so later headers start from the cleaned text.
    description.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char(';'));
    QString wrapped = QStringLiteral("{}");
    if (!description.isEmpty()) {
        wrapped = QStringLiteral("{\n") + description;
        if (!description.endsWith(QLatin1Char('\n')))
            wrapped += QLatin1Char('\n');
        wrapped += QLatin1Char('}');
    }
    // Put together piece by piece: a description or comment may hold "%" followed by digits.
    QString text = QStringLiteral("ENVI\n;version = {Vantelor Vexa (") + versionText +
                   QStringLiteral(")}\ndescription = ") + wrapped + QStringLiteral("\nsamples = ") +
                   QString::number(samples) + QStringLiteral("\nbands = ") + QString::number(bandCount) +
                   QStringLiteral("\nlines = ") + QString::number(lines) + QStringLiteral("\ninterleave = ") +
                   interleave + QStringLiteral("\ndata type = ") + QString::number(enviType) +
                   QStringLiteral("\nheader offset = ") + QString::number(headerOffset) +
                   // Stated although it is what readers assume without it: some refuse a header that leaves it out.
                   QStringLiteral("\nbyte order = 0\n") + block + QStringLiteral("wavelength = {\n");
    // No comma after the last value: 400.5 and 410 become "400.50," and "410.00" on two lines.
    for (int b = 0; b < count; ++b)
        text += QString::asprintf(b + 1 < count ? "%.2f,\n" : "%.2f", list->at(b));
    text += QStringLiteral("\n}\n");
    file.write(text.toLocal8Bit());
    // The new header takes its place only here, so a failed write is reported now and not at
    // write().
    if (!file.commit())
        return fail(-6005, QStringLiteral("Cannot open '%1' file for writing.").arg(path), file.errorString());
    return 0;
}
