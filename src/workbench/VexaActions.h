#pragma once

#include <QObject>

class VexaWorkbench;

// Base of every subsystem's window actions: the window's slots forward to these objects, which reach the
// window only through the workbench, so that each runs and is tested without the window.
class VexaActions : public QObject {
    Q_OBJECT

public:
    explicit VexaActions(VexaWorkbench &workbench, QObject *parent = nullptr);

    VexaWorkbench &workbench() const { return m_workbench; }

private:
    VexaWorkbench &m_workbench;
};
