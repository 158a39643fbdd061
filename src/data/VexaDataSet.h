#pragma once
// Labelled samples in host memory: one row of band values per sample with, per sample, a class (classification
// set) or regression targets (regression set), and optionally the object each sample belongs to. The project
// keeps one classification set per image and builds training, test and regression sets from them; the record
// written by save() is how all of them are kept in the project file.

#include <QObject>
#include <QStringList>
#include <QVector>

class QDataStream;

class VexaDataSet : public QObject {
    Q_OBJECT
public:
    explicit VexaDataSet(QObject *parent = nullptr);
    // Allocates data (and labels, or targets and object labels) for the given sizes; the values start at 0.
    VexaDataSet(bool classification, int sampleCount, int bandCount, int targetCount, QObject *parent = nullptr);
    ~VexaDataSet() override;

    // Writes the newest record (int32 -1, then "VexaDataSet:2" and its fields).
    void save(QDataStream &s) const;
    // Reads a record of version 0, 1 or 2. Returns 0, or -1 for an unexpected tag or for damaged sizes and
    // vectors (the stream is then failed); fields read before the failure stay in the set.
    int load(QDataStream &s);

    // Moves the samples of class from into class to (appended when the set lacks it), or drops them when to is a
    // null text; the classes after from move down by one. 0, -1 (from is not a class of the set) or -2 (equal).
    int mergeClass(const QString &from, const QString &to);

    // Replacement of the owned arrays: the old array is released, the set takes ownership of the new one.
    void setData(float *values);
    void setSamplesPerClass(int *counts);
    void setLabels(unsigned char *values);
    void setTargets(float *values);
    void setObjectLabels(int *values);

    // Fields; the arrays are owned by the set. Invariants: data holds sampleCount x bandCount values, labels and
    // objectLabels sampleCount entries, targets sampleCount x targetCount values, samplesPerClass classes entries.
    bool classification = true;
    float *data = nullptr;
    int sampleCount = 0;
    int bandCount = 0;
    int *samplesPerClass = nullptr;
    int classes = 0;
    QStringList classNames;
    QVector<bool> classForeground; // copied from the project when the set is built; not stored
    unsigned char *labels = nullptr;
    int targetCount = 0;
    float *targets = nullptr;
    QStringList targetNames;
    int *objectLabels = nullptr;
    QStringList objectNames;

private:
    int loadVersion0(QDataStream &s, int firstValue);
    int loadTagged(QDataStream &s, int version);
};
