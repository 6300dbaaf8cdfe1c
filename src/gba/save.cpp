/*
 * Emulates a cartridge's save chip as EEPROM, Flash or SRAM: configuring sizes the chip and wipes
 * it to 0xFF, loading a save image fills it, and the bus accesses then read or change the same
 * bytes. EEPROM talks one bit at a time through a request buffer, Flash through a command state
 * machine, and SRAM directly. All three share one dirty flag, which changed bytes and erases set
 * and which configuring or loading clears. Snapshots carry contents and unfinished protocol state
 * alike, and restoring one checks a copy completely before it replaces the live chip.
 */
#include "gba/save.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace gba {

namespace {

using corvane::debug::SnapshotReader;

constexpr std::uint32_t kEepromAnswerBits = 68;  // 4 dummy bits, then 64 data bits
// Wider than the largest chip needs: its 1024 blocks take ten bits, so the mask has to drop the
// upper four address bits a request carries.
constexpr std::uint32_t kEepromMaxAddressBits = 14;
// The mask selects 8-byte blocks, not bytes: 8192 / 8 - 1 = 1023.
constexpr std::uint32_t kEepromMaxMask = GbaSave::kEepromCapacity / 8 - 1;

// Used both to configure the chip and to check a snapshot, so the two accept the same sizes.
bool valid_sram_size(std::uint64_t s) {
    return s == 0x8000 || s == 0x10000;
}
bool valid_flash_size(std::uint64_t s) {
    return s == GbaSave::kFlashBankSize || s == 2 * GbaSave::kFlashBankSize;
}

// The addressing that follows from an EEPROM's size. Configuring stores it and snapshot checking
// recomputes it, so a saved mask or address width that disagrees with its size is caught.
struct EepromGeometry {
    std::uint64_t size;
    // Highest block number, applied to the address after it is assembled.
    std::uint32_t mask;
    // Address length within a request, which also fixes where the request's data and its end lie.
    std::uint32_t address_bits;
};

// What configure_eeprom makes of a requested size.
EepromGeometry eeprom_geometry(std::uint64_t size) {
    // Zero and oversized requests fall back to the full chip. Otherwise 512 bytes gives mask 63
    // with 6 address bits, while 1024 bytes gives mask 127 and already needs the 14-bit form.
    if (size == 0 || size > GbaSave::kEepromCapacity)
        return {GbaSave::kEepromCapacity, kEepromMaxMask, kEepromMaxAddressBits};
    // Sizes below one block keep block 0 rather than a mask of all ones.
    return {size, size >= 8 ? static_cast<std::uint32_t>(size / 8 - 1) : 0u,
            size <= 512 ? 6u : kEepromMaxAddressBits};
}

// A write request of A + 67 bits completes at once, so a request still being
// collected is shorter.
std::uint32_t longest_pending_request(std::uint32_t address_bits) {
    // One less than a complete write: 72 bits with 6 address bits, 80 with 14.
    return address_bits + 66;
}

// Reads a counted block, refusing a count above `max` before anything is
// allocated. Missing bytes leave the reader failed.
bool read_block(SnapshotReader& r, std::vector<std::uint8_t>& v, std::uint64_t max,
                std::uint8_t fill, const char* what) {
    // The count comes from the snapshot, so it has to be bounded before it decides an allocation.
    // The caller must test the reader after a true result, because true also covers a body that
    // ran out.
    const std::uint32_t count = r.u32();
    if (!r.ok) return true;  // cut short before it: the group refuses the body
    if (count > max)
        return r.refuse("SAV0: %s of %u bytes, more than any chip holds", what, count);
    // The block is sized before the read, which needs the room.
    v.assign(count, fill);
    r.bytes(v.data(), count);
    return true;
}

// Whole multiples of 1024 print in KiB and the rest in bytes: 8192 becomes "8 KiB" and 512 becomes
// "512-byte".
std::string size_text(std::uint64_t bytes) {
    char text[32];
    if (bytes % 1024 == 0)
        std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>(bytes / 1024));
    else
        std::snprintf(text, sizeof text, "%llu-byte", static_cast<unsigned long long>(bytes));
    return text;
}

