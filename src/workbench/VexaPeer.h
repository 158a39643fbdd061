#pragma once

#include "workbench/VexaActions.h"

// Another actions object that an actions object works with, not owned, set by the window and enrolled by name as
// a hook is: `VexaPeer<VexaViewActions> views{this, "views"};`. It reads as a plain pointer.
template <typename T> class VexaPeer {
public:
    VexaPeer(VexaActions *owner, const char *name)
    {
        owner->enrolHook(name, [this] { return m_peer != nullptr; });
    }
    VexaPeer(const VexaPeer &) = delete;
    VexaPeer &operator=(const VexaPeer &) = delete;
    VexaPeer &operator=(T *peer)
    {
        m_peer = peer;
        return *this;
    }
    operator T *() const { return m_peer; }
    T *operator->() const { return m_peer; }

private:
    T *m_peer = nullptr;
};
