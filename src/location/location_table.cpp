#include "location/location_table.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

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
        // Loaded once for the whole probe, so a grow in the meantime cannot pair one array's mask
        // with another's slots.
        const slots_t* s = current_.load(std::memory_order_acquire);
        std::uint64_t* slots = s->slots.as<std::uint64_t>();
        for (std::uint64_t i = s->home(key);; i = (i + 1) & s->mask) {
            const std::uint64_t v = atomic(slots[i]).load(std::memory_order_acquire);
            // An empty slot proves the key absent: put takes the first free slot on the key's
            // path, and no slot is emptied again.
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
                // Key and number share one 64-bit word, so a reader gets the old number or the new
                // one, never a mixture.
                atomic(slots[i]).store(word, std::memory_order_release);
                return static_cast<std::uint32_t>(v);
            }
        }
        // At most three quarters of the slots are used, so probes always meet an empty slot. With
        // 1024 slots the 768th key still fits (3072 > 3072 is false); the 769th doubles the array
        // first.
        if ((count_ + 1) * 4 > (s->mask + 1) * 3) s = grow();
        // Probes afresh, because the free slot found above may belong to the array that grow has
        // just replaced.
        place(*s, word, std::memory_order_release);
        ++count_;
        return 0;
    }

private:
    struct slots_t {
        // `bits` is the base-2 logarithm of the slot count: 10 gives shift 54, mask 1023 and 8192
        // bytes.
        explicit slots_t(unsigned bits)
            : shift(64 - bits), mask((std::uint64_t{1} << bits) - 1), slots((std::size_t{8}) << bits) {}
        // The product wraps at 64 bits and the shift keeps its top `bits` bits, so the result lies
        // in 0..mask.
        std::uint64_t home(std::uint32_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> shift; }
        unsigned shift;
        std::uint64_t mask;
        zeroed_pages slots;
    };

    // The key must not be in the array yet and a slot must be free; neither is checked here.
    static void place(slots_t& s, std::uint64_t word, std::memory_order order) {
        std::uint64_t* slots = s.slots.as<std::uint64_t>();
        std::uint64_t i = s.home(static_cast<std::uint32_t>(word >> 32));
        while (atomic(slots[i]).load(std::memory_order_relaxed) != 0) i = (i + 1) & s.mask;
        atomic(slots[i]).store(word, order);
    }

    // 64 - shift is the old bit count, and one more doubles the array. Relaxed stores suffice
    // while copying, since no reader can reach the new array before publish releases it.
    slots_t* grow() {
        slots_t* old = current_.load(std::memory_order_relaxed);
        auto bigger = std::make_unique<slots_t>(64 - old->shift + 1);
        std::uint64_t* slots = old->slots.as<std::uint64_t>();
        for (std::uint64_t i = 0; i <= old->mask; ++i)
            if (const std::uint64_t v = atomic(slots[i]).load(std::memory_order_relaxed); v != 0)
                place(*bigger, v, std::memory_order_relaxed);
        return publish(std::move(bigger));
    }

    // Room is made first, so a failed allocation leaves the current array in force. The release
    // store makes the filled slots visible to the acquire load in find.
    slots_t* publish(std::unique_ptr<slots_t> s) {
        room_for_one(all_);
        slots_t* raw = s.get();
        all_.push_back(std::move(s));
        current_.store(raw, std::memory_order_release);
        return raw;
    }

    std::atomic<slots_t*> current_{nullptr};
    // Since each array doubles the last, all the older ones together are smaller than the current
    // one.
    std::vector<std::unique_ptr<slots_t>> all_;
    std::size_t count_ = 0;
};

