/*
 * Creates the one lock on first use; C++ makes that thread-safe.
 */
#include "base/paint_lock.h"

namespace hop {

paint_lock_t& paint_lock() {
    static paint_lock_t lock;
    return lock;
}

} // namespace hop
