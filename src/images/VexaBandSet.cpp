/*
 * Keeps its own heap copy of the wavelength list until it is destroyed.
 */
#include "images/VexaBandSet.h"

VexaBandSet::VexaBandSet(const QVector<double> &list) : wavelengths(new QVector<double>(list)) {}

VexaBandSet::~VexaBandSet()
{
    delete wavelengths;
}

int VexaBandSet::count() const
{
    return wavelengths ? wavelengths->size() : -1;
}