namespace {

constexpr std::size_t default_name_block = 16 * 1024;

std::uint32_t pack(const std::array<std::int64_t, 4>& parts) {
    return static_cast<std::uint32_t>(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
}

// Cuts the word to size - 1 bytes and zeroes the rest, so the field always ends in a zero byte.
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
// Adding 2^b makes the top set bit tell the chunk. With b = 8, index 255 gives j = 511: chunk 0,
// offset 255; index 256 gives j = 512: chunk 1, offset 0.
chunk_place place_of(std::uint32_t index, unsigned first_bits) {
    const std::uint64_t j = std::uint64_t{index} + (std::uint64_t{1} << first_bits);
    const unsigned top = 63u - static_cast<unsigned>(__builtin_clzll(j));
    return {top - first_bits, static_cast<std::uint32_t>(j - (std::uint64_t{1} << top))};
}

} // namespace

// The IPv6 prefixes: one open-addressing table of (prefix, length in nibbles) -> entry
// number, and for each /32 the lengths of the prefixes of /32 and longer under it, so that a
// lookup asks only for the lengths there are under its /32, longest first (mostly one or
// two probes), and then for the lengths shorter than /32 there are anywhere.
//
// Lookups take no lock, as for IPv4. The one writer (holding writer_) fills a slot's key
// before it publishes the slot's number, and a /32's lengths after the slot they announce;
// a table that grows is copied into one twice its size, which is then published, and the old
// one stays allocated (a lookup may still be reading it) until the location table goes.
class location_table::ip6_index {
public:
    struct slot {
        std::uint64_t hi, lo; // the prefix, zero past its length
        std::uint32_t number; // 0: the slot is free
        std::uint32_t nibbles;
    };
    // A /32's slot in one word: the /32's 32 bits on top, then bit 1 + (n - 8) set when a
    // prefix of n nibbles (8 to 32) lies under it, and bit 0 set in a slot in use.
    struct top_slot {
        std::uint64_t word;
    };
    static std::uint64_t top_word(std::uint32_t top, std::uint64_t lengths) {
        return std::uint64_t{top} << 32 | (lengths >> 8) << 1 | 1;
    }
    static std::uint64_t lengths_of(std::uint64_t word) { return ((word >> 1) & 0x1FFFFFF) << 8; }
    template <typename T>
    struct array {
        explicit array(std::size_t size) : data(std::make_unique<T[]>(size)), mask(size - 1) {
            std::memset(static_cast<void*>(data.get()), 0, size * sizeof(T));
        }
        std::unique_ptr<T[]> data;
        std::size_t mask;
    };

    ip6_index() {
        publish(slots_, std::make_unique<array<slot>>(64));
        publish(tops_, std::make_unique<array<top_slot>>(64));
    }

