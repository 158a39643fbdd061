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
    // The value as an integer, -1 when the name is absent; found (when given) says whether it exists.
    int intParameter(const QString &name, bool *found = nullptr) const;
    // The value as text, empty when the name is absent.
    QString stringParameter(const QString &name, bool *found = nullptr) const;
    // Replaces the value of an existing parameter of that name, otherwise appends name and value.
    void setParameter(const QString &name, const QVariant &value);

    // Values the representation gives per object with bandCount bands (0 while the count is unknown). A
    // histogram without a usable "binCount" (absent, or below 1 as a damaged file may hold) gives none.
    int valueCount(int bandCount) const;
    // The histogram's bin count, or 0 when it has none it can be measured with.
    int binCount() const;

    int kind = 0;
    QStringList paramNames;
    QList<QVariant> paramValues;

    VexaVisAlg *feature = nullptr; // not owned
    uint8_t classIndex = 255;
    int regVariable = -1;
};
