#pragma once

#include <QByteArray>

class QSettings;

// The password cipher's key: the setting security/passwordCipherKey, whose default is the key that earlier
// installations built in, so that the passwords they stored stay readable. Read here alone; never logged.
QByteArray vexaPasswordCipherKey(QSettings &settings);

// The AES-256 key of run-time pipeline files of an export target type: the setting security/pipelineKey<type>,
// whose defaults are the keys that earlier installations built in for types 4, 11, 12 and 20, so that the
// run-times deployed with them keep reading new files. Empty for a type without a key: the export is refused
// rather than written under a zero key or in the clear.
QByteArray vexaPipelineKey(QSettings &settings, int targetType);

// The 64-bit container key of run-time project texts of a target type (security/runtimeContainerKey11 for 11,
// security/runtimeContainerKey20 for 20 and 24; 16 hex digits). False for a type without a key.
bool vexaRuntimeContainerKey(QSettings &settings, int targetType, quint64 *key);
