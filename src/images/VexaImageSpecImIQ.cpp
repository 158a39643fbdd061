/*
 * Selects the ENVI reading and loading variants by options only, leaving the work to the base
 * class.
 */
#include "images/VexaImageSpecImIQ.h"

#include "images/VexaFormatRegistry.h"

VexaImageSpecImIQ::VexaImageSpecImIQ(const QString &name, QObject *parent)
    : VexaImageEnviFamily(VexaFormatSpecImIQ, name, parent)
{
    readOptions.readMaxValue = true;
    loadOptions.dataSuffix = QStringLiteral(".dat");
    loadOptions.baseNameInTitle = false;
}
