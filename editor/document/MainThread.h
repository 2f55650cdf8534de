// The window's thread as the document core sees it: a place to run a function later, once the
// current event is over.
#pragma once

#include <functional>

class IMainThread {
public:
    virtual ~IMainThread() = default;
    // Runs `fn` later on the window's thread, after the event under way has returned. Callable from
    // any thread. A function posted is dropped, not run, once its owner (the window) is gone.
    virtual void Post(std::function<void()> fn) = 0;
};
