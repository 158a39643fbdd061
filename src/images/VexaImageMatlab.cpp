#include "images/VexaImageMatlab.h"

#include "data/VexaTaggedStream.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaMatSizes.h"
#include "images/VexaMatVariables.h"
#include "images/VexaSpectralCube.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <matio.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace {

struct MatCloser {
    void operator()(mat_t *m) const { Mat_Close(m); }
};
struct VarFreer {
    void operator()(matvar_t *v) const { vexaMatVarFree(v); }
};
using MatFile = std::unique_ptr<mat_t, MatCloser>;
using MatVar = std::unique_ptr<matvar_t, VarFreer>;

// A file stating sizes it cannot hold is not opened: matio would allocate for them while it looks for a variable.
MatFile openMat(const QString &path)
{
    if (!vexaMatSizesFit(path))
        return MatFile();
    return MatFile(Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY));
}

// The element type of a variable as matio's data type code. matio reads the stored elements into the type of
// the variable's class (MATLAB may store a double array as bytes on disk), so the class decides.
int elementTypeCode(const matvar_t *v)
{
    switch (v->class_type) {
    case MAT_C_INT8:
        return MAT_T_INT8;
    case MAT_C_UINT8:
        return MAT_T_UINT8;
    case MAT_C_INT16:
        return MAT_T_INT16;
    case MAT_C_UINT16:
        return MAT_T_UINT16;
    case MAT_C_INT32:
        return MAT_T_INT32;
    case MAT_C_UINT32:
        return MAT_T_UINT32;
    case MAT_C_SINGLE:
        return MAT_T_SINGLE;
    case MAT_C_DOUBLE:
        return MAT_T_DOUBLE;
    case MAT_C_INT64:
        return MAT_T_INT64;
    case MAT_C_UINT64:
        return MAT_T_UINT64;
    default:
        return int(v->data_type);
    }
}

// Without a wavelength variable the bands are numbered from 0.
QVector<double> *bandNumbers(int bands)
{
    auto *list = new QVector<double>(bands);
    for (int i = 0; i < bands; ++i)
        (*list)[i] = i;
    return list;
}

qint64 elementCount(const matvar_t *v)
{
    qint64 n = 1;
    for (int i = 0; i < v->rank; ++i) {
        if (v->dims[i] > size_t(INT_MAX))
            return -1;
        n *= qint64(v->dims[i]);
        if (n > vexaMaxCubeSamples)
            return -1;
    }
    return n;
}

// Stored elements take at least one byte each, and zlib packs at most about a thousand bytes into one, so a
// variable that claims more than that cannot come from the file; refusing it keeps matio from allocating for
// it.
bool fitsInFile(const matvar_t *v, qint64 fileSize)
{
    const qint64 n = elementCount(v);
    if (n < 0)
        return false;
    const qint64 reach = v->compression == MAT_COMPRESSION_NONE ? fileSize : fileSize * 1100;
    return n <= reach;
}

// matio reads a version 5 variable whose data element is cut short without a complaint and hands out a buffer
// whose end was never read. For the uncompressed form (the only one where the stored bytes must be all there),
// the variable's data element is located here and measured against what the dimensions need.
class Mat5Walker {
public:
    explicit Mat5Walker(const QByteArray &file) : m_file(file) {}

    // True when the file is not an uncompressed version 5 file of that variable (nothing to check here), or
    // when the variable's real-part data element holds at least neededElements and lies inside the file.
    bool dataComplete(const QByteArray &name, qint64 neededElements)
    {
        if (m_file.size() < 128)
            return true;
        const char *e = m_file.constData() + 126;
        if (e[0] == 'I' && e[1] == 'M')
            m_swap = false;
        else if (e[0] == 'M' && e[1] == 'I')
            m_swap = true;
        else
            return true; // version 4 or HDF5: matio checks those itself
        qint64 pos = 128;
        while (pos + 8 <= m_file.size()) {
            const quint32 type = word(pos), size = word(pos + 4);
            const qint64 end = pos + 8 + qint64(size);
            if (type == 14 && end <= m_file.size() && nameOf(pos + 8, end) == name)
                return realPartHolds(pos + 8, end, neededElements);
            if (type == 14 && end > m_file.size() && nameOf(pos + 8, m_file.size()) == name)
                return false;
            pos = end + ((8 - (end % 8)) % 8);
        }
        return true;
    }

private:
    quint32 word(qint64 at) const
    {
        if (at < 0 || at + 4 > m_file.size())
            return 0;
        const auto *p = reinterpret_cast<const uchar *>(m_file.constData() + at);
        return m_swap ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }

