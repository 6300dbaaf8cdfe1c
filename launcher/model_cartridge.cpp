/*
 * Takes a chosen game file into the launcher model, judges it, and keeps the paths of a disc set
 * and the small .cfg files that remember them. launcher_model_set_rom is the hub: picking a disc,
 * or changing the path of the selected one, ends there, so results of the previous file are
 * cleared in one place. It hashes cartridge images, matches the path to a disc slot and identifies
 * discs. The checksum flags it leaves feed lm_configured_checks_pass, which decides the verified
 * state and whether lm_persist_cart_rom writes. The persist functions store what the model holds
 * at that moment, so they belong after set_rom.
 */
#include "launcher/model_cartridge.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/asset_resolver.h"
#include "launcher/bounded_read.h"
#include "launcher/fixed_text.h"
#include "launcher/launcher_digest.h"
#include "launcher/rom_patch.h"
#include "launcher/settings_io.h"

namespace fs = std::filesystem;
using corvane::launcher::kRomImageLimit;

namespace {

constexpr const char* kSbiFirst = "Select a supported disc first, then select its matching SBI file.";
// The serial a disc console shows when nothing identifies its disc.
constexpr const char* kFallbackSerial = "SLUS-00001";

// The length test keeps path + n - 4 from pointing before the start of a short string; a null path
// counts as length 0.
bool ends_with_sbi(const char* path) {
    const std::size_t n = path ? std::strlen(path) : 0;
    return n > 3 && launcher_text::equal_ci(std::string_view(path + n - 4, 4), ".sbi");
}

bool is_disc_console(const LauncherModel* m) {
    return m->system_profile && m->system_profile->media_kind == 1;
}

// The player's path for disc i, else the table's default, else "".
const char* disc_path_of(const LauncherModel* m, int i) {
    if (m->disc_paths[i][0]) return m->disc_paths[i];
    return launcher_text::or_empty(m->disc_table ? m->disc_table[i].default_path : nullptr);
}

// The table's own number wins when positive; otherwise the position counts from one, so slot 1
// without a number is disc 2.
int32_t disc_number_of(const LauncherModel* m, int i) {
    const int32_t n = m->disc_table ? m->disc_table[i].number : 0;
    return n > 0 ? n : i + 1;
}

// Proves readability by opening the file, so each call touches the disk. A null or empty path is
// simply not readable.
bool opens_for_reading(const char* path) {
    if (launcher_text::empty(path)) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// A list entry that is null or not exactly 40 characters can't match. The actual text must hold at
// least 40 characters, which the hex form of a 20-byte SHA-1 does.
bool hex_equal_40(const char* expected, const char* actual) {
    if (!expected || std::strlen(expected) != 40) return false;
    return launcher_text::equal_ci(std::string_view(expected, 40), std::string_view(actual, 40));
}

// Sets the model's checksum flags from the image without its dump header. The list loops stop at
// the first match and only run while their flag is 0, so the caller must have cleared the flags
// first, as launcher_model_set_rom does.
void hash_cartridge(LauncherModel* m, const std::vector<uint8_t>& data) {
    std::size_t skip = 0;
    // Checksums cover the game data alone, so a header in front must not shift them. An iNES file
    // loses its 16 bytes; otherwise a size 512 over a multiple of 1024 means a copier header:
    // 524800 % 1024 is 512, so 524288 bytes are hashed.
    if (data.size() > 16 && std::memcmp(data.data(), "NES\x1A", 4) == 0)
        skip = 16;
    else if (data.size() % 1024 == 512)
        skip = 512;
    const uint8_t* part = data.data() + skip;
    const std::size_t size = data.size() - skip;
    using namespace corvane::launcher;
    if (m->expected_crc32_set) m->crc32_ok = quarlui_crc32_compute(part, size) == m->expected_crc32;
    if (m->sha256_list && m->sha256_count > 0) {
        uint8_t digest[32];
        quarlui_sha256_compute(part, size, digest);
        for (uint64_t i = 0; i < m->sha256_count && !m->sha256_ok; ++i)
            m->sha256_ok = m->sha256_list[i] && std::memcmp(m->sha256_list[i], digest, 32) == 0;
    }
    if (m->sha1_list && m->sha1_count > 0) {
        uint8_t digest[20];
        quarlui_sha1_compute(part, size, digest);
        // The hex text stays in the model after the check, so it is there even when no list entry
        // matches it.
        quarlui_sha1_hex(digest, m->rom_sha1_hex);
        for (uint64_t i = 0; i < m->sha1_count && !m->sha1_ok; ++i)
            m->sha1_ok = hex_equal_40(m->sha1_list[i], m->rom_sha1_hex);
    }
}

bool any_check_configured(const LauncherModel* m) {
    return m->expected_crc32_set || (m->sha256_list && m->sha256_count > 0) ||
           (m->sha1_list && m->sha1_count > 0);
}

// Asks three sources in order and stops at the first that answers: the host's callback, the
// console profile's callback, then fixed fallback values. The fields are cleared first so that
// nothing of the previous disc remains, and with no file set they stay blank.
void identify_disc(LauncherModel* m) {
    m->disc_serial[0] = m->disc_region[0] = m->disc_title[0] = m->disc_message[0] = '\0';
    m->disc_identified = m->disc_verdict = m->disc_track_count = m->disc_netplay_id = 0;
    m->disc_sbi_state = 0;
    if (!m->rom_set) return;
    if (m->disc_identify) {
        LauncherDiscInfo info{};
        if (m->disc_identify(m->rom_path, &info)) {
            // The callback may fill a text field to its last byte, so each one is terminated
            // before it is copied as a string.
            info.serial[sizeof info.serial - 1] = info.region[sizeof info.region - 1] = '\0';
            info.title[sizeof info.title - 1] = info.message[sizeof info.message - 1] = '\0';
            launcher_text::copy(m->disc_serial, info.serial);
            launcher_text::copy(m->disc_region, info.region);
            m->disc_identified = info.identified;
            m->disc_verdict = info.verdict;
            m->disc_track_count = info.track_count;
            m->disc_netplay_id = info.netplay_id;
            launcher_text::copy(m->disc_title, info.title);
            launcher_text::copy(m->disc_message, info.message);
            m->disc_sbi_state = info.sbi_state;
            return;
        }
    }
    // Unlike the host callback, this one gets the model itself and can write its fields directly.
    // A zero return leads on to the fallback.
    if (m->system_profile && m->system_profile->disc_identify &&
        m->system_profile->disc_identify(m->rom_path, m))
        return;
    // With no identification available the disc is still marked identified with verdict 1, so
    // these values alone don't show that its contents were examined.
    launcher_text::copy(m->disc_serial, kFallbackSerial);
    launcher_text::copy(m->disc_region, launcher_text::empty(m->subtitle) ? "NTSC-U" : m->subtitle);
    m->disc_identified = 1;
    m->disc_verdict = 1;
}

// Keeps disc_selected and settings.disc_number in step with the loaded path. Without a disc table
// the selection is -1 and the disc number stays as it was.
void select_disc_for(LauncherModel* m, const char* path) {
    if (!m->disc_table || m->disc_count <= 0) {
        m->disc_selected = -1;
        return;
    }
    // With no file loaded an in-range selection is kept, which lets the player select a disc that
    // has no path yet.
    if (!m->rom_set) {
        if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
    } else {
        char stem[128];
        // A slot matches by exact path or by case-folded file name without folder and extension,
        // so "/a/Game1.cue" finds a slot holding "b/game1.bin". The first match in table order
        // wins.
        lm_path_stem(path, stem);
        int found = -1;
        for (int i = 0; i < m->disc_count && found < 0; ++i) {
            const char* candidate = disc_path_of(m, i);
            char candidate_stem[128];
            if (!std::strcmp(candidate, path) ||
                (*candidate && lm_path_stem(candidate, candidate_stem) > 0 && !std::strcmp(candidate_stem, stem)))
                found = i;
        }
        if (found >= 0) {
            m->disc_selected = found;
        } else {
            // A path that matches no slot is taken as the new file of the selected disc and
            // replaces that slot's path.
            if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
            launcher_text::copy(m->disc_paths[m->disc_selected], path);
        }
    }
    m->settings.disc_number = disc_number_of(m, m->disc_selected);
}

// An empty folder gives the bare name, which the system resolves against the working directory. A
// folder already ending in a slash or backslash gets no second separator.
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// A file name with a folder part (or a drive) is used as it stands.
bool has_folder_part(const char* name) {
    return std::strchr(name, '/') || std::strchr(name, '\\') ||
           (std::strlen(name) > 2 && name[1] == ':');
}

// Empty text removes the file instead of leaving an empty one, so clearing a path in the model
// also forgets it on disk. Paths over 1099 characters are skipped silently.
void write_side_file(const std::string& path, const std::string& text) {
    if (path.size() > 1099) return;
    if (text.empty())
        remove_settings_file(path);
    else
        write_settings_file(path, text + "\n");
}

}  // namespace

// Makes path the current game file, or clears it when path is null or empty, and returns whether
// the MSU-1 patch is to be offered. A file that fails a check stays set in the model; the refusal
// shows in status_message, status_failed and the checksum flags.
uint8_t launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return 0;
    if (ends_with_sbi(path)) {
        // An SBI file is no game by itself: it is attached to the disc already loaded. On failure
        // the function returns before any field of the current file is touched.
        if (!m->rom_set || !m->subchannel_attach) {
            lm_set_status(m, kStatusGameFile, true, kSbiFirst);
            return m->msu1_patch_offer;
        }
        char out[512] = "";
        char message[sizeof m->status_message] = "";
        if (m->subchannel_attach(m->rom_path, path, out, sizeof out, message, sizeof message)) {
            out[sizeof out - 1] = '\0';
            // The attach callback names the file to load in its place, and that goes through the
            // whole path from the start, so it is checked and identified like a direct choice.
            return launcher_model_set_rom(m, out);
        }
        message[sizeof message - 1] = '\0';
        lm_set_status(m, kStatusGameFile, true, message);
        return m->msu1_patch_offer;
    }
    lm_set_status(m, kStatusGameFile, false, "");
    // rom_set means that a path was chosen, not that the file exists or passed its checks.
    m->rom_set = !launcher_text::empty(path);
    launcher_text::copy(m->rom_path, path);
    m->rom_sha1_hex[0] = '\0';
    m->effective_rom_path[0] = '\0';
    m->effective_rom_sha1[0] = '\0';
    m->rom_patch_status[0] = '\0';
    if (m->rom_set)
        launcher_text::copy(m->rom_name, launcher_text::file_name(m->rom_path));
    else
        launcher_text::copy(m->rom_name, "(none)");
    m->rom_size_label[0] = '\0';
    // Must come before hashing: the list loops in hash_cartridge skip their work when a flag is
    // already set, so an old 1 would pass the new file.
    m->crc32_ok = m->sha256_ok = m->sha1_ok = 0;

