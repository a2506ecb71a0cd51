#pragma once
// The one lock that orders drawing into the map picture and onto the map window. Every
// drawer (the map window's painting, the full redraw, the zoom rectangle's outline, the
// trace store while it plots a hop) holds it while it draws and waits for it without a
// time limit. It orders drawing only; it does not guard view_state.
//
// The same thread may take it again while holding it, so a drawer that calls another
// drawer does not deadlock on itself.

#include <mutex>

namespace hop {

class paint_lock_t {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// The process-wide instance. Use as: std::lock_guard guard(paint_lock());
paint_lock_t& paint_lock();

} // namespace hop