    // One sub-element at pos: its type, its data place and its size; false when it does not fit before end.
    bool sub(qint64 pos, qint64 end, quint32 *type, qint64 *data, qint64 *size, qint64 *next) const
    {
        if (pos + 8 > end)
            return false;
        const quint32 t = word(pos);
        if (t >> 16) { // the small form: size in the upper half, data in the tag's second word
            *type = t & 0xFFFF;
            *size = t >> 16;
            *data = pos + 4;
            *next = pos + 8;
        } else {
            *type = t;
            *size = word(pos + 4);
            *data = pos + 8;
            *next = pos + 8 + ((*size + 7) / 8) * 8;
        }
        return *data + *size <= end;
    }

    // Array flags, dimensions, name: the name's bytes.
    QByteArray nameOf(qint64 pos, qint64 end) const
    {
        quint32 type;
        qint64 data, size, next;
        for (int k = 0; k < 2; ++k) {
            if (!sub(pos, end, &type, &data, &size, &next))
                return QByteArray();
            pos = next;
        }
        if (!sub(pos, end, &type, &data, &size, &next))
            return QByteArray();
        return m_file.mid(int(data), int(size));
    }

    bool realPartHolds(qint64 pos, qint64 end, qint64 neededElements)
    {
        quint32 type;
        qint64 data, size, next;
        for (int k = 0; k < 3; ++k) {
            if (!sub(pos, end, &type, &data, &size, &next))
                return false;
            pos = next;
        }
        if (!sub(pos, end, &type, &data, &size, &next))
            return false;
        const int bytes = int(Mat_SizeOf(matio_types(type)));
        if (bytes <= 0 || size / bytes < neededElements)
            return false;
        m_dataAt = data;
        m_storedType = type;
        return true;
    }

public:
    // Where the checked variable's samples start in the file as they lie there (byte order and stored type), once
    // dataComplete found them; -1 otherwise.
    qint64 samplesAt(int cubeElementType) const
    {
        const bool native = m_swap == (Q_BYTE_ORDER == Q_BIG_ENDIAN); // m_swap: the file is big-endian
        return m_dataAt >= 0 && native && int(m_storedType) == cubeElementType ? m_dataAt : -1;
    }

private:
    const QByteArray &m_file;
    bool m_swap = false;
    qint64 m_dataAt = -1;
    quint32 m_storedType = 0;
};

} // namespace

VexaImageMatlab::VexaImageMatlab(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = VexaFormatMatlab;
}

QString VexaImageMatlab::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".mat"));
}

void VexaImageMatlab::setVarName(QString name, QString wavelengthsName)
{
    varName = name;
    wavelengthVarName = wavelengthsName;
}