    if (m->rom_set) {
        struct stat st {};
        // A folder, an empty file or one that can't be opened is refused here. The regular-file
        // test matters because on Linux fopen can open a folder for reading.
        if (::stat(m->rom_path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            opens_for_reading(m->rom_path)) {
            const long long size = st.st_size;
            // A shift by 17 divides by 131072, the bytes in one Mbit: 524288 bytes give "0.50 MB
            // (4 Mbit)".
            std::snprintf(m->rom_size_label, sizeof m->rom_size_label, "%.2f MB (%lld Mbit)",
                          static_cast<double>(size) / 1048576.0, size >> 17);
            // Disc images are never read for checksums, and a cartridge only when a check is
            // configured. The size limit therefore applies only to files that are to be hashed.
            if (!is_disc_console(m) && any_check_configured(m)) {
                std::vector<uint8_t> data;
                switch (corvane::launcher::read_file_bounded(m->rom_path, kRomImageLimit, data)) {
                    case corvane::launcher::BoundedRead::Ok:
                        hash_cartridge(m, data);
                        if (!lm_configured_checks_pass(m))
                            std::snprintf(m->status_message, sizeof m->status_message,
                                          "%s is not the expected %s: its checksum does not match.",
                                          m->rom_name, launcher_text::empty(m->media_noun) ? "ROM" : m->media_noun);
                        break;
                    case corvane::launcher::BoundedRead::TooLarge:
                        std::snprintf(m->status_message, sizeof m->status_message,
                                      "%s is larger than %llu MiB and cannot be a %s.", m->rom_name,
                                      static_cast<unsigned long long>(kRomImageLimit >> 20),
                                      launcher_text::empty(m->media_noun) ? "ROM" : m->media_noun);
                        break;
                    case corvane::launcher::BoundedRead::Unreadable:
                        std::snprintf(m->status_message, sizeof m->status_message,
                                      "%s could not be read in full.", m->rom_name);
                        break;
                }
            }
        } else {
            std::snprintf(m->status_message, sizeof m->status_message, "%s cannot be read.", m->rom_name);
        }
    }
    if (!m->rom_size_label[0]) launcher_text::copy(m->rom_size_label, "--");
    // Every message above tells why the file was refused.
    m->status_failed = m->status_message[0] ? 1 : 0;

    // Runs before identify_disc and is handed rom_path, the model's own copy, so slots are
    // compared with the path as stored.
    select_disc_for(m, m->rom_path);
    if (is_disc_console(m)) identify_disc(m);

    // crc32_ok is set only when an expected CRC-32 is configured and matches, so a match by
    // SHA-256 or SHA-1 alone brings no offer.
    m->msu1_patch_offer = m->msu1_offered && !launcher_text::empty(m->msu1_patch_path) && m->rom_set &&
                                  m->crc32_ok && !m->msu1_patch_handled
                              ? 1
                              : 0;
    return m->msu1_patch_offer;
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->rom_path : ""; }

// set_rom empties the effective path, so the chosen file itself is used until another path is
// stored there.
const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    return m->effective_rom_path[0] ? m->effective_rom_path : m->rom_path;
}

