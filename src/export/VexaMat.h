#pragma once
// The system's own writer of level-5 MAT files (little-endian, uncompressed). It exists for what matio cannot
// write: object elements with a class name and nested objects, which the outside toolbox needs to load a
// labelled data set as its own `zorvel` object (with `quenta` label lists and `pavrin` property lists inside).
// Every other MAT output goes through matio.
//
// The file is assembled in one byte buffer and written in one step. Elements are built in place: a matrix
// element's tag is written with a placeholder length that is patched once its body is complete, so nested
// objects never copy their (possibly large) data matrices. Padding aligns every element to 8 bytes, counted from
// the start of the buffer, which is where the file starts.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class VexaMat : public QObject {
    Q_OBJECT
public:
    // Element data types, with the names the published format gives them.
    enum DataType : int {
        miINT8 = 1,
        miUINT8 = 2,
        miINT16 = 3,
        miUINT16 = 4,
        miINT32 = 5,
        miUINT32 = 6,
        miSINGLE = 7,
        miDOUBLE = 9,
        miINT64 = 12,
        miUINT64 = 13,
        miMATRIX = 14
    };
    // Array classes.
    enum ClassCode : int {
        ClassCell = 1,
        ClassStruct = 2,
        ClassObject = 3,
        ClassChar = 4,
        ClassDouble = 6,
        ClassSingle = 7,
        ClassInt8 = 8,
        ClassUInt8 = 9,
        ClassInt16 = 10,
        ClassUInt16 = 11,
        ClassInt32 = 12,
        ClassUInt32 = 13,
        ClassInt64 = 14,
        ClassUInt64 = 15
    };

    explicit VexaMat(QObject *parent = nullptr);

    // The file as built so far.
    const QByteArray &buffer() const { return m_buffer; }

    // Appends the 128-byte file header; call first.
    void writeHeader();
    // The header for a given descriptive text: the text in Latin-1, cut or blank-padded to 116 bytes, 8 zero
    // bytes, version 0x0100 and the endian indicator "IM".
    static QByteArray headerBytes(const QString &text);

    // Appends one `zorvel` object variable holding a classification set: n samples of b values (sample after
    // sample), one class index per sample into classNames, samplesPerClass one count per class name. Returns 0,
    // or -1 with the buffer unchanged when the set does not fit the format's 32-bit element sizes.
    int writeClassificationSet(const QString &name, const QStringList &classNames, const int *samplesPerClass, int n,
                               int b, const unsigned char *labels, const float *samples);
    // Appends one `zorvel` object variable holding a regression set: n samples of b values, t targets per sample
    // (sample after sample), one object index per sample into objectNames. Returns 0 or -1 as above.
    int writeRegressionSet(const QString &name, const QStringList &objectNames, int n, int b, int t,
                           const qint32 *objectIndices, const float *samples, const float *targets);

    // Writes the whole buffer through a temporary file that replaces path only when complete. 0, or -1 when the
    // file cannot be created or written (the buffer is kept, so another path may be tried).
    int save(const QString &path);
    QString lastErrorMessage() const { return m_lastErrorMessage; }

    // ---- element builders, appending to out (which must end on an 8-byte boundary)
    // The data type of a numeric class (6 to 15); 0 for any other class.
    static int dataTypeForClass(int classCode);
    static void appendInt32(QByteArray &out, qint32 value);
    static void arrayFlagsElement(QByteArray &out, int classCode);
    static void dimensionsElement(QByteArray &out, qint32 rows, qint32 columns);
    static void nameElement(QByteArray &out, const QString &text);
    static void dataElement(QByteArray &out, int dataType, const void *bytes, qint64 byteCount);
    // A numeric matrix of a class 6 to 15; data in column-major order for rows x columns.
    static void numericElement(QByteArray &out, int classCode, const QString &name, qint32 rows, qint32 columns,
                               const void *data, qint64 byteCount);
    // As numericElement, but a 0 x 0 matrix gets an empty miUINT8 subelement in place of its data.
    static void numericElementOrEmpty(QByteArray &out, int classCode, const QString &name, qint32 rows, qint32 columns,
                                      const void *data, qint64 byteCount);
    static void charElement(QByteArray &out, const QString &name, const QString &text);
    // k texts as a k x (longest) char matrix, blank-padded, column-major; an empty list gives 0 x 0.
    static void charMatrixElement(QByteArray &out, const QString &name, const QStringList &texts);
    static void cellOfTextsElement(QByteArray &out, const QString &name, const QStringList &texts);
    // Open a struct or object element: its tag (length patched by finishElement), flags, dimensions, name, class
    // name (objects) and field names (each cut to 31 characters). The caller appends one complete matrix element
    // per field, in field order, then calls finishElement with the returned position.
    static int structHeader(QByteArray &out, const QString &name, qint32 rows, qint32 columns,
                            const QStringList &fieldNames);
    static int objectHeader(QByteArray &out, const QString &name, qint32 rows, qint32 columns,
                            const QStringList &fieldNames, const QString &className);
    // Opens a cell element of rows x columns; the caller appends one complete matrix element per cell, in
    // column-major order, then calls finishElement.
    static int cellHeader(QByteArray &out, const QString &name, qint32 rows, qint32 columns);
    static void finishElement(QByteArray &out, int start);

    // One `quenta` label list: names with a count each, entryCount entries with a 0-based index into names.
    static void writeLabelList(QByteArray &out, const QString &name, const QStringList &names, const qint32 *counts,
                               int entryCount, const qint32 *labelIndices);
    // One `pavrin` property list of names; markers may be empty (the fixed marker table is used then).
    static void writePropertyList(QByteArray &out, const QString &name, const QStringList &names,
                                  const QStringList &markers);

private:
    // The element positions of an open data-set object, its data struct and its prop struct.
    struct DataSetFrame {
        int object = 0, data = 0, prop = 0;
    };
    // Opens the `zorvel` object down to its prop struct, whose fields the caller writes up to the band labels.
    static DataSetFrame beginDataSet(QByteArray &out, const QString &name, const QStringList &sampleProperties,
                                     const QStringList &propFields);
    // Writes the band labels and the fixed fields after them, the set's name, and closes the elements.
    static void endDataSet(QByteArray &out, const DataSetFrame &frame, const QString &setName, int b);
    // False, with the message set, when a set of these sizes cannot be held in one MAT file; else reserves room.
    bool fits(qint64 n, qint64 b, qint64 t, const QStringList &names);
    static int beginMatrix(QByteArray &out);
    static void pad(QByteArray &out);
    static void fieldNames(QByteArray &out, const QStringList &names);
    // The `quenta` list of b band names "Band 0" .. with count 1 each and entry i labelled i.
    static void bandLabelList(QByteArray &out, int b);
    // The b x n double matrix "d" of the samples, converted straight into the buffer.
    static void sampleMatrix(QByteArray &out, int n, int b, const float *samples);
    // Bytes a data set of n samples, b bands, t targets and the given name lists can take, generously.
    static qint64 estimateSize(qint64 n, qint64 b, qint64 t, const QStringList &names);

    QByteArray m_buffer;
    QString m_lastErrorMessage;
};
