#pragma once
// The DNS LOC answers of one program run: every name is asked once, its answer (a record or
// none) kept for the rest of the run, so that opening a file of many traces, showing a trace
// again or tracing the same routers twice asks the DNS nothing it was asked before.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "location/loc_record.h"

namespace hop {

// A loc_lookup that asks `inner` at most once per name and answers again from what it kept.
// Any number of threads may ask at once: a thread asking for a name another thread is asking
// for waits for that answer instead of asking too (and gives up on it when its own stop is
// requested). A miss is kept like a record, and so is a look-up given up on by a stop: the
// user chose not to wait for that server, and nothing should wait for it again in this run.
// Hops without a name go to `inner` every time (its reverse look-up names them first).
class loc_answers final : public loc_lookup {
public:
    explicit loc_answers(std::unique_ptr<loc_lookup> inner) : inner_(std::move(inner)) {}
    std::optional<entry_t> get_loc(ip_address address, std::string& name) override;

    // How many names have been asked of `inner` so far (answered or still being asked).
    std::size_t names_asked() const;

private:
    struct answer {
        bool ready = false;
        std::optional<entry_t> entry; // its name refers to the key of its map node
    };

    std::unique_ptr<loc_lookup> inner_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::unordered_map<std::string, answer> answers_;
};

} // namespace hop
