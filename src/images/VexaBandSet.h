#pragma once
// A list of band wavelengths: the source or the target of a resampling.

#include <QObject>
#include <QVector>

class VexaBandSet : public QObject {
    Q_OBJECT
public:
    explicit VexaBandSet(const QVector<double> &wavelengths);
    ~VexaBandSet() override;

    // The number of wavelengths, -1 when the set has no list.
    int count() const;

    QVector<double> *wavelengths = nullptr; // owned
};