bool VexaImageMatlab::readWavelengthVector(void *file, const QString &path)
{
    auto *mat = static_cast<mat_t *>(file);
    const QByteArray name = wavelengthVarName.toLocal8Bit();
    MatVar info(Mat_VarReadInfo(mat, name.constData()));
    if (!info) {
        setWavelengths(bandNumbers(bandCount));
        return true;
    }
    const auto refuse = [&](const QString &text) {
        emit displayMessage(text.arg(wavelengthVarName, path));
        wavelengthVarName = QString();
        return false;
    };
    const QString sizeText = QStringLiteral("Wavelength vector variable '%1' in file '%2' of unknown size (expecting a "
                                            "vector)");
    // A matrix of rank 2 is not a vector either; one of its dimensions must be 1.
    if (info->rank != 2 || (info->dims[0] != 1 && info->dims[1] != 1))
        return refuse(sizeText);
    const int type = elementTypeCode(info.get());
    if ((type != MAT_T_SINGLE && type != MAT_T_DOUBLE) || info->isComplex)
        return refuse(QStringLiteral("Wavelength vector variable '%1' in file '%2' of unknown type"));
    if (elementCount(info.get()) < bandCount)
        return refuse(QStringLiteral("Wavelength vector variable '%1' in file '%2' holds fewer values than the cube "
                                     "has bands"));
    if (!fitsInFile(info.get(), QFileInfo(path).size()))
        return refuse(sizeText);
    MatVar vec(Mat_VarRead(mat, name.constData()));
    if (!vec || !vec->data || vec->nbytes < size_t(bandCount) * (type == MAT_T_SINGLE ? 4 : 8))
        return refuse(sizeText);
    auto *list = new QVector<double>(bandCount);
    for (int i = 0; i < bandCount; ++i)
        (*list)[i] = type == MAT_T_SINGLE ? double(static_cast<const float *>(vec->data)[i])
                                          : static_cast<const double *>(vec->data)[i];
    setWavelengths(list);
    return true;
}

int VexaImageMatlab::loadMetaData(const QString &dataDir)
{
    const QString path = dataFileName(dataDir);
    if (path.isEmpty())
        return -1;
    if (varName.isNull())
        emit varNameNeededInMatlabFile(path);
    MatFile mat = openMat(path);
    if (!mat) {
        emit displayMessage(QStringLiteral("Cannot open '%1' for reading.").arg(path));
        return -1;
    }
    if (!varName.isEmpty()) {
        MatVar info(Mat_VarReadInfo(mat.get(), varName.toLocal8Bit().constData()));
        if (info && info->rank == 3) {
            const size_t d0 = info->dims[0], d1 = info->dims[1], d2 = info->dims[2];
            const auto refuse = [&](const QString &why) {
                emit displayMessage(QStringLiteral("Variable '%1' in file '%2' of %3 x %4 x %5 elements %6")
                                        .arg(varName, path)
                                        .arg(d0)
                                        .arg(d1)
                                        .arg(d2)
                                        .arg(why));
                return -1;
            };
            if (d0 > size_t(INT_MAX) || d1 > size_t(INT_MAX) || d2 > size_t(INT_MAX) ||
                !vexaGeometryFits(qint64(d0), qint64(d1), qint64(d2)))
                return refuse(QStringLiteral("is larger than a cube can be"));
            // The window sizes the label plane from the header, so a cube of no samples, or one the file cannot
            // hold, is refused here and not only when the cube is loaded.
            if (d0 == 0 || d1 == 0 || d2 == 0)
                return refuse(QStringLiteral("holds no samples"));
            if (!fitsInFile(info.get(), QFileInfo(path).size()))
                return refuse(QStringLiteral("is larger than the file can hold"));
            emit varNameValidated(varName);
            width = previewWidth = int(d0);
            height = previewHeight = int(d1);
            bandCount = int(d2);
            if (!wavelengthVarName.isNull())
                return readWavelengthVector(mat.get(), path) ? 0 : -1;
            setWavelengths(bandNumbers(bandCount));
            return 0;
        }
        if (info)
            emit displayMessage(
                QStringLiteral("Variable '%1' in file '%2' does not have 3 dimensions.").arg(varName, path));
    }
    varName = QString();
    emit varNameValidated(varName);
    return -1;
}

