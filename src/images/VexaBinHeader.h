#pragma once
// The text at the start of the binary block of a native ".vnf" file: it ends with the first "::", and the
// recorders write "MBH0:WR0:DR%1::" before the white and dark spectra that follow it.

#include <QObject>
#include <QString>
#include <QtGlobal>

class VexaBinHeader : public QObject {
    Q_OBJECT
public:
    // Finds the end token; 0 with headerLength set (the text length including "::"), -2701 for null data,
    // -2702 when there is no end token.
    int parse(const char *data, quint64 size);

    const char *data = nullptr; // not owned
    quint64 size = 0;
    int headerLength = -1;
    int lastErrorCode = 0;
    QString lastErrorMessage;
};
