#pragma once
// The one lock that orders drawing into the map picture and onto the map window. Every
// drawer (the map window's painting, the full redraw, the zoom rectangle's outline, the
// trace store while it plots a hop) holds it while it draws and waits for it without a
// time limit. It orders drawing, and the hand-over of what drawers read through (the picture
// they draw into, the plotted trace); it does not guard the view, which locks itself.
//
// The same thread may take it again while holding it, so a drawer that calls another
// drawer does not deadlock on itself.

#include <atomic>
#include <mutex>
#include <thread>

namespace hop {

class paint_lock_t {
public:
    void lock() {
        mutex_.lock();
        enter();
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        enter();
        return true;
    }
    void unlock() {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Whether the calling thread holds the lock (for checks that a caller does or does not).
    bool held_by_this_thread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    void enter() {
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    std::recursive_mutex mutex_;
    int depth_ = 0; // changed only by the holder
    std::atomic<std::thread::id> owner_{};
};

// The process-wide instance. Use as: std::lock_guard guard(paint_lock());
paint_lock_t& paint_lock();

} // namespace hop
