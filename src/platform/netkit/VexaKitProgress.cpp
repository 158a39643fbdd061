/*
 * Gives the callbacks empty defaults, so an implementation overrides just those it needs.
 */
#include "platform/netkit/VexaKitProgress.h"

VexaKitProgress::~VexaKitProgress() = default;

void VexaKitProgress::percentDone(int, bool &) {}

void VexaKitProgress::progressInfo(const QString &, const QString &) {}

void VexaKitProgress::taskCompleted(VexaKitTask &) {}