// Each configured kind of checksum must pass, while within a list one matching entry is enough.
// Kinds that aren't configured don't count, so with none configured the answer is true.
bool lm_configured_checks_pass(const LauncherModel* m) {
    if (!m) return false;
    if (m->expected_crc32_set && !m->crc32_ok) return false;
    if (m->sha256_list && m->sha256_count > 0 && !m->sha256_ok) return false;
    if (m->sha1_list && m->sha1_count > 0 && !m->sha1_ok) return false;
    return true;
}

// Also asks that some check is configured, since lm_configured_checks_pass is true when there was
// nothing to compare.
int32_t launcher_model_rom_verified(const LauncherModel* m) {
    return m && m->rom_set && any_check_configured(m) && lm_configured_checks_pass(m) ? 1 : 0;
}

int32_t launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

// Gives -1 without discs, otherwise a valid index even when the stored selection is out of range.
int32_t launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || m->disc_count <= 0) return -1;
    return std::min(std::max(m->disc_selected, 0), m->disc_count - 1);
}

int32_t launcher_model_disc_number(const LauncherModel* m, int32_t i) {
    if (!m || !m->disc_table || i < 0 || i >= m->disc_count) return 0;
    return disc_number_of(m, i);
}

// The model isn't const because a missing label is built in its own disc_labels slot. The returned
// pointer refers to the table or the model, so the caller must not free it.
const char* launcher_model_disc_label(LauncherModel* m, int32_t i) {
    if (!m || !m->disc_table || i < 0 || i >= m->disc_count) return "";
    const char* label = m->disc_table[i].label;
    if (!launcher_text::empty(label)) return label;
    std::snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", disc_number_of(m, i));
    return m->disc_labels[i];
}

