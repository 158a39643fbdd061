/*
 * Marks a newly constructed line-scan camera as not being snapshot.
 */
#include "acquisition/VexaAcqLineScan.h"

VexaAcqLineScan::VexaAcqLineScan(QObject *parent) : VexaAcquisition(parent)
{
    isSnapshot = false;
}
