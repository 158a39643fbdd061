/*
 * Construction and array release for the pairwise projection trainer.
 */
#include "models/VexaAFPipelineM11.h"

VexaAFPipelineM11::VexaAFPipelineM11(QObject *parent) : QObject(parent) {}

VexaAFPipelineM11::~VexaAFPipelineM11()
{
    weights = vx::Array();
    offsets = vx::Array();
}