const char* launcher_model_disc_path(const LauncherModel* m, int32_t i) {
    if (!m || i < 0 || i >= m->disc_count) return "";
    return disc_path_of(m, i);
}

// Returns a pointer into default_path rather than a copy. The file name is the tail of that
// string, so it ends at the same terminator.
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int32_t i) {
    if (!m || !m->disc_table || i < 0 || i >= m->disc_count) return "";
    const char* path = m->disc_table[i].default_path;
    if (launcher_text::empty(path)) return "";
    return path + (launcher_text::file_name(path).data() - path);
}

int32_t launcher_model_disc_ready(const LauncherModel* m, int32_t i) {
    if (!m || i < 0 || i >= m->disc_count) return 0;
    return opens_for_reading(disc_path_of(m, i)) ? 1 : 0;
}

// Opens each disc's file in turn, so its cost grows with the set and with slow drives.
int32_t launcher_model_discs_ready_count(const LauncherModel* m) {
    int32_t n = 0;
    for (int32_t i = 0; m && i < m->disc_count; ++i) n += launcher_model_disc_ready(m, i);
    return n;
}

// Choosing the disc already selected does nothing, so it doesn't reload the file.
void launcher_model_select_disc(LauncherModel* m, int32_t i) {
    if (!m || i < 0 || i >= m->disc_count || i == m->disc_selected) return;
    // Set before the load because a disc without a path clears the game file, and select_disc_for
    // then keeps this index.
    m->disc_selected = i;
    char path[512];
    launcher_text::copy(path, disc_path_of(m, i));
    launcher_model_set_rom(m, path);
}

