/*
 * Looks up the program's keys in the settings, under names that start with "security/", and falls
 * back to built-in values. Password and pipeline keys are text returned as Latin-1 bytes, while
 * runtime container keys are 64-bit numbers stored as hexadecimal text. The settings are only read
 * here, never written.
 */
#include "platform/VexaSecurityKeys.h"

#include <QSettings>
#include <QString>

namespace {
const char *const defaultPasswordCipherKey = "Hu4=Ty8;Wm2:Ko6,Xe9~Bq3!Gz7(Ns5)";
}

QByteArray vexaPasswordCipherKey(QSettings &settings)
{
    // The built-in key stands in only when the entry is absent.
    return settings.value(QStringLiteral("security/passwordCipherKey"), QLatin1String(defaultPasswordCipherKey))
        .toString()
        .toLatin1();
}

namespace {
struct PipelineKeyDefault {
    int type;
    const char *key;
};
const PipelineKeyDefault defaultPipelineKeys[] = {{4, "mmMkLQfG2s(SsjC:jFzbhG(gbpq=wUoC"},
                                                  {11, "qh(p!ExAg82,v23d.JKY7VjpgPfAEezA"},
                                                  {12, "V27QtY+YgMxz+x2x+oYaDBt6HG3phSSP"},
                                                  {20, "TAJanw=wSEV43ms!QpiQ~axu+kA+a7P,"}};
const quint64 defaultRuntimeContainerKey11 = 0x69a2466e88f8312dULL;
const quint64 defaultRuntimeContainerKey20 = 0xc90de7b940e4905eULL;
} // namespace

QByteArray vexaPipelineKey(QSettings &settings, int targetType)
{
    // The table supplies the fallback by type; a stored entry for the type wins over it.
    QLatin1String fallback("");
    for (const PipelineKeyDefault &d : defaultPipelineKeys)
        if (d.type == targetType)
            fallback = QLatin1String(d.key);
    return settings.value(QStringLiteral("security/pipelineKey%1").arg(targetType), fallback).toString().toLatin1();
}

bool vexaRuntimeContainerKey(QSettings &settings, int targetType, quint64 *key)
{
    int slot = 0;
    quint64 fallback = 0;
    if (targetType == 11) {
        slot = 11, fallback = defaultRuntimeContainerKey11;
    } else if (targetType == 20 || targetType == 24) {
        // Types 20 and 24 share one settings entry and one fallback.
        slot = 20, fallback = defaultRuntimeContainerKey20;
    } else {
        // Other types leave *key untouched.
        return false;
    }
    const QString text = settings.value(QStringLiteral("security/runtimeContainerKey%1").arg(slot)).toString();
    bool ok = false;
    // Exactly sixteen characters are required, so leading zeros must be written out: "ff" is valid
    // hexadecimal but still yields the fallback.
    const quint64 stored = text.toULongLong(&ok, 16);
    *key = (ok && text.size() == 16) ? stored : fallback;
    return *key != 0;
}