// "8 KiB EEPROM", "64 KiB Flash + 32 KiB SRAM", "no save chip".
std::string chip_text(const GbaSave& s) {
    std::string text;
    auto add = [&text](bool present, std::uint64_t size, const char* kind) {
        if (!present) return;
        if (!text.empty()) text += " + ";
        text += size_text(size) + " " + kind;
    };
    add(s.eeprom_present, s.eeprom_size, "EEPROM");
    add(s.flash_present, s.flash_size, "Flash");
    add(s.sram_present, s.sram_size, "SRAM");
    return text.empty() ? "no save chip" : text;
}

// Compares only which chips are present and their sizes. Contents, pending commands and the dirty
// flag may differ, since those are what a snapshot is meant to bring back.
bool same_chip(const GbaSave& a, const GbaSave& b) {
    return a.eeprom_present == b.eeprom_present && a.eeprom_size == b.eeprom_size &&
           a.flash_present == b.flash_present && a.flash_size == b.flash_size &&
           a.sram_present == b.sram_present && a.sram_size == b.sram_size;
}

// Accepts only states that the bit protocol can reach. The size is checked first, then the
// geometry derived from it, because the later limits on request length and read address are
// computed from that geometry.
bool check_eeprom(const GbaSave& t, SnapshotReader& r) {
    if (!t.eeprom_present) {
        if (t.eeprom_size != 0 || t.eeprom_address_bits != 0 || t.eeprom_address_mask != 0 ||
            !t.eeprom_bits.empty() || t.eeprom_read_pending || t.eeprom_read_base != 0 ||
            t.eeprom_read_index != 0)
            return r.refuse("SAV0: absent EEPROM with a size or a request");
        return true;
    }
    if (t.eeprom_size == 0 || t.eeprom_size > GbaSave::kEepromCapacity)
        return r.refuse("SAV0: EEPROM size %llu outside 1 to 8192",
                        static_cast<unsigned long long>(t.eeprom_size));
    const EepromGeometry g = eeprom_geometry(t.eeprom_size);
    if (t.eeprom_address_bits != g.address_bits || t.eeprom_address_mask != g.mask)
        return r.refuse(
            "SAV0: EEPROM of %llu bytes with %u address bits and mask 0x%X; its size has %u and "
            "0x%X",
            static_cast<unsigned long long>(t.eeprom_size), t.eeprom_address_bits,
            t.eeprom_address_mask, g.address_bits, g.mask);

    // Requests are collected only while their code is one: a code of 0,0 or
    // 0,1 is dropped at its second bit and a read request completes at A + 3.
    const std::vector<std::uint8_t>& bits = t.eeprom_bits;
    // With 6 address bits a read request completes at bit 9, so at most 8 of its bits can be
    // waiting, while a write may hold up to 72.
    const std::size_t n = bits.size();
    if (n > longest_pending_request(g.address_bits))
        return r.refuse("SAV0: EEPROM request of %zu bits, longer than any pending one", n);
    for (std::uint8_t b : bits)
        if (b > 1) return r.refuse("SAV0: EEPROM request bit of value %u", unsigned{b});
    if (n >= 2 && bits[0] != 1) return r.refuse("SAV0: EEPROM request kept with code 0");
    if (n >= 2 && bits[1] == 1 && n > g.address_bits + 2)
        return r.refuse("SAV0: EEPROM read request of %zu bits kept past its end", n);

    // The index returns to 0 when the last answer bit is taken, so a nonzero index without a
    // pending read cannot arise.
    if (t.eeprom_read_index >= kEepromAnswerBits || (!t.eeprom_read_pending && t.eeprom_read_index))
        return r.refuse("SAV0: EEPROM answer bit %u with a read %s", t.eeprom_read_index,
                        t.eeprom_read_pending ? "pending" : "not pending");
    // Read addresses are block numbers times 8. For 512 bytes the mask is 63, so the highest valid
    // base is 504.
    if (t.eeprom_read_base % 8 != 0 || t.eeprom_read_base > std::uint64_t{g.mask} * 8)
        return r.refuse("SAV0: EEPROM read at byte %u, not a block of this chip",
                        t.eeprom_read_base);
    return true;
}