// Changes one slot and reloads the game only if that slot is selected. An SBI file is attached to
// this slot's disc, not to the loaded one, and a failed attach leaves the slot unchanged.
void launcher_model_set_disc_path(LauncherModel* m, int32_t i, const char* path) {
    if (!m || i < 0 || i >= m->disc_count) return;
    char chosen[512];
    launcher_text::copy(chosen, path);
    if (ends_with_sbi(path)) {
        const char* disc = m->disc_table ? disc_path_of(m, i) : "";
        if (!*disc || !m->subchannel_attach) {
            lm_set_status(m, kStatusGameFile, true, kSbiFirst);
            return;
        }
        char out[512] = "";
        char message[sizeof m->status_message] = "";
        if (!m->subchannel_attach(disc, path, out, sizeof out, message, sizeof message)) {
            message[sizeof message - 1] = '\0';
            lm_set_status(m, kStatusGameFile, true, message);
            return;
        }
        out[sizeof out - 1] = '\0';
        launcher_text::copy(chosen, out);
    }
    launcher_text::copy(m->disc_paths[i], chosen);
    if (i == m->disc_selected) {
        char current[512];
        // Read back through disc_path_of because an empty choice uncovers the table's default
        // path, which is then what gets loaded. The local copy keeps the argument apart from the
        // model fields that the load rewrites.
        launcher_text::copy(current, disc_path_of(m, i));
        launcher_model_set_rom(m, current);
    }
}

// Finds the other discs of a set by their names. The first disc whose file exists is the pattern:
// its number after "disc" or "cd" is swapped for each missing disc's number, and a name that
// exists on disk is taken. Returns how many slots were filled.
int32_t launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_count <= 1) return 0;
    int source = -1;
    for (int i = 0; i < m->disc_count && source < 0; ++i)
        if (path_exists(disc_path_of(m, i))) source = i;
    if (source < 0) return 0;
    // A copy, since filling a slot can reload the game and rewrite model paths while the loop
    // still needs the pattern.
    const std::string source_path = disc_path_of(m, source);
    const int32_t source_number = disc_number_of(m, source);
    static constexpr const char* kWords[2] = {"disc", "cd"};
    int32_t filled = 0;
    for (int j = 0; j < m->disc_count; ++j) {
        // Discs whose file exists keep their path. A disc sharing the source's number is passed
        // over because the swap would only give the source path again.
        if (j == source || path_exists(disc_path_of(m, j)) || disc_number_of(m, j) == source_number) continue;
        bool done = false;
        for (const char* word : kWords) {
            // Tries "disc 1", "disc1", "cd 1" and "cd1" in that order. Once one is found, done
            // makes the remaining rounds leave at once.
            for (const bool blank : {true, false}) {
                if (done) break;
                const std::string number = std::to_string(source_number);
                const std::size_t word_len = std::strlen(word) + (blank ? 1 : 0);
                const std::size_t token_len = word_len + number.size();
                std::string result;
                bool replaced = false;
                std::size_t at = 0;
                while (at < source_path.size()) {
                    const std::string_view rest(source_path.data() + at, source_path.size() - at);
                    // The number must not run on into another digit, so disc 1 doesn't match
                    // inside "Disc 10". Letters match in either case.
                    const bool match = rest.size() >= token_len &&
                                       launcher_text::equal_ci(rest.substr(0, std::strlen(word)), word) &&
                                       (!blank || rest[std::strlen(word)] == ' ') &&
                                       rest.substr(word_len, number.size()) == number &&
                                       (rest.size() == token_len || !std::isdigit(static_cast<unsigned char>(rest[token_len])));
                    if (match) {
                        // The word is copied from the source to keep its spelling: "Game (Disc
                        // 1).cue" becomes "Game (Disc 2).cue". Every match is replaced, folder
                        // names included, so "Disc 1/Game (Disc 1).cue" changes in both places.
                        result.append(rest.substr(0, word_len));
                        result += std::to_string(disc_number_of(m, j));
                        at += token_len;
                        replaced = true;
                    } else {
                        result += source_path[at++];
                    }
                }
                // Without a replacement the result is just the source path. The limit of 511
                // leaves room for the terminator in the 512-byte buffers of
                // launcher_model_set_disc_path.
                if (replaced && !result.empty() && result.size() <= 511 && path_exists(result)) {
                    launcher_model_set_disc_path(m, j, result.c_str());
                    ++filled;
                    done = true;
                }
            }
        }
    }
    return filled;
}

