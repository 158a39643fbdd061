#pragma once

#include "workbench/VexaActions.h"

#include <functional>

// A function an actions object needs of the window or of another actions object above it, declared as a member
// with its name: `VexaHook<int()> modeWord{this, "modeWord"};`. It is a std::function in every other respect.
template <typename Signature> class VexaHook;

template <typename R, typename... Args> class VexaHook<R(Args...)> : public std::function<R(Args...)> {
public:
    VexaHook(VexaActions *owner, const char *name)
    {
        owner->enrolHook(name, [this] { return bool(*this); });
    }
    // The owner holds its address.
    VexaHook(const VexaHook &) = delete;
    using std::function<R(Args...)>::operator=;
};