// The identity is checked before presence, so even an absent Flash must carry these codes,
// together with a bank count of 1.
bool check_flash(const GbaSave& t, SnapshotReader& r) {
    // Both sizes of chip answer with the same maker and device codes.
    if (t.flash_maker_id != 0xC2 || t.flash_device_id != 0x09)
        return r.refuse("SAV0: Flash identity 0x%02X/0x%02X is not the chip's 0xC2/0x09",
                        unsigned{t.flash_maker_id}, unsigned{t.flash_device_id});
    if (!t.flash_present) {
        if (t.flash_size != 0 || t.flash_bank_count != 1 || t.flash_state != 0 ||
            t.flash_id_mode || t.flash_bank != 0 || !t.flash_data.empty())
            return r.refuse("SAV0: absent Flash with a size, data or command state");
        return true;
    }
    if (!valid_flash_size(t.flash_size))
        return r.refuse("SAV0: Flash size %llu of no chip",
                        static_cast<unsigned long long>(t.flash_size));
    // The bank count is redundant with the size but is stored separately, and it decides whether a
    // bank switch has any effect, so both must agree.
    if (t.flash_bank_count != t.flash_size / GbaSave::kFlashBankSize)
        return r.refuse("SAV0: %u Flash banks for %s", t.flash_bank_count,
                        size_text(t.flash_size).c_str());
    // Reads and writes add the bank's base to the offset, so a bank past the last one would
    // address nothing.
    if (t.flash_bank >= t.flash_bank_count)
        return r.refuse("SAV0: Flash bank %u selected of %u", unsigned{t.flash_bank},
                        t.flash_bank_count);
    if (t.flash_state > 7) return r.refuse("SAV0: Flash command state %u unknown", unsigned{t.flash_state});
    // The vector's own length bounds all Flash accesses, so it has to match the declared size
    // exactly.
    if (t.flash_data.size() != t.flash_size)
        return r.refuse("SAV0: %zu bytes of Flash data for a %s chip", t.flash_data.size(),
                        size_text(t.flash_size).c_str());
    return true;
}

// An absent chip must have neither size nor data; a present one needs an allowed size and exactly
// that many bytes.
bool check_sram(const GbaSave& t, SnapshotReader& r) {
    if (!t.sram_present) {
        if (t.sram_size != 0 || !t.sram_data.empty())
            return r.refuse("SAV0: absent SRAM with a size or data");
        return true;
    }
    if (!valid_sram_size(t.sram_size))
        return r.refuse("SAV0: SRAM size %llu of no chip",
                        static_cast<unsigned long long>(t.sram_size));
    if (t.sram_data.size() != t.sram_size)
        return r.refuse("SAV0: %zu bytes of SRAM data for a %s chip", t.sram_data.size(),
                        size_text(t.sram_size).c_str());
    return true;
}

}  // namespace

// The EEPROM store has a fixed capacity and exists even without the chip, so it begins in the
// erased state.
GbaSave::GbaSave() {
    eeprom_data.fill(0xFF);
}

// An unsupported size becomes 32 KiB. Configuring again discards the contents, so a save image has
// to be loaded afterwards.
void GbaSave::configure_sram(std::uint64_t size) {
    sram_present = true;
    sram_size = valid_sram_size(size) ? size : 0x8000;
    sram_data.assign(sram_size, 0xFF);
    dirty = false;
}

// The whole store is erased, including the part beyond a smaller chip's size, and any half-sent
// request is dropped because its length depended on the old address width.
void GbaSave::configure_eeprom(std::uint64_t size) {
    eeprom_present = true;
    const EepromGeometry g = eeprom_geometry(size);
    eeprom_size = g.size;
    eeprom_address_mask = g.mask;
    eeprom_address_bits = g.address_bits;
    eeprom_data.fill(0xFF);
    drop_eeprom_request();
    eeprom_read_base = 0;
    dirty = false;
}

