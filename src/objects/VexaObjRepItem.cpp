#include "objects/VexaObjRepItem.h"

VexaObjRepItem::VexaObjRepItem(int kind_, QObject *parent) : QObject(parent), kind(kind_) {}

QVariant VexaObjRepItem::parameter(const QString &name) const
{
    const int i = paramNames.indexOf(name);
    if (i < 0 || i >= paramValues.size())
        return QVariant(QString());
    return paramValues.at(i);
}

void VexaObjRepItem::setParameter(const QString &name, const QVariant &value)
{
    const int i = paramNames.indexOf(name);
    if (i >= 0) {
        // A record read with fewer values than names must not make the replacement index past the end.
        while (paramValues.size() <= i)
            paramValues.append(QVariant(QString()));
        paramValues[i] = value;
        return;
    }
    // Appending must keep names and values parallel even when an old record left them of unequal length.
    while (paramValues.size() < paramNames.size())
        paramValues.append(QVariant(QString()));
    paramNames.append(name);
    paramValues.append(value);
}
