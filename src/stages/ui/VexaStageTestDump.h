#pragma once
// The dump of a stage acceptance-test run, "recording.dat" in its test folder: what the run was (test number,
// set-up texts, camera, parameters) and what it measured, so that a recorded run can be processed again.

#include <QImage>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

class QIODevice;

struct VexaStageTestDump {
    static constexpr qint32 magic = qint32(0x8B6B09CBu);
    // The versions read: 2 adds the steps that did not fail, 3 the camera and parameters, 4 the named values.
    static constexpr quint16 firstVersion = 1, lastVersion = 4;

    struct ImageRecord {
        qint32 numbers[4] = {0, 0, 0, 0};
        double value = 0;
        QImage image;
    };

    quint16 version = 0;
    qint32 testNumber = 0;
    QString stageSerialNumber, cameraType, cameraSerialNumber, fourthText;
    qint32 cameraTypeId = -1;
    QMap<QString, double> parameters;
    QMap<QString, QVariant> values;
    ImageRecord images[2];
    double levels[2] = {0, 0};
    qint32 levelCount = 0;
    QImage levelImages[2];
    // Per step number: the results of the three kinds the steps report.
    QMap<qint32, QString> results[3];
    QVector<qint32> passedSteps;
};

// Reads a dump from device (a data stream of version 18). 0, or -1 with *error: "Invalid header magic",
// "Invalid header version", or "Truncated dump file" for a stream that ends early or holds counts, sizes or
// value types it cannot.
int readStageTestDump(QIODevice &device, VexaStageTestDump &dump, QString *error);