void lm_write_sidecar_in_dir(const char* folder, const char* name, const std::string& text) {
    if (launcher_text::empty(name)) return;
    write_side_file(joined(launcher_text::or_empty(folder), name), text);
}

// A name with its own folder or drive ignores folder. Returns 1 only when the path and its
// terminator fit, so a buffer of 512 takes at most 511 characters.
int lm_cache_candidate_path(const char* folder, const char* name, char* out, int out_size) {
    if (!out || out_size <= 0) return 0;
    out[0] = '\0';
    if (launcher_text::empty(name)) return 0;
    const std::string path = has_folder_part(name) || launcher_text::empty(folder)
                                 ? std::string(name)
                                 : joined(folder, name);
    launcher_text::copy(out, static_cast<std::size_t>(out_size), path);
    return path.size() < static_cast<std::size_t>(out_size) && !path.empty() ? 1 : 0;
}

bool lm_keeps_disc_sidecar(const LauncherModel* m) { return m && (is_disc_console(m) || m->disc_count > 1); }

// Writes the same side files to the working directory, the program's folder and the built game's
// folder, then tells the host. Empty values remove their files, so this also records that a path
// was cleared.
void lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return;
    std::string disc_text = m->rom_path;
    // A set is stored as one path per line in table order, including discs that aren't ready. If
    // no disc is ready or the list exceeds 4159 characters, the current game path is stored alone.
    if (m->disc_count > 1 && m->disc_table && launcher_model_discs_ready_count(m) > 0) {
        std::string all;
        for (int i = 0; i < m->disc_count; ++i) {
            if (i) all += '\n';
            all += disc_path_of(m, i);
        }
        if (all.size() <= 4159) disc_text = all;
    }
    // Stays empty when the console takes no BIOS, which removes a bios.cfg left in these folders.
    const std::string bios =
        m->bios_supported && m->settings.bios_path[0] ? std::string(m->settings.bios_path) : std::string();
    std::vector<std::string> folders = {"", launcher_program_folder()};
    if (m->built_game_path[0]) {
        const std::string built_folder = fs::path(m->built_game_path).parent_path().string();
        if (built_folder.size() <= 1023) folders.push_back(built_folder);
    }
    for (const std::string& folder : folders) {
        write_side_file(joined(folder, "rom.cfg"), m->rom_path);
        if (lm_keeps_disc_sidecar(m)) write_side_file(joined(folder, "disc.cfg"), disc_text);
        write_side_file(joined(folder, "bios.cfg"), bios);
    }
    // At most one callback runs. The disc list needs more than one disc and a host that accepts
    // lists; otherwise the host gets the single game path.
    if (m->disc_count > 1 && m->disc_paths_changed) {
        const char* paths[kLauncherMaxDiscs];
        const int n = std::min(m->disc_count, kLauncherMaxDiscs);
        // These pointers lead into the model and its table, not to copies made for the host.
        for (int i = 0; i < n; ++i) paths[i] = disc_path_of(m, i);
        m->disc_paths_changed(m->host_user_data, paths, n, bios.c_str());
    } else if (m->paths_changed) {
        m->paths_changed(m->host_user_data, m->rom_path, bios.c_str());
    }
}

