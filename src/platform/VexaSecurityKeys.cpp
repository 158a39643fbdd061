#include "platform/VexaSecurityKeys.h"

#include <QSettings>
#include <QString>

namespace {
const char *const defaultPasswordCipherKey = "Hu4=Ty8;Wm2:Ko6,Xe9~Bq3!Gz7(Ns5)";
}

QByteArray vexaPasswordCipherKey(QSettings &settings)
{
    return settings.value(QStringLiteral("security/passwordCipherKey"), QLatin1String(defaultPasswordCipherKey))
        .toString()
        .toLatin1();
}
