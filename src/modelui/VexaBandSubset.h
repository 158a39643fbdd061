#pragma once
// The band-subset language of the "Set band subset" question and the camera region text of a selection, kept
// apart from the window so that every rule runs without a dialog.

#include <QString>
#include <QVector>

#include <functional>

// Reads text (band numbers counted from 1, or wavelengths when wavelengthUnit) into *result, which starts from
// current (its size is the band count). nearestBand gives the band whose wavelength is nearest to a value.
// False with *error set to the message to log; *result is then undefined and current untouched.
bool vexaParseBandSubset(const QString &text, bool wavelengthUnit, const QVector<bool> &current,
                         const QVector<double> &wavelengths, const std::function<int(double)> &nearestBand,
                         QVector<bool> *result, QString *error);

// The bands from the one nearest to start to the one nearest to stop, both moved inwards when their wavelength's
// whole part lies outside the range; none when they cross.
QVector<bool> vexaBandsInWavelengthRange(double start, double stop, const QVector<double> &wavelengths,
                                         const std::function<int(double)> &nearestBand);

// The log line that describes selection as groups of adjacent bands ("start length" pairs).
QString vexaMroiMessage(const QVector<bool> &selection);
