#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

class VexaWorkbench;

// Base of every subsystem's window actions: the window's slots forward to these objects, which reach the
// window only through the workbench, so that each runs and is tested without the window.
class VexaActions : public QObject {
    Q_OBJECT

public:
    explicit VexaActions(VexaWorkbench &workbench, QObject *parent = nullptr);

    VexaWorkbench &workbench() const { return m_workbench; }

    // What the window or another actions object must supply (VexaHook, VexaPeer), in declaration order: each hook
    // enrols itself as it is declared, so that the window's wiring can be checked as a whole and none left unset
    // goes unnoticed.
    QStringList hookNames() const;
    QStringList unsetHooks() const;
    void enrolHook(const char *name, std::function<bool()> isSet);

private:
    struct Hook {
        const char *name;
        std::function<bool()> isSet;
    };
    VexaWorkbench &m_workbench;
    std::vector<Hook> m_hooks;
};
