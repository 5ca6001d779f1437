// Ctrl-C during a band render: the render stops between strips with the error "interrupted", and
// the signal then goes on to whoever had SIGINT before (lua5.4's own handler, which ends the
// script at its next instruction).
//
// Threads: a scope is made and ended on the thread that owns the Lua state; the handler it
// installs may run on any thread and only counts.
#ifndef VORNIX_LUA_INTERRUPT_H
#define VORNIX_LUA_INTERRUPT_H

#include <signal.h>

extern "C" {
#include <lua.h>
}

namespace vornix::lua {

// While it lives, SIGINT is counted here instead of going to the handler the process had; the
// first scope of the process installs the counter and the last puts the old handler back. When
// the process ignores SIGINT nothing is installed, and nothing interrupts the render.
class InterruptScope {
public:
    InterruptScope() noexcept;
    ~InterruptScope();
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

    // A SIGINT came since this scope began.
    bool interrupted() const noexcept;

private:
    bool installed_ = false;
    unsigned long seen_ = 0;  // the count at the start
};

// Hands the SIGINT that interrupted a call on, once the call has returned: at the next Lua
// instruction of L's thread or of the main thread, the signal is raised again with the old
// handler in place (and any hook of those threads back as it was). Raises no Lua error.
void pass_on_interrupt(lua_State *L) noexcept;

}  // namespace vornix::lua

#endif
