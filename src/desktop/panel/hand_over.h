#pragma once
// Calls that other threads leave for a widget: the pending value is changed under a lock of
// ours and taken whole by the widget's own thread, so calls made faster than the widget can
// follow are merged, and every hand-over is one ThreadSanitizer can follow (a functor queued
// through Qt's uninstrumented event queue is not).

#include <mutex>
#include <utility>

namespace hop {

template <class T>
class hand_over_box {
public:
    // Applies change to the pending value. True when nothing was waiting before: the caller
    // must then wake the taker (once; it takes everything left until then).
    template <class F>
    bool leave(F&& change) {
        std::lock_guard guard(lock_);
        change(pending_);
        return !std::exchange(waiting_, true);
    }
    // What was left since the last take, and a fresh value in its place.
    T take() {
        std::lock_guard guard(lock_);
        waiting_ = false;
        return std::exchange(pending_, T{});
    }

private:
    std::mutex lock_;
    T pending_{};
    bool waiting_ = false;
};

} // namespace hop
