#include "location/location_table.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "location/address.h"
#include "location/ip6_prefix.h"
#include "location/location_text.h"

namespace hop {

namespace {

template <class T>
std::atomic_ref<T> atomic(T& value) {
    return std::atomic_ref<T>(value);
}

// Grows a vector's room geometrically so that a following push_back cannot throw.
template <class V>
void room_for_one(V& v) {
    if (v.size() == v.capacity()) v.reserve(v.capacity() * 2 + 4);
}

} // namespace

class location_table::zeroed_pages {
public:
    // `huge`: an array of 2 MB and more is placed on 2 MB boundaries and offered huge pages:
    // lookups land anywhere in it, and small pages would cost a TLB miss each time. Without,
    // its pages are small and never merged into huge ones, so an array of which only a few
    // slots are ever written keeps only a few pages.
    explicit zeroed_pages(std::size_t bytes, bool huge_wanted = true) {
        const bool huge = huge_wanted && bytes >= huge_page;
        size_ = huge ? bytes + huge_page : bytes;
        void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        base_ = p;
        data_ = p;
        if (huge) {
            const auto at = reinterpret_cast<std::uintptr_t>(p);
            data_ = reinterpret_cast<void*>((at + huge_page - 1) & ~(huge_page - 1));
            ::madvise(data_, bytes, MADV_HUGEPAGE); // advice only; small pages work as well
        } else if (bytes >= huge_page) {
            ::madvise(data_, bytes, MADV_NOHUGEPAGE);
        }
    }
    // Huge pages from now on for an array made without them, once it is clear that much of it
    // will be written (pages already there stay as they are).
    void offer_huge_pages() {
        if (offered_ || size_ < huge_page) return;
        offered_ = true;
        ::madvise(data_, size_, MADV_HUGEPAGE); // advice only
    }
    ~zeroed_pages() { ::munmap(base_, size_); }
    zeroed_pages(const zeroed_pages&) = delete;
    zeroed_pages& operator=(const zeroed_pages&) = delete;
    template <class T>
    T* as() const {
        return static_cast<T*>(data_);
    }

private:
    static constexpr std::size_t huge_page = std::size_t{2} << 20;
    void* base_ = nullptr;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool offered_ = false;
};

// Open addressing with linear probing. A slot holds (key << 32 | entry number) in one word,
// 0 when empty. Keys never leave a slot; a replacement swaps the entry number in place.
// Growing builds a bigger array and publishes it; readers still on an older array see a
// consistent earlier state, so old arrays are kept until the map is destroyed.
class location_table::index_map {
public:
    index_map() { publish(std::make_unique<slots_t>(10)); }

    // Entry number for key, or 0.
    std::uint32_t find(std::uint32_t key) const {
        const slots_t* s = current_.load(std::memory_order_acquire);
        std::uint64_t* slots = s->slots.as<std::uint64_t>();
        for (std::uint64_t i = s->home(key);; i = (i + 1) & s->mask) {
            const std::uint64_t v = atomic(slots[i]).load(std::memory_order_acquire);
            if (v == 0) return 0;
            if (static_cast<std::uint32_t>(v >> 32) == key) return static_cast<std::uint32_t>(v);
        }
    }

    // Asks the memory for the slot where a search for key starts.
    void prefetch(std::uint32_t key) const {
        const slots_t* s = current_.load(std::memory_order_relaxed);
        __builtin_prefetch(s->slots.as<std::uint64_t>() + s->home(key), 1);
    }

    // Writer only. Returns the number that was there before, or 0 for a new key.
    // Throws std::bad_alloc before changing anything when growing fails.
    std::uint32_t put(std::uint32_t key, std::uint32_t number) {
        slots_t* s = current_.load(std::memory_order_relaxed);
        std::uint64_t* slots = s->slots.as<std::uint64_t>();
        const std::uint64_t word = (std::uint64_t{key} << 32) | number;
        for (std::uint64_t i = s->home(key);; i = (i + 1) & s->mask) {
            const std::uint64_t v = atomic(slots[i]).load(std::memory_order_relaxed);
            if (v == 0) break;
            if (static_cast<std::uint32_t>(v >> 32) == key) {
                atomic(slots[i]).store(word, std::memory_order_release);
                return static_cast<std::uint32_t>(v);
            }
        }
        if ((count_ + 1) * 4 > (s->mask + 1) * 3) s = grow();
        place(*s, word, std::memory_order_release);
        ++count_;
        return 0;
    }

private:
    struct slots_t {
        explicit slots_t(unsigned bits)
            : shift(64 - bits), mask((std::uint64_t{1} << bits) - 1), slots((std::size_t{8}) << bits) {}
        std::uint64_t home(std::uint32_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> shift; }
        unsigned shift;
        std::uint64_t mask;
        zeroed_pages slots;
    };

