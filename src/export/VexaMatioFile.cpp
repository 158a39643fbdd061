#include "export/VexaMatioFile.h"

#include <QByteArray>

#include <matio.h>

#include <cerrno>
#include <cstring>

namespace {

// matio reports a failed write by its return code alone; the system's reason is what its last call left in errno.
QString withSystemReason(const QString &text, int error)
{
    return error != 0 ? QStringLiteral("%1: %2").arg(text, QString::fromLocal8Bit(std::strerror(error))) : text;
}

} // namespace

VexaMatioFile::VexaMatioFile(const QString &path) : m_path(path), m_file(path) {}

VexaMatioFile::~VexaMatioFile()
{
    // An uncommitted file is dropped by the save file; matio's stream only needs closing.
    if (m_mat)
        Mat_Close(m_mat);
}

bool VexaMatioFile::fail(const QString &text)
{
    m_failed = true;
    m_error = text;
    return false;
}

bool VexaMatioFile::create()
{
    if (!m_file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot open file '%1' for writing: %2").arg(m_path, m_file.errorString()));
    // matio opens files by name only; the temporary file's descriptor is reachable by name through /proc, so
    // matio fills the very file that commit() renames.
    const QByteArray name = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_file.handle());
    m_mat = Mat_CreateVer(name.constData(), nullptr, MAT_FT_MAT5);
    if (!m_mat)
        return fail(QStringLiteral("Cannot create MAT file '%1'").arg(m_path));
    return true;
}

bool VexaMatioFile::write(const char *name, int classCode, int dataType, int rank, const size_t *dims, const void *data)
{
    if (m_failed || !m_mat)
        return false;
    size_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < rank && i < 8; ++i)
        d[i] = dims[i];
    // matio does not write through the pointer; MAT_F_DONT_COPY_DATA keeps a cube from being copied first.
    matvar_t *var = Mat_VarCreate(name, matio_classes(classCode), matio_types(dataType), rank, d,
                                  const_cast<void *>(data), MAT_F_DONT_COPY_DATA);
    if (!var)
        return fail(QStringLiteral("Cannot create MAT variable '%1'").arg(QString::fromLatin1(name)));
    errno = 0;
    const int rc = Mat_VarWrite(m_mat, var, MAT_COMPRESSION_NONE);
    const int error = errno;
    Mat_VarFree(var);
    if (rc != 0)
        return fail(withSystemReason(
            QStringLiteral("Cannot write MAT variable '%1' to '%2'").arg(QString::fromLatin1(name), m_path), error));
    return true;
}

bool VexaMatioFile::commit()
{
    if (!m_mat && !m_failed)
        return fail(QStringLiteral("MAT file '%1' was not created").arg(m_path));
    if (m_mat) {
        errno = 0;
        const int rc = Mat_Close(m_mat);
        const int error = errno;
        m_mat = nullptr;
        if (rc != 0 && !m_failed)
            fail(withSystemReason(QStringLiteral("Cannot write MAT file '%1'").arg(m_path), error));
    }
    if (m_failed) {
        m_file.cancelWriting();
        return false;
    }
    if (!m_file.commit())
        return fail(QStringLiteral("Cannot write file '%1': %2").arg(m_path, m_file.errorString()));
    return true;
}
