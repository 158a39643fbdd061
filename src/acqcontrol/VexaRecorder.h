#pragma once
// The scan recorder a camera hands every frame to while it records. The loop needs only these two questions of
// it; the file and memory recorders add opening, finishing and saving.

#include <QObject>
#include <QString>

class VexaRecorder : public QObject {
    Q_OBJECT
public:
    explicit VexaRecorder(QObject *parent = nullptr) : QObject(parent) {}
    ~VexaRecorder() override = default;

    // Writes one raw frame of the camera's geometry; 0, or an error code with lastMessage set.
    virtual int writeFrame(const void *frame) = 0;
    // True once a recorder that keeps the scan in memory has filled what it reserved.
    virtual bool outOfMemory() const { return false; }

    QString lastMessage;
};