    static void place(slots_t& s, std::uint64_t word, std::memory_order order) {
        std::uint64_t* slots = s.slots.as<std::uint64_t>();
        std::uint64_t i = s.home(static_cast<std::uint32_t>(word >> 32));
        while (atomic(slots[i]).load(std::memory_order_relaxed) != 0) i = (i + 1) & s.mask;
        atomic(slots[i]).store(word, order);
    }

    slots_t* grow() {
        slots_t* old = current_.load(std::memory_order_relaxed);
        auto bigger = std::make_unique<slots_t>(64 - old->shift + 1);
        std::uint64_t* slots = old->slots.as<std::uint64_t>();
        for (std::uint64_t i = 0; i <= old->mask; ++i)
            if (const std::uint64_t v = atomic(slots[i]).load(std::memory_order_relaxed); v != 0)
                place(*bigger, v, std::memory_order_relaxed);
        return publish(std::move(bigger));
    }

    slots_t* publish(std::unique_ptr<slots_t> s) {
        room_for_one(all_);
        slots_t* raw = s.get();
        all_.push_back(std::move(s));
        current_.store(raw, std::memory_order_release);
        return raw;
    }

    std::atomic<slots_t*> current_{nullptr};
    std::vector<std::unique_ptr<slots_t>> all_;
    std::size_t count_ = 0;
};

namespace {

constexpr std::size_t default_name_block = 16 * 1024;

std::uint32_t pack(const std::array<std::int64_t, 4>& parts) {
    return static_cast<std::uint32_t>(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
}

void copy_word(char* field, std::size_t size, std::string_view word) {
    const std::size_t n = word.size() < size - 1 ? word.size() : size - 1;
    std::memcpy(field, word.data(), n);
    std::memset(field + n, 0, size - n);
}

// Chunk k holds 2^(b + k) entries and starts at entry index 2^b (2^k - 1), b = first_bits.
struct chunk_place {
    unsigned chunk;
    std::uint32_t offset;
};
chunk_place place_of(std::uint32_t index, unsigned first_bits) {
    const std::uint64_t j = std::uint64_t{index} + (std::uint64_t{1} << first_bits);
    const unsigned top = 63u - static_cast<unsigned>(__builtin_clzll(j));
    return {top - first_bits, static_cast<std::uint32_t>(j - (std::uint64_t{1} << top))};
}

} // namespace

// For each prefix length in nibbles, the prefixes of that length (their bytes, zero past the
// prefix) and their entry numbers; `lengths` has bit n set when some prefix has n nibbles, so
// a lookup asks only the lengths there are, longest first.
class location_table::ip6_index {
public:
    using key = std::array<std::uint8_t, 16>;
    struct key_hash {
        std::size_t operator()(const key& k) const noexcept {
            std::uint64_t a, b;
            std::memcpy(&a, k.data(), 8);
            std::memcpy(&b, k.data() + 8, 8);
            std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
            h ^= h >> 29;
            return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
        }
    };
    static key masked(const ip_address& address, int nibbles) {
        key k = address.bytes();
        const int whole = nibbles / 2;
        if (nibbles % 2 != 0) k[static_cast<std::size_t>(whole)] &= 0xf0;
        for (int i = whole + (nibbles % 2); i < 16; ++i) k[static_cast<std::size_t>(i)] = 0;
        return k;
    }