// An unsupported size becomes two banks. The command state returns to idle in bank 0, as a
// sequence begun earlier has no meaning for the new chip.
void GbaSave::configure_flash(std::uint64_t size) {
    flash_present = true;
    flash_size = valid_flash_size(size) ? size : 2 * kFlashBankSize;
    flash_bank_count = static_cast<std::uint32_t>(flash_size / kFlashBankSize);
    flash_maker_id = 0xC2;
    flash_device_id = 0x09;
    flash_state = 0;
    flash_id_mode = false;
    flash_bank = 0;
    flash_data.assign(flash_size, 0xFF);
    dirty = false;
}

// An image shorter than the chip is accepted and the rest stays 0xFF; a longer one is refused with
// nothing changed. A null pointer is allowed only with length 0, which leaves the chip erased.
bool GbaSave::load_sram_bytes(const std::uint8_t* data, std::uint64_t length) {
    if (!sram_present || (!data && length) || length > sram_data.size()) return false;
    std::fill(sram_data.begin(), sram_data.end(), 0xFF);
    if (length) std::memcpy(sram_data.data(), data, length);
    dirty = false;
    return true;
}

// The limit is the configured size rather than the capacity of the store, so a 512-byte chip
// refuses a 513-byte image. Pending requests and answers are dropped, since they refer to the old
// contents.
bool GbaSave::load_eeprom_bytes(const std::uint8_t* data, std::uint64_t length) {
    if (!eeprom_present || (!data && length) || length > eeprom_size) return false;
    eeprom_data.fill(0xFF);
    if (length) std::memcpy(eeprom_data.data(), data, length);
    drop_eeprom_request();
    eeprom_read_base = 0;
    dirty = false;
    return true;
}

// Loading also returns the chip to idle, bank 0 and normal reads, so the next read sees the
// image's first bank and not the identity codes.
bool GbaSave::load_flash_bytes(const std::uint8_t* data, std::uint64_t length) {
    if (!flash_present || (!data && length) || length > flash_data.size()) return false;
    std::fill(flash_data.begin(), flash_data.end(), 0xFF);
    if (length) std::memcpy(flash_data.data(), data, length);
    flash_state = 0;
    flash_bank = 0;
    flash_id_mode = false;
    dirty = false;
    return true;
}

std::vector<std::uint8_t> GbaSave::sram_bytes() const {
    return sram_present ? sram_data : std::vector<std::uint8_t>{};
}

// Copies only the configured size; the fixed store may be larger, and exporting the rest would
// change the save file's length.
std::vector<std::uint8_t> GbaSave::eeprom_bytes() const {
    if (!eeprom_present) return {};
    return {eeprom_data.begin(), eeprom_data.begin() + static_cast<std::ptrdiff_t>(eeprom_size)};
}

std::vector<std::uint8_t> GbaSave::flash_bytes() const {
    return flash_present ? flash_data : std::vector<std::uint8_t>{};
}

std::uint8_t GbaSave::sram_read(std::uint32_t offset) const {
    if (!sram_present || sram_data.empty()) return 0xFF;
    // Offsets past the end wrap round: on a 32 KiB chip 0x8005 reads byte 5. The emptiness test
    // above keeps the modulo from dividing by zero.
    return sram_data[offset % sram_data.size()];
}

void GbaSave::sram_write(std::uint32_t offset, std::uint8_t value) {
    if (!sram_present || sram_data.empty()) return;
    std::uint8_t& b = sram_data[offset % sram_data.size()];
    // Rewriting the same value leaves the flag alone, so it reports a real change of contents.
    if (b != value) {
        b = value;
        dirty = true;
    }
}

// Identity mode hides the data until a 0xF0 write ends it. Otherwise the 16-bit offset is placed
// in the selected bank, and an address outside the data reads as 0xFF.
std::uint8_t GbaSave::flash_read(std::uint32_t offset) const {
    if (!flash_present) return 0xFF;
    offset &= 0xFFFF;
    if (flash_id_mode) {
        if (offset == 0) return flash_maker_id;
        if (offset == 1) return flash_device_id;
        return 0xFF;
    }
    const std::uint64_t addr = std::uint64_t{flash_bank} * kFlashBankSize + offset;
    return addr < flash_data.size() ? flash_data[addr] : 0xFF;
}

