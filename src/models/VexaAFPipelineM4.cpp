/*
 * Constructs the prototype stage and drops its array handles on destruction.
 */
#include "models/VexaAFPipelineM4.h"

VexaAFPipelineM4::VexaAFPipelineM4(QObject *parent) : QObject(parent) {}

VexaAFPipelineM4::~VexaAFPipelineM4()
{
    prototypes = vx::Array();
    prototypeClasses = vx::Array();
}
