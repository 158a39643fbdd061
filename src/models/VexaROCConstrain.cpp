/*
 * Passes the parent to QObject, which then deletes the constraint along with it.
 */
#include "models/VexaROCConstrain.h"

VexaROCConstrain::VexaROCConstrain(QObject *parent) : QObject(parent) {}
