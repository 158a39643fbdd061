#pragma once

#include <QDebug>

// Body of a window action whose work is not built yet: it leaves a trace line naming the action, so that a
// connection by name can be seen to fire while the work itself is still missing.
#define VEXA_PENDING_SLOT() qDebug().noquote() << "not built yet:" << Q_FUNC_INFO