// Each write advances the command sequence by one step, and an unexpected value or offset returns
// it to idle. Commands begin with 0xAA at 0x5555 and 0x55 at 0x2AAA; an erase needs that pair a
// second time after 0x80.
void GbaSave::flash_write(std::uint32_t offset, std::uint8_t value) {
    if (!flash_present) return;
    offset &= 0xFFFF;
    // 0xF0 aborts a sequence and leaves identity mode, except in state 6, where the byte is data
    // to be stored and may well be 0xF0.
    if (value == 0xF0 && flash_state != 6) {
        flash_state = 0;
        flash_id_mode = false;
        return;
    }
    const std::uint64_t bank_base = std::uint64_t{flash_bank} * kFlashBankSize;
    switch (flash_state) {
        case 0:
            flash_state = (value == 0xAA && offset == 0x5555) ? 1 : 0;
            break;
        case 1:
            flash_state = (value == 0x55 && offset == 0x2AAA) ? 2 : 0;
            break;
        case 2:
            // Idle is set first, so an unknown command or a wrong offset ends the sequence; the
            // cases that need another write override it.
            flash_state = 0;
            if (offset != 0x5555) break;
            if (value == 0x80)
                flash_state = 3;
            else if (value == 0x90)
                flash_id_mode = true;
            else if (value == 0xA0)
                flash_state = 6;
            else if (value == 0xB0)
                flash_state = 7;
            break;
        case 3:
            flash_state = (value == 0xAA && offset == 0x5555) ? 4 : 0;
            break;
        case 4:
            flash_state = (value == 0x55 && offset == 0x2AAA) ? 5 : 0;
            break;
        case 5:
            // A full erase clears both banks and needs the command offset, whereas for a sector
            // erase the offset itself picks the sector.
            if (value == 0x10 && offset == 0x5555) {
                std::fill(flash_data.begin(), flash_data.end(), 0xFF);
                dirty = true;
            } else if (value == 0x30) {
                // The sector is the 4 KiB around the offset within the current bank: 0x3ABC erases
                // 0x3000 to 0x3FFF. Both ends are clamped to the data so that the iterators stay
                // valid.
                const std::uint64_t start =
                    std::min<std::uint64_t>(bank_base + (offset & 0xF000), flash_data.size());
                const std::uint64_t stop =
                    std::min<std::uint64_t>(start + 0x1000, flash_data.size());
                std::fill(flash_data.begin() + static_cast<std::ptrdiff_t>(start),
                          flash_data.begin() + static_cast<std::ptrdiff_t>(stop), 0xFF);
                dirty = true;
            }
            flash_state = 0;
            break;
        case 6: {
            const std::uint64_t addr = bank_base + offset;
            // One byte is programmed per sequence; the next byte needs the unlock writes and 0xA0
            // again.
            if (addr < flash_data.size() && flash_data[addr] != value) {
                flash_data[addr] = value;
                dirty = true;
            }
            flash_state = 0;
            break;
        }
        case 7:
            // The offset is not examined here. A chip with one bank stays at bank 0 whatever the
            // value, which keeps the bank below the bank count.
            flash_bank = flash_bank_count == 2 ? static_cast<std::uint8_t>(value & 1) : 0;
            flash_state = 0;
            break;
        default:
            flash_state = 0;
            break;
    }
}

// Returns 1 when no read is pending. Otherwise each call consumes one of the 68 answer bits, so
// even a caller that ignores the result moves the answer on.
std::uint16_t GbaSave::eeprom_read_bit() {
    if (!eeprom_present || !eeprom_read_pending) return 1;
    const std::uint32_t i = eeprom_read_index;
    std::uint16_t bit = 0;
    if (i >= 4) {
        // Data goes out from the top bit of each byte. For answer bit 13, (13 - 4) / 8 selects the
        // second byte and 7 - 9 % 8 selects its bit 6.
        const std::uint64_t byte = std::uint64_t{eeprom_read_base} + (i - 4) / 8;
        if (byte < eeprom_size) bit = (eeprom_data[byte] >> (7 - (i - 4) % 8)) & 1;
    }
    if (++eeprom_read_index >= kEepromAnswerBits) {
        eeprom_read_pending = false;
        eeprom_read_index = 0;
    }
    return bit;
}

