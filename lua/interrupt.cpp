#include "interrupt.h"

#include <atomic>
#include <mutex>

namespace vornix::lua {
namespace {

std::atomic<unsigned long> interrupts{0};  // the SIGINTs counted so far; written by the handler

void count_interrupt(int) { interrupts.fetch_add(1, std::memory_order_relaxed); }

std::mutex scopes_lock;
int scopes = 0;                // guarded by scopes_lock
struct sigaction previous {};  // the handler the first scope replaced; guarded by scopes_lock

// A thread's hook as it was before pass_on_interrupt replaced it.
struct SavedHook {
    lua_State *thread = nullptr;
    lua_Hook hook = nullptr;
    int mask = 0;
    int count = 0;
};
// The threads whose hooks wait to pass a SIGINT on: used only on the thread that owns the state.
SavedHook waiting[2];

void restore_hooks() {
    for (SavedHook &saved : waiting) {
        if (saved.thread != nullptr) lua_sethook(saved.thread, saved.hook, saved.mask, saved.count);
        saved = SavedHook{};
    }
}

void raise_again(lua_State *, lua_Debug *) {
    restore_hooks();
    raise(SIGINT);  // runs the old handler (lua5.4's sets its own hook for the next instruction)
}

}  // namespace

InterruptScope::InterruptScope() noexcept {
    std::lock_guard guard(scopes_lock);
    if (scopes == 0) {
        struct sigaction counting {};
        counting.sa_handler = count_interrupt;
        sigemptyset(&counting.sa_mask);
        counting.sa_flags = SA_RESTART;
        struct sigaction old {};
        if (sigaction(SIGINT, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
        if (sigaction(SIGINT, &counting, &previous) != 0) return;
    }
    ++scopes;
    installed_ = true;
    seen_ = interrupts.load(std::memory_order_relaxed);
}

InterruptScope::~InterruptScope() {
    if (!installed_) return;
    std::lock_guard guard(scopes_lock);
    if (--scopes == 0) sigaction(SIGINT, &previous, nullptr);
}

bool InterruptScope::interrupted() const noexcept {
    return installed_ && interrupts.load(std::memory_order_relaxed) != seen_;
}

void pass_on_interrupt(lua_State *L) noexcept {
    restore_hooks();
    lua_State *main_thread = nullptr;
    if (lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD) == LUA_TTHREAD) main_thread = lua_tothread(L, -1);
    lua_pop(L, 1);
    lua_State *threads[2] = {L, main_thread != L ? main_thread : nullptr};
    for (int i = 0; i < 2; ++i) {
        if (threads[i] == nullptr) continue;
        waiting[i] = {threads[i], lua_gethook(threads[i]), lua_gethookmask(threads[i]), lua_gethookcount(threads[i])};
        lua_sethook(threads[i], raise_again, LUA_MASKCOUNT, 1);
    }
}

}  // namespace vornix::lua
