// The three cache file readers. The first byte chooses the reader (its value modulo 3:
// update, hosts, networks); the rest is the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "location/cache_readers.h"
#include "location/location_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    hop::location_table table;
    hop::silent_load_progress ui;
    const char* text = reinterpret_cast<const char*>(data + 1);
    switch (data[0] % 3) {
    case 0: hop::load_update_cache_buffer(table, text, size - 1, ui); break;
    case 1: hop::load_hosts_cache_buffer(table, text, size - 1, ui); break;
    default: hop::load_networks_cache_buffer(table, text, size - 1, ui); break;
    }
    // Whatever was stored must format within the limit.
    for (const char* address : {"192.0.2.1", "10.1.2.3", "0.0.0.0", "255.255.255.255", "1.2.3.4"})
        if (const hop::entry_t* e = table.find_entry(address); e != nullptr && hop::location_text_length(*e) > hop::max_location_text)
            std::abort();
    return 0;
}
