#pragma once

#include <QByteArray>

class QSettings;

// The password cipher's key: the setting security/passwordCipherKey, whose default is the key that earlier
// installations built in, so that the passwords they stored stay readable. Read here alone; never logged.
QByteArray vexaPasswordCipherKey(QSettings &settings);
