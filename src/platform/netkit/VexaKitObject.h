#pragma once

#include <QMutex>
#include <QString>

// What every client of the networking kit shares: the report of its latest failure, kept as a small XML text
// (<error> for what the library said, <statusMessage> and <path> for a refused remote path) that the panels turn
// into the details of their error lines. Clients are used from the graphical thread and from task threads, so
// the report is guarded.
class VexaKitObject {
public:
    VexaKitObject() = default;
    VexaKitObject(const VexaKitObject &) = delete;
    VexaKitObject &operator=(const VexaKitObject &) = delete;
    virtual ~VexaKitObject();

    // <kitError><method>..</method><error>..</error><statusMessage>..</statusMessage><path>..</path></kitError>,
    // with only the parts that apply; empty before the first failure.
    QString lastErrorXml() const;
    // The same report as one line of plain text.
    QString lastErrorText() const;

protected:
    void clearLastError();
    void setLastError(const QString &method, const QString &error, const QString &statusMessage = QString(),
                      const QString &path = QString());

private:
    mutable QMutex m_errorMutex;
    QString m_method;
    QString m_error;
    QString m_statusMessage;
    QString m_path;
};
