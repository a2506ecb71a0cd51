#include "location/loc_answers.h"

#include "platform/stop_scope.h"

namespace hop {

namespace {

// The kept entry as the hop at `address` called `name` takes it: a name may stand for more
// than one address, and the entry is always the hop's own.
entry_t for_hop(const entry_t& kept, ip_address address, const std::string& name) {
    entry_t e = kept;
    const std::array<std::uint8_t, 4> octets = address.octets();
    for (int i = 0; i < 4; ++i) e.octets[i] = octets[i];
    e.name = name;
    return e;
}

} // namespace

std::optional<entry_t> loc_answers::get_loc(ip_address address, std::string& name) {
    if (name.empty()) return inner_->get_loc(address, name);
    std::unique_lock lock(mutex_);
    auto [it, inserted] = answers_.try_emplace(name);
    // References to a node's key and value stay valid while other nodes come and go.
    const std::string& key = it->first;
    answer& slot = it->second;
    if (!inserted) {
        // Another thread asks for it now: its answer is waited for, under this thread's stop.
        while (!slot.ready) {
            if (stop_requested_here()) return std::nullopt;
            answered_.wait_for(lock, stop_poll_slice);
        }
        if (!slot.entry) return std::nullopt;
        return for_hop(*slot.entry, address, name);
    }
    lock.unlock();
    std::string asked = name;
    std::optional<entry_t> found = inner_->get_loc(address, asked);
    lock.lock();
    if (found) found->name = key;
    slot.entry = std::move(found);
    slot.ready = true;
    answered_.notify_all();
    if (!slot.entry) return std::nullopt;
    return for_hop(*slot.entry, address, name);
}

std::size_t loc_answers::names_asked() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

} // namespace hop
