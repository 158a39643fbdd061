#pragma once
// One object representation of an object report: a kind and named parameters, owned by the project and
// stored in its file. The run-time references (feature, class, regression variable) are resolved by every
// report run and never stored.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <cstdint>

class VexaVisAlg;

class VexaObjRepItem : public QObject {
    Q_OBJECT
public:
    explicit VexaObjRepItem(int kind = 0, QObject *parent = nullptr);

    // The value of the named parameter; an empty string variant when there is none.
    QVariant parameter(const QString &name) const;
    // Replaces the value of an existing parameter of that name, otherwise appends name and value.
    void setParameter(const QString &name, const QVariant &value);

    int kind = 0;
    QStringList paramNames;
    QList<QVariant> paramValues;

    VexaVisAlg *feature = nullptr; // not owned
    uint8_t classIndex = 255;
    int regVariable = -1;
};
