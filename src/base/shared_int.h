#pragma once
// A 32-bit program-wide value that several threads read and write whole, without a lock.
// Relaxed atomics give exactly that: no torn values and no data race, no ordering beyond it.

#include <atomic>
#include <cstdint>

namespace hop {

class shared_int {
public:
    constexpr shared_int(std::int32_t v = 0) noexcept : value_(v) {}
    shared_int(const shared_int& other) noexcept : value_(other.get()) {}
    shared_int& operator=(const shared_int& other) noexcept {
        set(other.get());
        return *this;
    }
    shared_int& operator=(std::int32_t v) noexcept {
        set(v);
        return *this;
    }

    std::int32_t get() const noexcept { return value_.load(std::memory_order_relaxed); }
    void set(std::int32_t v) noexcept { value_.store(v, std::memory_order_relaxed); }
    operator std::int32_t() const noexcept { return get(); }

    shared_int& operator+=(std::int32_t d) noexcept {
        value_.fetch_add(d, std::memory_order_relaxed);
        return *this;
    }
    shared_int& operator-=(std::int32_t d) noexcept {
        value_.fetch_sub(d, std::memory_order_relaxed);
        return *this;
    }
    shared_int& operator++() noexcept { return *this += 1; }
    shared_int& operator--() noexcept { return *this -= 1; }

private:
    std::atomic<std::int32_t> value_;
};

} // namespace hop
