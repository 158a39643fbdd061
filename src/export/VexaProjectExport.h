#pragma once
// The exports a project performs for the window's export actions: the current cube and the visualisation
// images as MAT files, one image's decision, label and regression output as files named after the image, and
// the labelled and regression data sets as the outside toolbox's data-set objects. It works on a project it does
// not own and announces per-image exports through the project's displayMessage, as the project's own
// operations do. Failures keep their reason in lastErrorMessage for the window to show.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class QImage;
class VexaDataSet;
class VexaImage;
class VexaProject;
class VexaSpectralCube;

class VexaProjectExport {
public:
    explicit VexaProjectExport(VexaProject *project);

    // The project's current cube as "cube" (dimensions by interleave, so that memory order is kept) and, with a
    // current image, its wavelengths as "wavelengths". 0, or -1 without a current cube or when the file cannot
    // be written.
    int exportCubeMat(const QString &path);
    // The last computed float image of every visualisation algorithm of the project, in list order, as the
    // planes of "cube" (width x lines x algorithms), and with addLabels the image's labels as "lab". The caller
    // computes every algorithm for this image first; an algorithm without a result of the image's size refuses
    // the export. 0 or -1.
    int exportVisualisationMat(VexaImage *image, const QString &path, bool addLabels);

    // Writes decisions (the image's 8-bit indexed decision picture, turned by the image's rotation when that is
    // positive) as "<dir>/<stored name><postfix>.png" with the class text entries of the project's classifier.
    // k and n are the image's place in the batch, for the announcement. True when the file was written.
    bool exportDecisionImage(const QString &dir, const QString &postfix, int index, int k, int n,
                             const QImage &decisions);
    // The image's labels with the project's classes, as above (never turned).
    bool exportLabelImage(const QString &dir, const QString &postfix, int index, int k, int n);
    // The project's regression output as "regvalue" and, when mask is not empty (width x lines bytes), "mask".
    // False when index is not the image whose output the project holds, or the file cannot be written.
    bool exportRegressionImage(const QString &dir, const QString &postfix, int index, int k, int n,
                               const QByteArray &mask);

    // The labelled training set (built by the caller with the project's training-set builder, null when there
    // were no samples; deleted here in every case) as the toolbox object "data". 0, or -1 without samples or
    // when the file is not written completely.
    int exportClassData(const QString &path, std::unique_ptr<VexaDataSet> set);
    // The project's regression data set with its targets and object names as "data". 0 or -1.
    int exportRegData(const QString &path);

    // "<dir>/<last path component of the stored name><postfix><suffix>"; empty when that file name is not a
    // plain name of dir.
    static QString outputPath(const QString &dir, const VexaImage *image, const QString &postfix,
                              const QString &suffix);
    // The image's labels as an 8-bit picture coloured with the class colours, then grey levels up to 256 entries.
    static QImage labelPicture(const VexaProject &project, VexaImage *image);
    // The mask of the regression export: width x lines bytes, 1 where the regression picture (shown turned by
    // rotation degrees) is not 0. The picture is turned back first so that the mask lines up with the output.
    static QByteArray regressionMask(const QImage &regressionPicture, int rotation, int width, int lines);

    QString lastErrorMessage() const { return m_lastErrorMessage; }

private:
    bool fail(const QString &text);
    int failCode(const QString &text);
    void announce(const QString &path, int k, int n);
    bool writeIndexedPng(const QString &path, QImage picture, const QStringList &classNames);

    VexaProject *m_project;
    QString m_lastErrorMessage;
    std::vector<float> m_planes; // kept between the images of a batch: fresh memory is slow to touch
};

// The bands indices[0 .. count-1] of cube as float planes of "cube" (width x lines x count), the band indices as
// "bands" (count x 1, int32) and with addLabels the image's labels as "lab". 0, or -1 without a cube, for a band
// outside the cube or when the file cannot be written; error (when given) gets the reason. A batch passes the
// same work buffer for every image, so that the planes are not built in fresh memory each time.
int exportCubeBandsMat(VexaImage *image, const VexaSpectralCube *cube, const QString &path, int count,
                       const int *indices, bool addLabels, QString *error = nullptr,
                       std::vector<float> *work = nullptr);