    static void split(const ip_address& address, std::uint64_t& hi, std::uint64_t& lo) {
        const std::array<std::uint8_t, 16> b = address.bytes();
        hi = 0;
        lo = 0;
        for (int i = 0; i < 8; ++i) hi = hi << 8 | b[static_cast<std::size_t>(i)];
        for (int i = 8; i < 16; ++i) lo = lo << 8 | b[static_cast<std::size_t>(i)];
    }
    // The first `nibbles` nibbles of hi:lo, the rest zero.
    static void cut(std::uint64_t& hi, std::uint64_t& lo, int nibbles) {
        const int bits = nibbles * 4;
        if (bits <= 64) {
            hi = bits == 64 ? hi : hi & ~(~std::uint64_t{0} >> bits);
            lo = 0;
        } else if (bits < 128) {
            lo &= ~(~std::uint64_t{0} >> (bits - 64));
        }
    }
    static std::size_t hash(std::uint64_t hi, std::uint64_t lo, std::uint64_t nibbles) {
        std::uint64_t h = hi * 0x9E3779B97F4A7C15ull ^ (lo + nibbles) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    static std::size_t hash_top(std::uint32_t top) {
        const std::uint64_t h = (std::uint64_t{top} + 1) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }

    // Readers.
    std::uint32_t find(std::uint64_t hi, std::uint64_t lo, std::uint32_t nibbles) const {
        const array<slot>& table = *slots_.load(std::memory_order_acquire);
        for (std::size_t i = hash(hi, lo, nibbles) & table.mask;; i = (i + 1) & table.mask) {
            slot& s = table.data[i];
            const std::uint32_t number = std::atomic_ref(s.number).load(std::memory_order_acquire);
            if (number == 0) return 0;
            if (std::atomic_ref(s.hi).load(std::memory_order_relaxed) == hi &&
                std::atomic_ref(s.lo).load(std::memory_order_relaxed) == lo &&
                std::atomic_ref(s.nibbles).load(std::memory_order_relaxed) == nibbles)
                return number;
        }
    }
    void prefetch(std::uint64_t hi, std::uint64_t lo, std::uint32_t nibbles) const {
        const array<slot>& table = *slots_.load(std::memory_order_acquire);
        __builtin_prefetch(&table.data[hash(hi, lo, nibbles) & table.mask]);
    }
    std::uint64_t lengths_under(std::uint32_t top) const {
        const array<top_slot>& table = *tops_.load(std::memory_order_acquire);
        for (std::size_t i = hash_top(top) & table.mask;; i = (i + 1) & table.mask) {
            const std::uint64_t word = std::atomic_ref(table.data[i].word).load(std::memory_order_acquire);
            if (word == 0) return 0;
            if (word >> 32 == top) return lengths_of(word);
        }
    }
    std::uint64_t short_lengths() const { return short_lengths_.load(std::memory_order_acquire); }

    // The writer: room for one more of each, made before anything changes (a bad_alloc leaves
    // the index as it was).
    void reserve_one() {
        grow(slots_, count_, [](array<slot>& to, const slot& s) { place(to, s); });
        grow(tops_, top_count_, [](array<top_slot>& to, const top_slot& t) { place_top(to, t); });
    }
    // Links `number` under its prefix; true when the prefix is new.
    bool put(std::uint64_t hi, std::uint64_t lo, std::uint32_t nibbles, std::uint32_t number) {
        const bool known = find(hi, lo, nibbles) != 0;
        place(*slots_.load(std::memory_order_relaxed), slot{hi, lo, number, nibbles});
        if (known) return false;
        ++count_;
        if (nibbles < 8) {
            short_lengths_.fetch_or(std::uint64_t{1} << nibbles, std::memory_order_release);
            return true;
        }
        const auto top = static_cast<std::uint32_t>(hi >> 32);
        if (lengths_under(top) == 0) ++top_count_;
        place_top(*tops_.load(std::memory_order_relaxed), top_slot{top_word(top, std::uint64_t{1} << nibbles)});
        return true;
    }

private:
    template <typename T>
    void publish(std::atomic<array<T>*>& to, std::unique_ptr<array<T>> table) {
        room_for_one(retired_);
        to.store(table.get(), std::memory_order_release);
        retired_.push_back(
            std::unique_ptr<void, void (*)(void*)>(table.release(), [](void* p) { delete static_cast<array<T>*>(p); }));
    }
    template <typename T, typename Place>
    void grow(std::atomic<array<T>*>& table, std::size_t count, const Place& place_one) {
        const array<T>& now = *table.load(std::memory_order_relaxed);
        if ((count + 1) * 2 <= now.mask + 1) return;
        auto bigger = std::make_unique<array<T>>((now.mask + 1) * 2);
        for (std::size_t i = 0; i <= now.mask; ++i)
            if (now.data[i].*used_field<T>() != 0) place_one(*bigger, now.data[i]);
        publish(table, std::move(bigger));
    }
    template <typename T>
    static constexpr auto used_field() {
        if constexpr (std::is_same_v<T, slot>)
            return &slot::number;
        else
            return &top_slot::word;
    }
    template <typename V>
    static void room_for_one(std::vector<V>& v) {
        if (v.size() == v.capacity()) v.reserve(v.size() * 2 + 8);
    }
    static void place(array<slot>& table, const slot& s) {
        for (std::size_t i = hash(s.hi, s.lo, s.nibbles) & table.mask;; i = (i + 1) & table.mask) {
            slot& at = table.data[i];
            const std::uint32_t number = std::atomic_ref(at.number).load(std::memory_order_relaxed);
            if (number != 0 && (at.hi != s.hi || at.lo != s.lo || at.nibbles != s.nibbles)) continue;
            if (number == 0) {
                std::atomic_ref(at.hi).store(s.hi, std::memory_order_relaxed);
                std::atomic_ref(at.lo).store(s.lo, std::memory_order_relaxed);
                std::atomic_ref(at.nibbles).store(s.nibbles, std::memory_order_relaxed);
            }
            std::atomic_ref(at.number).store(s.number, std::memory_order_release);
            return;
        }
    }
    // Adds t's lengths to its /32's.
    static void place_top(array<top_slot>& table, const top_slot& t) {
        const auto top = static_cast<std::uint32_t>(t.word >> 32);
        for (std::size_t i = hash_top(top) & table.mask;; i = (i + 1) & table.mask) {
            std::atomic_ref word(table.data[i].word);
            const std::uint64_t now = word.load(std::memory_order_relaxed);
            if (now != 0 && now >> 32 != top) continue;
            if (now == 0)
                word.store(t.word, std::memory_order_release);
            else
                word.fetch_or(t.word, std::memory_order_release);
            return;
        }
    }

    std::atomic<array<slot>*> slots_{nullptr};
    std::atomic<array<top_slot>*> tops_{nullptr};
    std::atomic<std::uint64_t> short_lengths_{0};
    std::size_t count_ = 0, top_count_ = 0;
    std::vector<std::unique_ptr<void, void (*)(void*)>> retired_; // every array made, the live ones too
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

// Defined here because the unique_ptr members need the complete private classes to delete them.
location_table::~location_table() = default;

std::size_t location_table::size() const { return prefix_count_.load(std::memory_order_relaxed); }

// Numbers start at 1, so 0 must not be passed. A relaxed load is enough: the number came from an
// acquire load, and the chunk was published before that number.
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
        std::uint64_t hi = 0, lo = 0;
        ip6_index::split(prefix, hi, lo);
        ip6_index::cut(hi, lo, nibbles);
        ip6_->reserve_one();
        const std::uint32_t number = store_entry(e, name);
        if (!ip6_->put(hi, lo, static_cast<std::uint32_t>(nibbles), number)) return add_result::replaced;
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
    std::uint64_t hi = 0, lo = 0;
    ip6_index::split(address, hi, lo);
    const ip6_index& index = *ip6_;
    const auto probe = [&](int nibbles) -> const entry_t* {
        std::uint64_t h = hi, l = lo;
        ip6_index::cut(h, l, nibbles);
        const std::uint32_t number = index.find(h, l, static_cast<std::uint32_t>(nibbles));
        return number != 0 ? entry_at(number) : nullptr;
    };
    // A /48 is the commonest IPv6 route: its slot is fetched while the /32's lengths are.
    index.prefetch(hi & ~std::uint64_t{0xFFFF}, 0, 12);
    for (std::uint64_t left = index.lengths_under(static_cast<std::uint32_t>(hi >> 32)); left != 0;) {
        const int nibbles = 63 - __builtin_clzll(left);
        left &= ~(std::uint64_t{1} << nibbles);
        if (const entry_t* e = probe(nibbles)) return e;
    }
    for (std::uint64_t left = index.short_lengths(); left != 0;) {
        const int nibbles = 63 - __builtin_clzll(left);
        left &= ~(std::uint64_t{1} << nibbles);
        if (const entry_t* e = probe(nibbles)) return e;
    }
    return nullptr;
}

namespace {
constexpr std::uint32_t many_entries = 65536;
} // namespace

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

void location_table::expect_records(std::size_t count) {
    std::lock_guard lock(writer_);
    // Records in no order write all over the array long before the table holds many_entries:
    // large pages offered only then would find it filled with small ones.
    if (std::size_t{entry_count_} + count >= many_entries) by_first_three_->offer_huge_pages();
}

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
