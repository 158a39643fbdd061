#pragma once
// The benchmark's result store as it is written to and read from result files, and the tab-separated texts the
// panel copies; the classifiers of the model records stay with the panel and are never stored.

#include <QString>
#include <QVector>

#include <cstdint>

class QIODevice;

struct BenchmarkSeriesData {
    QString name;
    QVector<int32_t> bandCounts;
    QVector<double> frameTimes; // ms, NaN for a failed step
    QVector<int32_t> droppedFrames;
};

struct BenchmarkModelRecord {
    int32_t roiStart = 0;
    int32_t rawBandCount = 0;
    double rawStart = 0, rawStop = 0;
    int32_t modelBandCount = 0;
    double resamplingStart = 0, resamplingStop = 0;
    float error = -1.0f;
};

class VexaBenchmarkResults {
public:
    VexaBenchmarkResults();

    enum Series { Raw, Resampled, Model };
    static constexpr int32_t fileMagic = 0x0BB1BB41;
    static constexpr int16_t fileVersion = 4;

    // Writes the newest version; false when the device fails.
    bool write(QIODevice *device) const;
    // Reads versions 1 to 4; 0, or -1 (magic) or -2 (version) with the store unchanged, or -3 for a version 1 file
    // with an x value that truncates to no int32: NaN, infinite or beyond the range (the store then partly read;
    // damageText() says which). A short body leaves
    // the missing fields empty; damaged records empty the record list.
    int read(QIODevice *device);
    // Why the last read returned -3.
    QString damageText() const { return m_damage; }
    // Writes the file atomically (a reader never sees half a sweep); false with *error set.
    bool save(const QString &path, QString *error) const;

    QString headerText(double resampleStart, double resampleStop, double resampleStep) const;
    QString dataText() const;
    void clearResults();

    QString title, subtitle;
    int32_t tolerated = 0;
    bool supportsRoi = false, supportsResampling = false, modelUsesResampled = false;
    double exposure = 0;
    QVector<double> xValues;
    BenchmarkSeriesData series[3];
    QVector<BenchmarkModelRecord> models;
    QVector<double> errors;

private:
    QString m_damage;
};
