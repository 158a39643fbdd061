#pragma once
// A MAT level-5 file written by matio (uncompressed) that, like every file the system writes, reaches its target
// name only when complete: matio writes into the unnamed temporary file of a save file, which commit() then puts
// in place. A failed or abandoned file leaves nothing at the target. matio's own header text is kept.

#include "platform/VexaSaveFile.h"

#include <QString>

#include <cstddef>

struct _mat_t;

class VexaMatioFile {
public:
    explicit VexaMatioFile(const QString &path);
    ~VexaMatioFile();
    VexaMatioFile(const VexaMatioFile &) = delete;
    VexaMatioFile &operator=(const VexaMatioFile &) = delete;

    // Creates the temporary file and matio's header. False with errorString() set.
    bool create();
    // One numeric variable of a MAT class (6 to 15) with its element data type, rank dimensions (first fastest)
    // and the data in that order, written uncompressed. False with errorString() set; later writes are refused.
    bool write(const char *name, int classCode, int dataType, int rank, const size_t *dims, const void *data);
    // Closes matio's stream and moves the file to its target. False with errorString() set (nothing is left at
    // the target then).
    bool commit();
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &text);

    QString m_path;
    VexaSaveFile m_file;
    _mat_t *m_mat = nullptr;
    bool m_failed = false;
    QString m_error;
};
