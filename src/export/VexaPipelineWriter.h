#pragma once
// Writes a trained classifier as a run-time pipeline file: its band selection, affine stage, RBF stage and the
// weights of its current operating point, as the pipeline objects of the two run-time lines (the 4.3 line,
// double precision, one step per stage; the 5.4 line, double or single precision, one step for the whole
// classifier), each with and without a band-selection step. The file is encrypted with the key of the export
// target type, read from settings.

#include <QByteArray>
#include <QRgb>
#include <QString>

class QSettings;
class VexaClassifier;
class VexaStore;

class VexaPipelineWriter {
public:
    VexaPipelineWriter(const VexaClassifier &classifier, QSettings &settings);

    // Each returns 0, or -1 with lastError() set: no RBF stage or current operating point, stages that do not
    // fit each other, a store that cannot hold the classifier, a target type without a key, or a file that
    // cannot be written.
    int writePipeline43(const QString &path, int target, int B, int rows);
    int writePipeline43AllBands(const QString &path, int target, int rows);
    // precision: 4 double, 2 single (the array backend's type codes).
    int writePipeline54(const QString &path, int target, int precision, int rows);
    int writePipeline54Selected(const QString &path, int target, int precision, int rows);
    // The camera user plug-in that embeds a 4.3-line pipeline of B input bands, rows 2500: the pipeline file is
    // written next to path (its last four characters replaced by ".vpl") and stays there; its text becomes the
    // plug-in's resource. 0 or -1; a pipeline file already written is not removed when the plug-in fails.
    int writeCameraPlugin(const QString &path, int target, const QString &comment, int B);

    QString lastError() const { return error; }

    static QByteArray classText(const QString &name, unsigned rgb);

private:
    struct Stages;
    bool describe(VexaStore &store, bool line54, int blocks, int steps, int rows, int layout, int lastStep,
                  bool single);
    int write43(const QString &path, int target, int B, int rows, bool selected);
    int write54(const QString &path, int target, int precision, int rows, bool selected);
    int finish(VexaStore &store, const QString &path, int target);
    int fail(const QString &text);
    // The classifier's colour of decision index, blue where its table has none.
    QRgb classColor(int index) const;

    const VexaClassifier &classifier;
    QSettings &settings;
    QString error;
};
