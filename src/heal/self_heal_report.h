// Self-heal reports: the coverage summary printed at exit, the TOML proposal
// of additions to the translation configuration (for a person to review,
// never merged automatically) and the one-line JSON coverage report that is
// also the debug server's answer to "misses".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct SelfHealMiss {
    uint32_t pc = 0;
    bool thumb = false;
    uint64_t bridged = 0;
};

struct MissCluster {
    uint64_t begin = 0;  // index of the run's first miss
    uint64_t end = 0;    // one past its last
    bool jump_table_candidate = false;
};

std::vector<MissCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& misses,
                                                  uint32_t max_gap, uint64_t min_run);
void self_heal_write_report(const char* proposal_path);
std::string self_heal_misses_json();
bool self_heal_write_coverage_json(const char* path);

}  // namespace corvane
