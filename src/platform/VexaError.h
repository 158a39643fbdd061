#pragma once
// The error convention of every class: an operation returns 0 or a negative code from its class's block and
// keeps a last message that joins code and text as "%1: %2".

#include <QString>

inline QString vexaErrorMessage(int code, const QString &text)
{
    return QStringLiteral("%1: %2").arg(code).arg(text);
}

// Holds the last error of one object. Classes embed it and expose lastErrorCode()/lastErrorMessage().
class VexaErrorState {
public:
    // Records the error and returns code, so that "return m_err.set(-32022, tr(...));" reads naturally.
    int set(int code, const QString &text)
    {
        m_code = code;
        m_message = vexaErrorMessage(code, text);
        return code;
    }
    void setOk(const QString &message = QString())
    {
        m_code = 0;
        m_message = message;
    }
    int code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    int m_code = 0;
    QString m_message;
};
