// Self-heal: what happens when dispatch meets a guest address that has no
// translated code. The miss is recorded per address; in strict-static mode
// the run ends; otherwise a ready native overlay runs, or the reference
// interpreter runs the guest code (the bridge) until control arrives where
// translated code can go on. Also the single interpreted step of the
// interpreter back end, and the program identity the reports print.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace corvane {

struct MissRec {
    bool thumb = false;      // instruction set of the latest miss here
    uint64_t bridged = 0;    // misses at this address
    bool top_level_logged = false;
    bool long_run_logged = false;  // a bridge from here ran past its cap
};

// Ascending address order; the reports rely on it.
const std::map<uint32_t, MissRec>& self_heal_misses();

void self_heal_reset();
void self_heal_set_program_identity(const char* title, const char* code, const char* sha1);
bool self_heal_any_misses();
uint32_t self_heal_distinct_misses();
uint64_t self_heal_interpreted_insns();

const std::string& self_heal_program_title();
const std::string& self_heal_program_code();
const std::string& self_heal_program_sha1();

}  // namespace corvane
