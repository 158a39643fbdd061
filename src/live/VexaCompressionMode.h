#pragma once

#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

class QListWidget;
class VexaLiveActions;
class VexaScanInMemory;
class VexaWorkbench;

// Compression mode: the selected project scans one by one as the scan in memory, each masked and saved compressed
// into a chosen directory with the record action, until none is left or the user leaves the mode.
class VexaCompressionMode : public QObject {
    Q_OBJECT

public:
    VexaCompressionMode(VexaLiveActions &live, VexaScanInMemory &scan, QObject *parent = nullptr);

    // The item data role that marks a scan compressed in this pass.
    static constexpr int CompressedRole = Qt::UserRole + 12;

    QString compressionDirectory;
    // Rows of the image list still to be compressed, in selection order.
    QList<QPersistentModelIndex> pendingCompressionRows;
    int lastErrorCode = 0;
    QString lastErrorMessage;

    void enter();
    // The record action in compression mode: saves the current scan and moves on to the next pending one.
    void saveAndNext();
    // Saves the scan in memory compressed as the current image's name under compressionDirectory.
    bool saveScanInMemory();
    void exit();

private:
    VexaWorkbench &bench() const;
    QListWidget *list() const;
    bool fail(int code, const QString &message);
    // The current row's image becomes the scan in memory (the window's image change in this mode).
    void showCurrent();

    VexaLiveActions &m_live;
    VexaScanInMemory &m_scan;
};
