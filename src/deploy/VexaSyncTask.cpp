#include "deploy/VexaSyncTask.h"

#include "deploy/VexaSyncConnection.h"
#include "platform/netkit/VexaKitTask.h"

VexaSyncTask::VexaSyncTask(VexaKitTask *kitTask, VexaSyncConnection *parent, ResultCheck check)
    : QObject(parent), m_kitTask(kitTask), m_check(std::move(check))
{
}

// The kit task's destructor waits for its thread, so a task is never freed under a running operation.
VexaSyncTask::~VexaSyncTask() = default;
