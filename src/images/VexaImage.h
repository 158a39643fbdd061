#pragma once
// One spectral image of a project: the description of a cube stored in a camera maker's files in the project's
// data directory (name, geometry, wavelengths, display hints, backend) together with what the user adds to it
// in the program (display rotation, crop, class labels, separation lines, object labels, point annotations).
// Each file format is a subclass that reads its header, names its main file and loads its cube; everything else
// is common and lives here. Labels, annotations and crops are in unrotated image coordinates.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <functional>

class QDataStream;
class VexaPointAnnotation;
class VexaSpectralCube;

class VexaImage : public QObject {
    Q_OBJECT
public:
    VexaImage();
    explicit VexaImage(const QString &name, QObject *parent = nullptr);
    ~VexaImage() override;

    // ---- format operations
    // Reads the header or side files in dataDir; 0, or non-zero after a message through displayMessage.
    virtual int loadMetaData(const QString &dataDir);
    // The camera's own preview picture, or a null image.
    virtual QImage loadPreviewImage(const QString &dataDir);
    // The label picture for editing (an all-zero picture of width x height when there are no labels).
    virtual QImage takeLabelImage();
    // Stores the edited label picture back; a picture that is not 8-bit indexed removes the labels.
    virtual void setLabelImage(const QImage &labels);
    // Absolute path of the image's main file or folder in dataDir; empty for an image of no format.
    virtual QString dataFileName(const QString &dataDir) const;
    // A new cube owned by the caller, cut to the crop rectangle; null after a message on failure.
    virtual VexaSpectralCube *loadCube(const QString &dataDir);
    virtual void crop(int x, int y, int w, int h);
    virtual void uncrop();

    // ---- per-image record of the project file
    // Writes the newest record (marker 0xAABBCC08); formats with fields of their own append them.
    virtual QDataStream &save(QDataStream &s) const;
    // Reads a record of version 1 to 8 into this freshly created image. 0, or -1 for an unknown marker or a
    // damaged record (a count beyond the bytes left, a negative size or one beyond vexaGeometryFits, a short
    // stream).
    virtual int load(QDataStream &s);

    // ---- identity and geometry
    // baseName, with "_cropped_c%1_r%2_w%3_h%4" while cropped.
    QString name() const;
    // -1 for an empty name (nothing changes), else 0.
    int setName(const QString &name);
    QRect cropRect() const;
    // True when the image is cropped and the cube still has the uncropped size.
    bool isCroppedFrom(const VexaSpectralCube *cube) const;
    // Nearest band to a wavelength (lower index on ties), or -1 with the error set when there are no
    // wavelengths or the wavelength lies outside the first and last.
    int bandIndexOfWavelength(double wavelength);
    void rotate(bool clockwise);

    // ---- point annotations
    VexaPointAnnotation *addPointAnnotation(const QString &name, int x, int y);
    VexaPointAnnotation *pointAnnotation(int index) const;
    int pointAnnotationCount() const;
    void clearPointAnnotations();
    // 0 when at least one annotation of that name was removed, -1 when none has it.
    int removePointAnnotation(const QString &name);
    void setPointAnnotationPosition(int index, int viewX, int viewY);
    void cropPointAnnotations(int x, int y, int w, int h);

    // ---- object labels (six int32 per label: number, x, y, w, h, class)
    void objLabRect(int i, int *x, int *y, int *w, int *h) const;
    int objLabClass(int i) const;
    QString objLabName(int i) const;
    QString objLabNote(int i) const;
    bool hasObjLabName(int i) const;
    int objLabIndex(const QString &name) const;
    // Copies count x 6 records and takes ownership of names and notes.
    void setObjLab(int count, const qint32 *records, QStringList *names, QStringList *notes);
    // As setObjLab with the rectangles given in the rotated view.
    void setObjLabFromView(int count, const qint32 *records, QStringList *names, QStringList *notes);
    void clearObjectLabels();
    void remapObjLabClasses(int removedClass, int targetClass);

    // ---- separation picture
    QImage separationImage();
    QImage rotatedSeparationImage();
    void setSeparationImage(const QImage &image);

    // The run-length label picture cropped to a rectangle of the image at its current size.
    QByteArray cropLabelRuns(const QByteArray &runs, int x, int y, int w, int h);

    int lastErrorCode() const { return m_lastErrorCode; }
    QString lastErrorMessage() const { return m_lastErrorMessage; }
    void setLastError(int code, const QString &message);

    // ---- fields
    int rotation = 0;
    bool cropped = false;
    int cropX = 0;
    int cropY = 0;
    int cropWidth = 0;
    int cropHeight = 0;
    int fullWidth = 0;
    int fullHeight = 0;
    int backendDevice = 0x10000;
    int formatId = 0;
    float previewScale = 1.0f;
    int previewWidth = 0;
    int previewHeight = 0;
    int width = 0;
    int height = 0;
    int bandCount = 0;
    QByteArray labelRuns;
    QVector<double> *wavelengths = nullptr; // owned
    float maxValue = -1.0f;
    int defaultRed = -1;
    int defaultGreen = -1;
    int defaultBlue = -1;
    int labelledPixelCount = 0;
    QList<VexaPointAnnotation *> *pointAnnotations = nullptr; // owned with its annotations
    int annotationRevision = 0;
    int objLabCount = 0;
    QVector<qint32> *objLabRecords = nullptr; // owned
    QStringList *objLabNames = nullptr;       // owned
    QStringList *objLabNotes = nullptr;       // owned
    int separationPixelCount = 0;
    QByteArray separationRuns;
    int cubeSizeBytes = -1;
    int compressedSizeBytes = -1;
    bool labelsTakenOut = false;
    QString baseName;

    // Replaces the wavelength list (taking ownership), releasing the old one.
    void setWavelengths(QVector<double> *list);

signals:
    void displayMessage(QString str);
    void progressChanged(QString text, int i);

protected:
    // The lists of the record and of the formats' own fields: a uint32 count, then that many doubles; an absent
    // list is written as an empty one.
    static void writeDoubleVector(QDataStream &s, const QVector<double> *values);

    // Path of baseName + suffix inside dataDir.
    QString pathInDataDir(const QString &dataDir, const QString &suffix) const;
    // Cuts a cube of the whole scan to the crop rectangle; false (after a message) when the rectangle does not lie
    // inside the cube.
    bool cropToImage(VexaSpectralCube *cube);
    // Shows why a cube cannot be loaded (red, under the image's name) and gives the loaders' null result.
    std::nullptr_t refuseLoad(const QString &why);

    int m_lastErrorCode = 0;
    QString m_lastErrorMessage;

private:
    // Raises annotationRevision after a change to the point annotations.
    void annotationsChanged();
    void replaceObjLab(int count, const qint32 *records, QStringList *names, QStringList *notes);
    // Keeps the object labels for which update returns true, in order, with their names and notes; update may
    // change the record it is given (x, y, width, height, class and the rest of the record's fields).
    void keepObjLabels(const std::function<bool(qint32 *record)> &update);
    void updatePreviewSize();
};