// Remembers a cartridge only where no setup wizard is offered and there is no disc to track. A
// file that can't be opened or fails a configured check writes nothing, so the path remembered
// earlier survives a bad choice.
void lm_persist_cart_rom(const LauncherModel* m) {
    if (!m || m->setup_wizard_offered || m->disc_count > 1 || is_disc_console(m)) return;
    if (!m->rom_path[0] || !opens_for_reading(m->rom_path) || !lm_configured_checks_pass(m)) return;
    std::error_code ec;
    // Two copies may be written to different folders, and a relative line is read from the side
    // file's own folder. An absolute path means the same in both.
    const std::string absolute = fs::absolute(m->rom_path, ec).lexically_normal().string();
    if (ec || absolute.size() > 1023) return;
    const char* name = launcher_text::empty(m->rom_cfg_name) ? "rom.cfg" : m->rom_cfg_name;
    // A name with its own folder points to one fixed place, so there is no second copy beside the
    // program.
    if (has_folder_part(name)) {
        write_side_file(name, absolute);
        return;
    }
    write_side_file(name, absolute);
    write_side_file(joined(launcher_program_folder(), name), absolute);
}

// Looks for the side file under the name as given, then in the program's folder. A remembered path
// that no longer opens doesn't end the search, and path is written only on success.
bool lm_try_cached_rom_name(const char* file_name, std::string* path) {
    if (launcher_text::empty(file_name) || !path) return false;
    std::vector<std::string> candidates = {file_name};
    if (!has_folder_part(file_name)) candidates.push_back(joined(launcher_program_folder(), file_name));
    for (const std::string& candidate : candidates) {
        if (!path_exists(candidate) || !settings_file_size_ok(candidate)) continue;
        // A relative line counts from the side file's own folder, as it does
        // for the launcher entry and for the check before a run.
        const std::string line = corvane::read_remembered_path(candidate);
        if (!line.empty() && line.size() <= 1023 && opens_for_reading(line.c_str())) {
            *path = line;
            return true;
        }
    }
    return false;
}

// Null counts as empty text, so null and "" are equal here, unlike in lm_same_cache_name.
int lps_streq_ci(const char* a, const char* b) {
    return launcher_text::equal_ci(launcher_text::or_empty(a), launcher_text::or_empty(b)) ? 1 : 0;
}

// Compares file names without their folders, so "a/Game.sfc" and "b/game.sfc" are the same. An
// empty or null name equals nothing, not even another empty one.
int lm_same_cache_name(const char* a, const char* b) {
    if (launcher_text::empty(a) || launcher_text::empty(b)) return 0;
    return launcher_text::equal_ci(launcher_text::file_name(a), launcher_text::file_name(b)) ? 1 : 0;
}

// Gives the file name without folder and last extension, case-folded and cut to 127 characters:
// "x/Game.v1.CUE" yields "game.v1". A dot in first place isn't taken as an extension, so ".cfg"
// stays whole. Returns the length, 0 for an empty path.
int lm_path_stem(const char* path, char out[128]) {
    std::string_view name = launcher_text::file_name(launcher_text::or_empty(path));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    std::string lower(name.substr(0, 127));
    for (char& c : lower) c = launcher_text::fold(c);
    launcher_text::copy(out, 128, lower);
    return static_cast<int>(lower.size());
}

// The limit is in bytes. A file above it fails just like an unreadable one, so callers that need
// to tell them apart must use read_file_bounded, as set_rom does.
bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out, uint64_t limit) {
    if (!out) return false;
    if (launcher_text::empty(path)) {
        out->clear();
        return false;
    }
    return corvane::launcher::read_file_bounded(path, static_cast<std::size_t>(limit), *out) ==
           corvane::launcher::BoundedRead::Ok;
}