    mutable std::shared_mutex mutex;
    std::array<std::unordered_map<key, std::uint32_t, key_hash>, 33> by_nibbles;
    std::uint64_t lengths = 0;
};

location_table::location_table()
    : by_first_two_(std::make_unique<zeroed_pages>(65536 * sizeof(std::uint32_t))),
      // Small pages at first: the shipped caches and most users' hold a few scattered
      // three-part prefixes, each of which would otherwise fault in (and keep) a whole 2 MB
      // page; a large table is offered huge pages (insert_all).
      by_first_three_(std::make_unique<zeroed_pages>((std::size_t{1} << 24) * sizeof(std::uint32_t), false)),
      by_all_four_(std::make_unique<index_map>()),
      filter_(std::make_unique<zeroed_pages>((std::size_t{1} << 24) / (8 << filter_shift))),
      ip6_(std::make_unique<ip6_index>()) {}

location_table::~location_table() = default;

std::size_t location_table::size() const { return prefix_count_.load(std::memory_order_relaxed); }

const entry_t* location_table::entry_at(std::uint32_t number) const {
    const chunk_place at = place_of(number - 1, first_chunk_bits);
    return chunks_[at.chunk].load(std::memory_order_relaxed) + at.offset;
}

std::uint32_t location_table::store_entry(const entry_t& e, std::string_view name) {
    const chunk_place at = place_of(entry_count_, first_chunk_bits);
    if (at.chunk >= max_chunks) throw std::bad_alloc();
    // Everything that can fail is allocated before anything is published.
    if (!owned_chunks_[at.chunk]) {
        const std::size_t count = std::size_t{1} << (first_chunk_bits + at.chunk);
        owned_chunks_[at.chunk] = std::make_unique<zeroed_pages>(count * sizeof(entry_t));
    }
    if (name.size() > name_block_size_ - name_block_used_) {
        room_for_one(name_blocks_);
        const std::size_t size = name.size() > default_name_block ? name.size() : default_name_block;
        name_blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        name_block_size_ = size;
        name_block_used_ = 0;
    }
    char* name_copy = name_blocks_.back().get() + name_block_used_;
    if (!name.empty()) std::memcpy(name_copy, name.data(), name.size());
    name_block_used_ += name.size();

    entry_t* const chunk = owned_chunks_[at.chunk]->as<entry_t>();
    entry_t* slot = new (chunk + at.offset) entry_t(e);
    slot->name = std::string_view(name_copy, name.size());
    if (at.offset == 0) chunks_[at.chunk].store(chunk, std::memory_order_release);
    return ++entry_count_;
}

int location_table::add_entry(std::string_view address, std::string_view name, double latitude,
                              std::string_view lat_hemisphere, double longitude, std::string_view lon_hemisphere,
                              cache_file from) {
    const add_result result = insert(address, name, latitude, lat_hemisphere, longitude, lon_hemisphere, from);
    return result == add_result::added ? 1 : 0;
}

namespace {

// "%8.2f" of a magnitude in these ranges is exactly 8 characters wide, so its location text
// holds 22 characters besides the two words (at most 5 and 9): always within the limit.
// Magnitudes outside them are formatted to be measured.
bool eight_wide(double v) { return (v >= 0 && v < 10000) || (v > -1000 && v <= 0); }

} // namespace

bool location_table::make_entry(const table_record& r, entry_t& e, std::uint32_t& key) {
    const parsed_address parsed = parse_address(r.address);
    if (!parsed.valid_prefix() || !std::isfinite(r.latitude) || !std::isfinite(r.longitude)) return false;
    for (int i = 0; i < 4; ++i) e.octets[i] = static_cast<std::int32_t>(parsed.parts[i]);
    e.prefix_len = static_cast<std::uint8_t>(parsed.count);
    e.latitude = r.latitude;
    e.longitude = r.longitude;
    e.from = r.from;
    copy_word(e.lat_hemisphere, sizeof e.lat_hemisphere, r.lat_hemisphere);
    copy_word(e.lon_hemisphere, sizeof e.lon_hemisphere, r.lon_hemisphere);
    if (!(eight_wide(e.latitude) && eight_wide(e.longitude)) && location_text_length(e) > max_location_text)
        return false;
    // Parts past the prefix length are zero, so the packed address is the prefix's key.
    key = pack(parsed.parts);
    return true;
}

bool location_table::make_entry6(const table_record& r, entry_t& e, ip_address& prefix) {
    const std::optional<ip6_prefix> parsed = parse_ip6_prefix_name(r.address);
    if (!parsed || !std::isfinite(r.latitude) || !std::isfinite(r.longitude)) return false;
    e.prefix_len = 0;
    e.prefix_bits6 = static_cast<std::uint8_t>(parsed->bits);
    e.latitude = r.latitude;
    e.longitude = r.longitude;
    e.from = r.from;
    copy_word(e.lat_hemisphere, sizeof e.lat_hemisphere, r.lat_hemisphere);
    copy_word(e.lon_hemisphere, sizeof e.lon_hemisphere, r.lon_hemisphere);
    if (!(eight_wide(e.latitude) && eight_wide(e.longitude)) && location_text_length(e) > max_location_text)
        return false;
    prefix = parsed->address;
    return true;
}

add_result location_table::link6(const entry_t& e, std::string_view name, const ip_address& prefix) {
    try {
        const int nibbles = e.prefix_bits6 / 4;
        const ip6_index::key k = ip6_index::masked(prefix, nibbles);
        auto& map = ip6_->by_nibbles[static_cast<std::size_t>(nibbles)];
        // Room first, so that nothing is published when memory runs out.
        map.reserve(map.size() + 1);
        const std::uint32_t number = store_entry(e, name);
        std::unique_lock lock(ip6_->mutex);
        const auto [at, added] = map.try_emplace(k, number);
        if (!added) {
            at->second = number;
            return add_result::replaced;
        }
        ip6_->lengths |= std::uint64_t{1} << nibbles;
        prefix_count_.fetch_add(1, std::memory_order_relaxed);
        return add_result::added;
    } catch (const std::bad_alloc&) {
        return add_result::no_memory;
    }
}

add_result location_table::insert6(const table_record& r) {
    entry_t e;
    ip_address prefix;
    if (!make_entry6(r, e, prefix)) return add_result::rejected;
    return link6(e, r.name, prefix);
}

const entry_t* location_table::lookup6(const ip_address& address) const {
    std::shared_lock lock(ip6_->mutex);
    for (std::uint64_t left = ip6_->lengths; left != 0;) {
        const int nibbles = 63 - __builtin_clzll(left);
        left &= ~(std::uint64_t{1} << nibbles);
        const auto& map = ip6_->by_nibbles[static_cast<std::size_t>(nibbles)];
        if (const auto found = map.find(ip6_index::masked(address, nibbles)); found != map.end())
            return entry_at(found->second);
    }
    return nullptr;
}

add_result location_table::insert(std::string_view address, std::string_view name, double latitude,
                                  std::string_view lat_hemisphere, double longitude, std::string_view lon_hemisphere,
                                  cache_file from) {
    const table_record r{address, name, latitude, lat_hemisphere, longitude, lon_hemisphere, from};
    entry_t e;
    std::uint32_t key = 0;
    if (!make_entry(r, e, key)) {
        std::lock_guard lock(writer_);
        return insert6(r);
    }
    std::lock_guard lock(writer_);
    return link(e, name, key);
}

namespace {
constexpr std::uint32_t many_entries = 65536;
} // namespace

void location_table::insert_all(std::span<const table_record> records, add_result* results) {
    // In groups small enough for their entries to stay in the cache between the two passes,
    // large enough for many misses to be under way at once.
    constexpr std::size_t group = 32;
    entry_t entries[group];
    std::uint32_t keys[group];
    bool made[group];
    std::lock_guard lock(writer_);
    // A table this large writes much of the three-part array: fewer, larger pages make
    // filling it cheaper and keep lookups clear of TLB misses.
    if (entry_count_ >= many_entries) by_first_three_->offer_huge_pages();
    for (std::size_t first = 0; first < records.size(); first += group) {
        const std::size_t n = records.size() - first < group ? records.size() - first : group;
        for (std::size_t i = 0; i < n; ++i) {
            entries[i] = entry_t{};
            made[i] = make_entry(records[first + i], entries[i], keys[i]);
            if (made[i]) prefetch_slots(keys[i], entries[i].prefix_len);
        }
        for (std::size_t i = 0; i < n; ++i)
            results[first + i] =
                made[i] ? link(entries[i], records[first + i].name, keys[i]) : insert6(records[first + i]);
    }
}

void location_table::prefetch_slots(std::uint32_t key, int parts) const {
    switch (parts) {
    case 1: break;
    case 2: __builtin_prefetch(by_first_two_->as<std::uint32_t>() + (key >> 16), 1); break;
    case 4: by_all_four_->prefetch(key); [[fallthrough]];
    default:
        __builtin_prefetch(by_first_three_->as<std::uint32_t>() + (key >> 8), 1);
        __builtin_prefetch(filter_->as<std::uint8_t>() + (key >> (11 + filter_shift)), 1);
        break;
    }
}

add_result location_table::link(const entry_t& e, std::string_view name, std::uint32_t addr) {
    try {
        const std::uint32_t number = store_entry(e, name);
        std::uint32_t previous = 0;
        switch (e.prefix_len) {
        case 1: previous = atomic(by_first_[addr >> 24]).exchange(number, std::memory_order_release); break;
        case 2:
            previous =
                atomic(by_first_two_->as<std::uint32_t>()[addr >> 16]).exchange(number, std::memory_order_release);
            break;
        case 3: {
            // The slot keeps its flag for the four-part entries under the prefix.
            std::uint32_t& slot = by_first_three_->as<std::uint32_t>()[addr >> 8];
            const std::uint32_t old = atomic(slot).load(std::memory_order_relaxed);
            atomic(slot).store((old & four_parts_below) | number, std::memory_order_release);
            previous = old & ~four_parts_below;
            break;
        }
        default:
            previous = by_all_four_->put(addr, number);
            // Set after the entry is in its map, so a lookup that sees the flag finds it.
            atomic(by_first_three_->as<std::uint32_t>()[addr >> 8])
                .fetch_or(four_parts_below, std::memory_order_release);
            break;
        }
        if (e.prefix_len >= 3) {
            // Set after the slot, so a lookup that sees the bit finds what the slot holds.
            const std::uint32_t bit = addr >> (8 + filter_shift);
            atomic(filter_->as<std::uint8_t>()[bit >> 3])
                .fetch_or(static_cast<std::uint8_t>(1u << (bit & 7)), std::memory_order_release);
        }
        if (previous != 0) return add_result::replaced;
        prefix_count_.fetch_add(1, std::memory_order_relaxed);
        return add_result::added;
    } catch (const std::bad_alloc&) {
        // An entry stored but not linked is never reachable; the table is unchanged.
        return add_result::no_memory;
    }
}

const entry_t* location_table::lookup(std::uint32_t addr, int usable) const {
    const std::uint32_t p24 = addr >> 8, bit = p24 >> filter_shift;
    if (usable >= 3 &&
        ((atomic(filter_->as<std::uint8_t>()[bit >> 3]).load(std::memory_order_acquire) >> (bit & 7)) & 1)) {
        const std::uint32_t slot = atomic(by_first_three_->as<std::uint32_t>()[p24]).load(std::memory_order_acquire);
        if (usable == 4 && (slot & four_parts_below) != 0)
            if (const std::uint32_t n = by_all_four_->find(addr)) return entry_at(n);
        if (const std::uint32_t n = slot & ~four_parts_below) return entry_at(n);
    }
    if (usable >= 2)
        if (const std::uint32_t n =
                atomic(by_first_two_->as<std::uint32_t>()[addr >> 16]).load(std::memory_order_acquire))
            return entry_at(n);
    if (usable >= 1)
        if (const std::uint32_t n = atomic(by_first_[addr >> 24]).load(std::memory_order_acquire)) return entry_at(n);
    return nullptr;
}

const entry_t* location_table::find_entry(std::string_view address) const {
    if (address.find(':') != std::string_view::npos) {
        const std::optional<ip_address> v6 = parse_ip6_address(address);
        return v6 ? lookup6(*v6) : nullptr;
    }
    // Parts past the first one out of 0..255 cannot match: no stored prefix reaches them.
    std::array<std::int64_t, 4> parts;
    if (const plain_address plain = parse_plain_address(address); plain.count != 0) {
        for (int i = 0; i < 4; ++i) parts[i] = static_cast<std::int64_t>((plain.parts16 >> (16 * i)) & 0xFFFF);
    } else {
        const parsed_address parsed = parse_address(address);
        if (parsed.count > 4) return nullptr;
        parts = parsed.parts;
    }
    int usable = 0;
    std::uint32_t addr = 0;
    while (usable < 4 && parts[usable] >= 0 && parts[usable] <= 255) {
        addr |= static_cast<std::uint32_t>(parts[usable]) << (24 - 8 * usable);
        ++usable;
    }
    return lookup(addr, usable);
}

const entry_t* location_table::find_entry(ip_address address) const {
    if (address.is_v6()) return lookup6(address);
    return lookup(address.host_order(), 4);
}

} // namespace hop