// Collects one bit per call and acts when the request's length shows it is complete. The first two
// bits are the code: 1,1 reads and 1,0 writes; others are dropped as soon as the second bit
// arrives.
void GbaSave::eeprom_write_bit(std::uint16_t value) {
    if (!eeprom_present) return;
    eeprom_bits.push_back(static_cast<std::uint8_t>(value & 1));
    const std::size_t n = eeprom_bits.size();
    const std::size_t a = eeprom_address_bits;
    if (n < 2) return;
    const bool read_request = eeprom_bits[0] == 1 && eeprom_bits[1] == 1;
    const bool write_request = eeprom_bits[0] == 1 && eeprom_bits[1] == 0;
    if (n <= a + 67) {
        if (read_request) {
            // Two code bits, the address and one closing bit: 9 bits for a 6-bit address, 17 for a
            // 14-bit one.
            if (n == a + 3) finish_eeprom_read();
            return;
        }
        if (write_request) {
            // As for a read but with 64 data bits before the closing bit: 73 or 81 in total.
            if (n == a + 67) finish_eeprom_write();
            return;
        }
    }
    drop_eeprom_request();
}

// Cancels the answer being read as well as the bits collected, so completing a read must not go
// through here.
void GbaSave::drop_eeprom_request() {
    eeprom_bits.clear();
    eeprom_read_pending = false;
    eeprom_read_index = 0;
}

// Assembles the address from the highest bit down, starting after the two code bits, and returns a
// block number. With 6 address bits, 0,0,0,1,0,1 gives block 5, which the callers turn into byte
// 40.
std::uint32_t GbaSave::command_address() const {
    std::uint32_t addr = 0;
    for (std::uint32_t k = 0; k < eeprom_address_bits; ++k) {
        const std::size_t pos = 2 + k;
        const std::uint32_t bit = pos < eeprom_bits.size() ? (eeprom_bits[pos] & 1u) : 0u;
        addr = (addr << 1) | bit;
    }
    return addr & eeprom_address_mask;
}

std::uint32_t GbaSave::finish_eeprom_read() {
    // The address must be taken before the request bits are cleared, since it is decoded from
    // them. Restarting the index makes a new read replace an answer only partly taken.
    eeprom_read_base = command_address() * 8;
    eeprom_read_index = 0;
    eeprom_read_pending = true;
    eeprom_bits.clear();
    return eeprom_read_base;
}

void GbaSave::finish_eeprom_write() {
    const std::uint64_t base = std::uint64_t{command_address()} * 8;
    // Data follows the code and the address. With 6 address bits it starts at position 8, so the
    // second byte begins at 16 and the closing bit at 72 is not stored.
    const std::size_t first = eeprom_address_bits + 2;
    for (std::uint32_t k = 0; k < 8; ++k) {
        std::uint8_t byte = 0;
        for (std::uint32_t b = 0; b < 8; ++b) {
            const std::size_t pos = first + 8 * k + b;
            byte = static_cast<std::uint8_t>(
                (byte << 1) | (pos < eeprom_bits.size() ? (eeprom_bits[pos] & 1) : 0));
        }
        const std::uint64_t addr = base + k;
        // Bytes are compared one by one, so writing back an identical block does not mark the save
        // as changed.
        if (addr < eeprom_size && eeprom_data[addr] != byte) {
            eeprom_data[addr] = byte;
            dirty = true;
        }
    }
    drop_eeprom_request();
}

