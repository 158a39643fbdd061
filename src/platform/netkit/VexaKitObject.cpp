/*
 * Stores one failure report as four strings and renders it on request as XML or as a line of text.
 * The mutex covers each whole read or write, so a reader on another thread does not see parts of
 * two reports.
 */
#include "platform/netkit/VexaKitObject.h"

#include <QMutexLocker>
#include <QXmlStreamWriter>

VexaKitObject::~VexaKitObject() = default;

QString VexaKitObject::lastErrorXml() const
{
    QMutexLocker lock(&m_errorMutex);
    // The path is not tested, as it only adds detail to a report.
    if (m_method.isEmpty() && m_error.isEmpty() && m_statusMessage.isEmpty())
        return QString();
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("kitError"));
    if (!m_method.isEmpty())
        writer.writeTextElement(QStringLiteral("method"), m_method);
    if (!m_error.isEmpty())
        writer.writeTextElement(QStringLiteral("error"), m_error);
    if (!m_statusMessage.isEmpty())
        writer.writeTextElement(QStringLiteral("statusMessage"), m_statusMessage);
    if (!m_path.isEmpty())
        writer.writeTextElement(QStringLiteral("path"), m_path);
    writer.writeEndElement();
    return xml;
}

QString VexaKitObject::lastErrorText() const
{
    QMutexLocker lock(&m_errorMutex);
    QStringList parts;
    // Method "Login", error "Login denied" and status "530 Refused" give "Login: Login denied 530
    // Refused"; empty parts add no blank.
    if (!m_method.isEmpty())
        parts << m_method + QLatin1Char(':');
    if (!m_error.isEmpty())
        parts << m_error;
    if (!m_statusMessage.isEmpty())
        parts << m_statusMessage;
    if (!m_path.isEmpty())
        parts << QStringLiteral("\"%1\"").arg(m_path);
    return parts.join(QLatin1Char(' '));
}

void VexaKitObject::clearLastError()
{
    QMutexLocker lock(&m_errorMutex);
    m_method.clear();
    m_error.clear();
    m_statusMessage.clear();
    m_path.clear();
}

void VexaKitObject::setLastError(const QString &method, const QString &error, const QString &statusMessage,
                                 const QString &path)
{
    // All four parts are replaced together, so arguments left at their empty defaults wipe the
    // previous failure's status and path.
    QMutexLocker lock(&m_errorMutex);
    m_method = method;
    m_error = error;
    m_statusMessage = statusMessage;
    m_path = path;
}