VexaSpectralCube *VexaImageMatlab::loadCube(const QString &dataDir)
{
    const QString path = dataFileName(dataDir);
    if (path.isEmpty())
        return nullptr;
    MatFile mat = openMat(path);
    if (!mat) {
        emit displayMessage(QStringLiteral("Cannot open file '%1'").arg(path));
        return nullptr;
    }
    const QByteArray name = varName.toLocal8Bit();
    const QString readError = QStringLiteral("Cannot read variable '%1' from file '%2'").arg(varName, path);
    const int w = cropped ? fullWidth : width;
    const int h = cropped ? fullHeight : height;
    // The copy below is sized from the image; a variable that no longer has that size (the file was replaced
    // since the header was read) would be read past its end.
    MatVar info(Mat_VarReadInfo(mat.get(), name.constData()));
    if (!info || info->rank != 3 || info->dims[0] != size_t(w) || info->dims[1] != size_t(h) ||
        info->dims[2] != size_t(bandCount) || !fitsInFile(info.get(), QFileInfo(path).size())) {
        emit displayMessage(readError);
        return nullptr;
    }
    const int type = elementTypeCode(info.get());
    int cubeType = VexaTypeNone;
    switch (type) {
    case MAT_T_UINT8:
        cubeType = VexaTypeUInt8;
        break;
    case MAT_T_UINT16:
        cubeType = VexaTypeUInt16;
        break;
    case MAT_T_SINGLE:
    case MAT_T_DOUBLE:
        cubeType = VexaTypeFloat32;
        break;
    default:
        break;
    }
    if (cubeType == VexaTypeNone || info->isComplex) {
        emit displayMessage(
            QStringLiteral("Unsupported data type %1 for variable '%2' in file '%3'").arg(type).arg(varName, path));
        return nullptr;
    }
    const bool stored = info->compression == MAT_COMPRESSION_NONE;
    const qint64 count = qint64(w) * h * bandCount;
    // Samples stored as they are kept, in this machine's byte order, are read with one call straight into the
    // cube: matio would read them piece by piece through its own file buffer.
    qint64 directAt = -1;
    QFile file(path);
    if (stored) {
        // Mapped rather than read: the walk touches the element tags only, not the samples.
        uchar *mapped = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.map(0, file.size()) : nullptr;
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped),
                                                         int(std::min<qint64>(file.size(), INT_MAX)));
        Mat5Walker walker(bytes);
        if (!mapped || !walker.dataComplete(name, count)) {
            emit displayMessage(readError);
            return nullptr;
        }
        directAt = walker.samplesAt(type);
        file.unmap(mapped);
    }
    std::unique_ptr<VexaSpectralCube> cube(new VexaSpectralCube(cubeType, VexaLayoutBSQ));
    // Every path below writes every sample or the cube is dropped, so a kept buffer of a released cube of this
    // size may be taken again: loading cube after cube of one size then faults no fresh pages.
    void *samples = VexaSpectralCube::reuseSamples(count, cubeType);
    if (!samples) {
        emit displayMessage(readError);
        return nullptr;
    }
    cube->setData(samples);
    if (type == MAT_T_DOUBLE) {
        info.reset();
        MatVar var(Mat_VarRead(mat.get(), name.constData()));
        if (!var || !var->data || var->nbytes < size_t(count) * 8) {
            emit displayMessage(readError);
            return nullptr;
        }
        const auto *src = static_cast<const double *>(var->data);
        auto *dst = static_cast<float *>(samples);
        for (qint64 i = 0; i < count; ++i)
            dst[i] = float(src[i]);
    } else if (directAt >= 0) {
        const qint64 bytes = count * vexaDataTypeSize(cubeType);
        if (!file.seek(directAt) || file.read(static_cast<char *>(samples), bytes) != bytes) {
            emit displayMessage(readError);
            return nullptr;
        }
    } else {
        // Samples of the cube's own type go straight into its buffer, without a buffer of matio's to copy.
        int start[3] = {0, 0, 0}, stride[3] = {1, 1, 1}, edge[3] = {w, h, bandCount};
        if (Mat_VarReadData(mat.get(), info.get(), samples, start, stride, edge) != 0) {
            emit displayMessage(readError);
            return nullptr;
        }
    }
    cube->width = w;
    cube->lines = h;
    cube->bands = bandCount;
    info.reset();
    mat.reset();
    if (!cropToImage(cube.get()))
        return nullptr;
    return cube.release();
}

QDataStream &VexaImageMatlab::save(QDataStream &s) const
{
    VexaImage::save(s);
    s << varName;
    return s;
}

int VexaImageMatlab::load(QDataStream &s)
{
    const int common = VexaImage::load(s);
    if (common != 0)
        return common;
    varName = vexaReadTag(s);
    return s.status() == QDataStream::Ok ? 0 : -1;
}
