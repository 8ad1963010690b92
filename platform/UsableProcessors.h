// How many processors this process may keep busy: the CPUs its affinity allows, bounded by the CPU quota
// of its cgroup when one is set (taskset, a container's --cpus). The worker pool sizes its passes by it,
// and the benchmarks judge their speed-ups against it; the host's core count would overstate both.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The CPUs the calling thread may run on, bounded by its cgroup's CPU quota; at least 1.
int UsableProcessorCount();

// CPUs in the calling thread's affinity mask; 0 when the system does not say.
int AffinityProcessorCount();

// Whole CPUs the cgroup quotas of this process allow (the tightest of its cgroup and the cgroups above
// it), or nothing when no quota is set or none can be read.
std::optional<int> CgroupCpuQuota();

// What follows is the reading of the kernel's texts, apart from the files, so that tests feed it texts.

// CPUs a cgroup v2 cpu.max allows, rounded up ("200000 100000": 2; "150000 100000": 2); nothing for
// "max ..." or a text that is not a quota and a period.
std::optional<int> CpuQuotaFromCpuMax(std::string_view cpuMax);

// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (quota "-1": nothing).
std::optional<int> CpuQuotaFromCfs(std::string_view quotaUs, std::string_view periodUs);

// A folder that holds the CPU limit files of this process's cgroup, and the folder its hierarchy is
// mounted at: limits set on the cgroups between the two apply as well.
struct CgroupCpuFolder {
    std::string folder;
    std::string mountPoint;
    bool unified = false; // cgroup v2 (cpu.max) rather than v1 (cpu.cfs_quota_us, cpu.cfs_period_us)
};

// The cgroup v2 folder and the v1 cpu controller's folder that apply, from /proc/self/mountinfo and
// /proc/self/cgroup; either is missing when that hierarchy is not mounted or the process is not in it.
std::vector<CgroupCpuFolder> CgroupCpuFolders(std::string_view mountInfo, std::string_view procSelfCgroup);

// The tightest quota found in the limit files from each folder up to its mount point.
std::optional<int> CpuQuotaInFolders(const std::vector<CgroupCpuFolder>& folders);

} // namespace platform
