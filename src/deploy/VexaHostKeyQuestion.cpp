/*
 * Gives the interface's virtual destructor one home outside the header.
 */
#include "deploy/VexaHostKeyQuestion.h"

VexaHostKeyQuestion::~VexaHostKeyQuestion() = default;
