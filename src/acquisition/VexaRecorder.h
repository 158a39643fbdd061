#pragma once
// A recorder turns the frames of a recording into a scan of the native format: a text header beside the raw
// frames (".vnf") or one compressed block (".vnz"), with the scan's white and dark references beside it or
// inside it. The base holds the frame geometry, the camera's correction, the header writer and the error state;
// the file recorder writes frames to disk as they come, the memory recorders keep them for a later save.

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QFile;
class VexaAcqPrompts;
class VexaCorrection;

class VexaRecorder : public QObject {
    Q_OBJECT
public:
    explicit VexaRecorder(QObject *parent = nullptr);
    ~VexaRecorder() override;

    // The references fit the recording for the camera's correction algorithm: 0, -6010 (no layout), -6008 (no
    // correction) or -6003 (white reference of another band count). The correction's own verdict is kept as
    // -6009 in the last error without failing.
    virtual int checkCorrection(int algorithm);
    // Stores the directory and the scan name: 0, -6001 (a data file still open), -6000 (no such directory) or
    // -6005 (a name that would leave the directory).
    virtual int open(const QString &directoryPath, const QString &scanName);
    // Takes one frame of height x width x bands samples; 0 or an error code with lastMessage set.
    virtual int writeFrame(const void *frame);
    virtual int finish();
    virtual int discardScan();

    int setCorrection(VexaCorrection *correction);
    // -6008 without a correction, -6002 when a reference has another band count.
    int setBandCount(int bands);
    int setWidth(int width);
    int setHeight(int height);
    // Asks before overwriting the first existing file scan name + extension, then removes all that exist:
    // 0, -2 (the user keeps the scan) or -1 (a file would not go).
    int checkScanExists(const QString &scanName, const QStringList &extensions);
    // Writes a native header (replacing what was there as a whole, never leaving half a header): 0, -6005 or
    // -6006. The recorder's description is cleaned of { } ; on the way.
    int writeHeader(const QString &path, int samples, int bands, int lines, int sampleType, int layout,
                    const QVector<double> *wavelengths, qint64 headerOffset, const QString &comment);

    // Bytes of one sample of a VexaDataType: 2, 4, or 1 for any other type.
    static int sampleBytes(int sampleType);
    // The scan files of a reference under the correction's location: scan-specific or shared by the directory.
    QString referenceBase(bool white) const;

    // The program version the headers name.
    static QString versionText;

    QVector<double> *wavelengths = nullptr; // the camera's, not owned
    VexaCorrection *correction = nullptr;   // the camera's, not owned
    QString directoryPath;
    QDir directory;
    QString scanName;
    QFile *dataFile = nullptr; // the file recorder's open data file
    int framesWritten = 0;
    int bands = 0;
    int width = 0;
    int height = 0;
    int sampleType = 1;
    int layout = 0;
    QString comment;
    QString whiteComment;
    QString darkComment;
    QString description;
    bool stopRequested = false; // a full memory recorder asks the loop to end the recording
    int lastError = 0;
    QString lastMessage;
    // The overwrite question; null keeps every existing scan.
    VexaAcqPrompts *prompts = nullptr; // not owned

protected:
    // "%1: %2" of code and text as the last error; returns code.
    int fail(int code, const QString &text);
    // The same with the system's reason for a failed file operation after the text, in parentheses.
    int fail(int code, const QString &text, const QString &reason);
    // The name comes from the editor or from a master machine and decides which files are written and removed:
    // it may name a sub-directory, never a place outside the data directory.
    static bool nameInsideDirectory(const QString &name);
};
