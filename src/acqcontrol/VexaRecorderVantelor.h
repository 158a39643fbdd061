#pragma once
// The file recorder: every frame goes to the scan's data file as it arrives, the header and the reference side
// files follow when the recording finishes. The data file grows under a temporary name and gets its own name
// only then, so a recording cut off midway leaves nothing that looks like a complete scan.

#include "acquisition/VexaRecorder.h"

#include <QByteArray>

class VexaRecorderVantelor : public VexaRecorder {
    Q_OBJECT
public:
    explicit VexaRecorderVantelor(QObject *parent = nullptr);
    ~VexaRecorderVantelor() override;

    // Asks before replacing an existing scan, then opens the data file: 0, the base's codes, -2, -1 or -6101.
    int open(const QString &directoryPath, const QString &scanName) override;
    // Appends the frame (after the point-reference record under a point correction): 0 or -6102. Without an
    // open data file it does nothing. Once a write has failed (a full disk) every later frame is refused with the
    // same message: a frame appended after a gap would shift every line after it.
    int writeFrame(const void *frame) override;
    // Syncs and closes the data file, gives it its name and writes the header and the line or area references:
    // 0, -6103, the header writer's codes, -3802, -6101, -6102 or -6106. After a failed frame write, or when the
    // file system refuses the data file's sync or close, it fails with -6102 and the system's reason and says
    // where the frames recorded before the failure are: a scan of those frames when its header could be written,
    // otherwise the data file under its temporary name.
    int finish() override;
    // Closes the data file and removes it under its temporary name, so that the next open starts afresh (a caller
    // that will not keep a recording whose frame failed): 0, or -1 without an open data file. lastMessage stays.
    int discardScan() override;

    // Length of the reference record in front of the last frame written whole; 0 without a point correction.
    int headerOffset = 0;

    // The name the data file grows under until finish.
    static QString partialName(const QString &dataPath) { return dataPath + QStringLiteral(".part"); }

private:
    int writeReference(bool white);
    int writeReferences();
    // The end of a recording whose frame write, or whose data file's sync or close, failed.
    int keepRecordedFrames();
    static QString storeFailure(const QString &reason);
    // Writes the line or area references of a kept scan: empty when it has them all, otherwise the words that
    // name those it lacks and why, for the end of the message.
    QString referencesLacking();

    QString m_dataPath;
    QByteArray m_record;
    // The first failed write's message (or the refused sync or close's); empty while every frame went to the file.
    QString m_writeFailure;
    // Bytes of the frames written whole (their records included).
    qint64 m_wholeBytes = 0;
};
