#include "deploy/VexaDeployResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must stand in a function of the global namespace.
static void initDeployResourceFile()
{
    Q_INIT_RESOURCE(deploy);
}

void vexaDeployInitResources()
{
    static std::once_flag once;
    std::call_once(once, initDeployResourceFile);
}
