// Finder construction, set-up, address mapping and reads.
#include <algorithm>

#include "finder/finder.h"
#include "common/byte_order.h"

namespace corvane {

FunctionFinder::FunctionFinder(const uint8_t* data_, uint64_t size_, uint32_t base_)
    : data(data_), size(size_), base(base_) {}

void FunctionFinder::add_data_range(uint32_t start, uint32_t end, std::string name) {
    data_ranges.push_back({start, end, std::move(name)});
}

void FunctionFinder::add_code_copy(uint32_t dest, uint32_t src, uint32_t size_, std::string name) {
    code_copies.push_back({dest, src, size_, std::move(name)});
}

void FunctionFinder::add_exclude(uint32_t address, std::string reason) {
    excludes.insert(address);
    exclude_reasons[address] = std::move(reason);
}

void FunctionFinder::add_seed(FunctionSeed seed) {
    // The key is taken first because the next line moves the seed away.
    if (seed.pinned) pinned_keys.insert(function_key(seed.address, seed.mode));
    seeds.push_back(std::move(seed));
}

// Translates an address inside a copied block to where its bytes come from; other addresses pass
// through. With dest 0x03000000 and src 0x08001000, 0x03000010 becomes 0x08001010. The first
// matching copy wins, and out stays untouched on failure.
bool FunctionFinder::map_addr_to_source(uint32_t a, uint32_t* out) const {
    uint32_t mapped = a;
    for (const CodeCopy& c : code_copies) {
        // Subtracting first avoids forming dest + size, which could wrap at the top of the address
        // space.
        if (c.dest <= a && a - c.dest < c.size) {
            mapped = a - c.dest + c.src;
            break;
        }
    }
    if (!in_image(mapped)) return false;
    *out = mapped;
    return true;
}

bool FunctionFinder::can_read_at(uint32_t a, uint32_t n) const {
    uint32_t mapped;
    if (!map_addr_to_source(a, &mapped)) return false;
    // The sum is done in 64 bits, so a large n cannot wrap round and pass the test.
    return uint64_t(mapped - base) + n <= size;
}

// An address with no mapping falls back to its plain distance from base, which may lie outside the
// image, so read_u32 and read_u16 need can_read_at to have passed first.
uint32_t FunctionFinder::image_offset(uint32_t a) const {
    uint32_t mapped;
    return (map_addr_to_source(a, &mapped) ? mapped : a) - base;
}

uint32_t FunctionFinder::read_u32(uint32_t a) const {
    return le32(data + image_offset(a));
}

uint16_t FunctionFinder::read_u16(uint32_t a) const {
    return le16(data + image_offset(a));
}

uint32_t FunctionFinder::read_u32_public(uint32_t a) const {
    return can_read_at(a, 4) ? read_u32(a) : 0;
}

bool FunctionFinder::addr_in_data_range(uint32_t a) const {
    // Accepted jump tables make this list long on a real cartridge (thousands
    // of tables), and the scan asks once per instruction.
    constexpr std::size_t kUnsortedTail = 32;
    const std::size_t n = data_ranges.size();
    // Size is all that is compared here, so code that swaps indexed entries without shrinking the
    // list must call drop_range_index itself.
    if (range_index_count_ > n) drop_range_index();  // the list was cut back
    if (n - range_index_count_ > kUnsortedTail) {
        const std::size_t old = range_index_.size();
        for (std::size_t i = range_index_count_; i < n; ++i)
            range_index_.push_back({data_ranges[i].start, data_ranges[i].end, 0});
        auto by_start = [](const RangeIndexEntry& x, const RangeIndexEntry& y) {
            return x.start < y.start;
        };
        std::sort(range_index_.begin() + old, range_index_.end(), by_start);
        std::inplace_merge(range_index_.begin(), range_index_.begin() + old, range_index_.end(),
                           by_start);
        // The merge can put new ranges between old ones, so the running maximum is rebuilt over
        // the whole index.
        uint32_t running = 0;
        for (RangeIndexEntry& e : range_index_) {
            running = std::max(running, e.end);
            e.max_end = running;
        }
        range_index_count_ = n;
    }
    for (std::size_t i = range_index_count_; i < n; ++i)
        if (data_ranges[i].start <= a && a < data_ranges[i].end) return true;
    auto it = std::upper_bound(range_index_.begin(), range_index_.end(), a,
                               [](uint32_t v, const RangeIndexEntry& e) { return v < e.start; });
    // The entry before it is the last with start <= a, and its max_end covers the earlier entries
    // too. With [0x100,0x500) and [0x200,0x210), a = 0x300 lands on the second, whose max_end of
    // 0x500 still reveals the first.
    return it != range_index_.begin() && std::prev(it)->max_end > a;
}

void FunctionFinder::drop_range_index() const {
    range_index_.clear();
    range_index_count_ = 0;
}

const DataRange* FunctionFinder::find_data_range(uint32_t a) const {
    for (const DataRange& r : data_ranges)
        if (r.start <= a && a < r.end) return &r;
    return nullptr;
}

void FunctionFinder::record_collision(uint32_t address, uint32_t function_start,
                                      std::string function_name, std::string kind) {
    // A quiet run leaves just a flag behind, with no entry in the list.
    if (quiet) {
        collision_in_quiet = true;
        return;
    }
    Collision c;
    c.address = address;
    c.function_start = function_start;
    c.function_name = std::move(function_name);
    c.kind = std::move(kind);
    if (const DataRange* r = find_data_range(address)) {
        c.range_start = r->start;
        c.range_end = r->end;
        c.range_name = r->name;
    }
    collisions.push_back(std::move(c));
}

}  // namespace corvane
