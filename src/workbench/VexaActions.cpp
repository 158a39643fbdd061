/*
 * Keeps the enrolled hooks in order and runs their isSet tests at each call of unsetHooks(), so
 * the answer follows later wiring.
 */
#include "workbench/VexaActions.h"

#include <utility>

VexaActions::VexaActions(VexaWorkbench &workbench, QObject *parent) : QObject(parent), m_workbench(workbench) {}

QStringList VexaActions::hookNames() const
{
    QStringList names;
    for (const Hook &hook : m_hooks)
        names << QLatin1String(hook.name);
    return names;
}

QStringList VexaActions::unsetHooks() const
{
    QStringList names;
    for (const Hook &hook : m_hooks)
        if (!hook.isSet())
            names << QLatin1String(hook.name);
    return names;
}

// Only the pointer to name is kept, so the text must outlive this object.
void VexaActions::enrolHook(const char *name, std::function<bool()> isSet)
{
    m_hooks.push_back({name, std::move(isSet)});
}
