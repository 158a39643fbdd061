#pragma once

#include <QFile>
#include <QString>

class QDateTime;

// The choices of the scan-and-record test's options dialog.
struct VexaScanRecordSettings {
    QString name = QStringLiteral("objects");
    int runs = 100;
    bool randomPosition = true;
    bool randomSpeed = false;
    int updateFrequency = 10;
    bool saveStage = true;
    bool saveScans = false;
};

// One object the camera reported during a run, kept until the run ended when the stage speed varies.
struct VexaScanRecordObject {
    int id = 0;
    int classIndex = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int frame = 0;
};

// The scan-and-record test's files in the project's data folder: "<name>.txt" with the camera, stage and test
// settings and one row per object, and per run "<name>_stage_<run>.txt" with the stage's position and speed at
// every frame. Every row is flushed at once, so that a test stopped halfway leaves what it measured. A file the
// disk refuses is closed at its first failed row and its reason kept, so that the test can say what was lost
// instead of pointing at a file that holds less than it measured.
class VexaScanRecordLog {
public:
    VexaScanRecordLog(const QString &folder, const QString &name);

    QString resultsPath() const { return m_results.fileName(); }
    QString stagePath(int run) const;

    // Replaces an earlier results file; false when it cannot be written (the rows are then lost).
    bool open();
    void writeHeader(const QDateTime &when, double exposure, double frameRate, int speed, int scanStart, int scanEnd,
                     const VexaScanRecordSettings &settings);
    // run is 1-based.
    void writeObject(int run, const VexaScanRecordObject &object);
    void writeObject(int run, const VexaScanRecordObject &object, int speed, double position);
    bool openStage(int run);
    bool stageOpen() const { return m_stage.isOpen(); }
    void writeStage(int frame, int position, int speed);
    void closeStage();
    void close();
    // "Cannot write '<file>': <reason>" of the first failure of the results file, or of any stage file; empty
    // while every row went to disk.
    QString resultsFailure() const { return m_resultsFailure; }
    QString stageFailure() const { return m_stageFailure; }

    // Where the stage was when the camera took frame of a sweep of frameCount frames from start to end: the
    // stage is taken to move evenly over the recording.
    static double positionAtFrame(int frame, int frameCount, int start, int end);

private:
    void write(QFile &file, const QString &text);
    void fail(QFile &file);
    // The eight columns every object row begins with.
    static QString objectRow(int run, const VexaScanRecordObject &object);

    QString m_folder;
    QString m_name;
    QFile m_results;
    QFile m_stage;
    QString m_resultsFailure;
    QString m_stageFailure;
};
