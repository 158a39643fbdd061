/*
 * Keeps an item's parameters as two parallel lists, names and values, where the first entry of a
 * name counts, and derives from kind and bandCount how many values one object yields. The typed
 * getters read through parameter(), so a name whose value is missing reads as an empty string
 * instead of indexing past the values.
 */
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

int VexaObjRepItem::intParameter(const QString &name, bool *found) const
{
    const bool present = paramNames.contains(name);
    if (found)
        *found = present;
    // A name that is present but has no value, or one that is not a number, gives 0 here; -1
    // stands for an absent name, yet it can also be a stored value, so found is what tells them
    // apart.
    return present ? parameter(name).toInt() : -1;
}

QString VexaObjRepItem::stringParameter(const QString &name, bool *found) const
{
    const bool present = paramNames.contains(name);
    if (found)
        *found = present;
    return present ? parameter(name).toString() : QString();
}

int VexaObjRepItem::binCount() const
{
    bool found = false;
    const int n = intParameter(QStringLiteral("binCount"), &found);
    return found && n >= 1 ? n : 0;
}

int VexaObjRepItem::valueCount(int bandCount) const
{
    const int b = bandCount > 0 ? bandCount : 0;
    switch (kind) {
    case 1:
        return b;
    case 33:
    case 34:
        // Two values per band: 5 bands give 10, and an unknown count gives 0.
        return 2 * b;
    case 2:
        return binCount();
    case 3:
    case 4:
    case 5:
    case 20:
        return 1;
    case 6:
    case 30:
        return 2;
    case 31:
        return 8;
    case 32:
        return 3;
    default:
        return 0;
    }
}