// The order and widths here are the format that restoring reads back, so both must change
// together. Chips that are absent are written too, with empty data blocks.
void GbaSave::serialize(corvane::debug::SnapshotWriter& w) const {
    w.boolean(eeprom_present);
    w.boolean(dirty);
    w.u64(eeprom_size);
    w.u32(eeprom_address_bits);
    w.u32(eeprom_address_mask);
    // The full fixed store goes out without a count, whatever size is configured; the variable
    // blocks below each have a 32-bit count in front.
    w.bytes(eeprom_data.data(), eeprom_data.size());
    w.u32(static_cast<std::uint32_t>(eeprom_bits.size()));
    w.bytes(eeprom_bits.data(), eeprom_bits.size());
    w.boolean(eeprom_read_pending);
    w.u32(eeprom_read_base);
    w.u32(eeprom_read_index);

    w.boolean(flash_present);
    w.u64(flash_size);
    w.u32(flash_bank_count);
    w.u8(flash_maker_id);
    w.u8(flash_device_id);
    w.u8(flash_state);
    w.boolean(flash_id_mode);
    w.u8(flash_bank);
    w.u32(static_cast<std::uint32_t>(flash_data.size()));
    w.bytes(flash_data.data(), flash_data.size());

    w.boolean(sram_present);
    w.u64(sram_size);
    w.u32(static_cast<std::uint32_t>(sram_data.size()));
    w.bytes(sram_data.data(), sram_data.size());
}

void GbaSave::deserialize(corvane::debug::SnapshotReader& r) {
    // Everything lands in a copy first, so a section that no real chip could
    // have produced leaves this one exactly as it was.
    GbaSave t = *this;

    t.eeprom_present = r.boolean();
    t.dirty = r.boolean();
    t.eeprom_size = r.u64();
    t.eeprom_address_bits = r.u32();
    t.eeprom_address_mask = r.u32();
    r.bytes(t.eeprom_data.data(), t.eeprom_data.size());
    // The address width just read is not verified yet, so the count is held to the widest chip's
    // limit of 80 bits; the exact limit is applied in the check below.
    if (!read_block(r, t.eeprom_bits, longest_pending_request(kEepromMaxAddressBits), 0,
                    "EEPROM request"))
        return;
    t.eeprom_read_pending = r.boolean();
    t.eeprom_read_base = r.u32();
    t.eeprom_read_index = r.u32();
    // Tested before the checks, so a truncated body is reported as such rather than judged on
    // values that were never read.
    if (!r.ok) {
        r.refuse("SAV0: body ends inside its EEPROM group");
        return;
    }
    if (!check_eeprom(t, r)) return;

    // The Flash and SRAM groups are optional trailing parts; a group that is
    // absent keeps the chip's own values.
    if (r.remaining() != 0) {
        t.flash_present = r.boolean();
        t.flash_size = r.u64();
        t.flash_bank_count = r.u32();
        t.flash_maker_id = r.u8();
        t.flash_device_id = r.u8();
        t.flash_state = r.u8();
        t.flash_id_mode = r.boolean();
        t.flash_bank = r.u8();
        // Allows up to two banks here; whether the length matches the declared size is settled by
        // the Flash check.
        if (!read_block(r, t.flash_data, 2 * kFlashBankSize, 0xFF, "Flash data")) return;
        if (!r.ok) {
            r.refuse("SAV0: body ends inside its Flash group");
            return;
        }
        if (!check_flash(t, r)) return;
        // Nested in the Flash group, because SRAM data can only be found after all of the Flash
        // fields have been read.
        if (r.remaining() != 0) {
            t.sram_present = r.boolean();
            t.sram_size = r.u64();
            if (!read_block(r, t.sram_data, 0x10000, 0xFF, "SRAM data")) return;
            if (!r.ok) {
                r.refuse("SAV0: body ends inside its SRAM group");
                return;
            }
            if (!check_sram(t, r)) return;
        }
    }

    // Groups left out keep this chip's values, so an EEPROM state that ends early, loaded into a
    // Flash cartridge, would show both chips as present. It is stopped here.
    if (int{t.eeprom_present} + int{t.flash_present} + int{t.sram_present} > 1) {
        r.refuse("SAV0: the load would leave several save chips (%s)", chip_text(t).c_str());
        return;
    }
    // A cartridge's chip never changes; taking another one would also make
    // the next save-file write export an image of the wrong kind or size.
    if (!same_chip(t, *this)) {
        r.refuse("SAV0: the state's %s differs from this cartridge's %s", chip_text(t).c_str(),
                 chip_text(*this).c_str());
        return;
    }
    *this = std::move(t);
}

}  // namespace gba
