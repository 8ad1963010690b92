/*
 * Tests how the usable processor count is worked out. Quota texts from cgroup v2 cpu.max and from
 * v1 quota and period files are parsed into whole processors, rounded up. The cgroup folders come
 * from mountinfo and /proc/self/cgroup texts, and the tightest quota is taken from a folder up to
 * its mount point. The final count is the calling thread's affinity, capped by any quota. The
 * parsers are fed strings, the tree walk gets real files in a temporary folder, and the last test
 * runs against the live process.
 */
#include "platform/UsableProcessors.h"
#include "platform/WorkerPool.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Quota = std::optional<int>;

// One cpu.max text and the quota expected from it; nullopt where the text gives no quota.
struct CpuMaxCase {
    const char* text;
    Quota cpus;
};

// Worked as quota divided by period, rounded up: 150000 / 100000 is 1.5 and gives 2, and 100001 /
// 100000 also gives 2. Any malformed, zero, negative or extra-field text gives no quota rather
// than a guess.
TEST(UsableProcessors, CpuMaxGivesItsQuotaInWholeProcessorsRoundedUp) {
    const CpuMaxCase cases[] = {
        {"max 100000\n", std::nullopt}, // no quota
        {"200000 100000\n", 2},         // a container run with --cpus=2
        {"150000 100000\n", 2},         // 1.5 CPUs keep two threads busy part of the time
        {"50000 100000\n", 1},          // half a CPU is still one thread
        {"100001 100000\n", 2},         // one microsecond over a whole CPU
        {"6400000 100000\n", 64},       // the quota, not the host, sets the count
        {"300000 50000", 6},            // a shorter period, no line end
        {"  400000   100000  \n", 4},   // blanks around the fields
        {"max\n", std::nullopt},        // cut short
        {"", std::nullopt},             // empty file
        {"200000\n", std::nullopt},     // no period
        {"0 100000\n", std::nullopt},   // not a quota the kernel accepts
        {"200000 0\n", std::nullopt},   // no period to divide by
        {"-200000 100000\n", std::nullopt},
        {"2e5 100000\n", std::nullopt}, // not a whole number
        {"200000 100000 7\n", std::nullopt},
    };
    // The text is printed between quotes so that blanks and the empty text show in a failure.
    for (const CpuMaxCase& c : cases)
        EXPECT_EQ(platform::CpuQuotaFromCpuMax(c.text), c.cpus) << '"' << c.text << '"';
}

// The v1 quota and period arrive as two separate texts, one per file.
struct CfsCase {
    const char* quota;
    const char* period;
    Quota cpus;
};

// A quota of -1 means no limit. 250000 / 100000 is 2.5 and gives 3, and 20000 / 100000 is 0.2 and
// gives 1. An empty text, a zero period or a word gives nullopt.
TEST(UsableProcessors, CfsQuotaAndPeriodGiveTheQuotaInWholeProcessorsRoundedUp) {
    const CfsCase cases[] = {
        {"-1\n", "100000\n", std::nullopt}, // no quota
        {"200000\n", "100000\n", 2},        {"250000\n", "100000\n", 3},
        {"20000\n", "100000\n", 1},         {"1200000\n", "100000\n", 12},
        {"", "100000\n", std::nullopt},     {"200000\n", "", std::nullopt},
        {"200000\n", "0\n", std::nullopt},  {"two\n", "100000\n", std::nullopt},
    };
    for (const CfsCase& c : cases)
        EXPECT_EQ(platform::CpuQuotaFromCfs(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

// One pair of mountinfo and process cgroup texts and the folders expected from them, in order.
struct FoldersCase {
    const char* what;
    const char* mountInfo;
    const char* procSelfCgroup;
    std::vector<platform::CgroupCpuFolder> folders;
};

// Lines as the kernel writes them; the fields before "-" vary in number with the optional fields.
constexpr char kUnifiedMount[] =
    "24 31 0:22 / /proc rw,nosuid - proc proc rw\n"
    "30 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
// A tmpfs at /sys/fs/cgroup holds separate v1 cpu and cpuacct mounts and a v2 hierarchy below it.
// Only the cpu mount and the cgroup2 mount can yield folders.
constexpr char kHybridMounts[] =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "33 31 0:30 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// The cpu controller shares a v1 hierarchy with cpuacct, so the mount point itself contains a
// comma.
constexpr char kJoinedCpuMount[] =
    "40 31 0:35 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:9 - cgroup cgroup "
    "rw,cpu,cpuacct\n";
// A container that sees only its own cgroup, mounted at the usual place.
constexpr char kContainerCpuMount[] = "612 600 0:35 /docker/4f1c /sys/fs/cgroup/cpu,cpuacct ro,nosuid - "
                                      "cgroup cgroup rw,cpu,cpuacct\n";

// The folder is the mount point joined with the cgroup path less the mount's root. For example,
// root /docker/4f1c with cgroup /docker/4f1c/job gives /sys/fs/cgroup/cpu,cpuacct/job. A path not
// under the root by whole components, as with 4f1c2, or one that climbs out with "..", falls back
// to the mount point itself. Colons after the second one stay in the path, and the kernel's \040
// escape becomes a blank.
TEST(UsableProcessors, TheCgroupFoldersComeFromTheMountsAndTheProcessCgroup) {
    const FoldersCase cases[] = {
        {"cgroup v2 alone",
         kUnifiedMount,
         "0::/user.slice/user-1000.slice/session-2.scope\n",
         {{"/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope", "/sys/fs/cgroup", true}}},
        {"cgroup v2, the root cgroup", kUnifiedMount, "0::/\n", {{"/sys/fs/cgroup", "/sys/fs/cgroup", true}}},
        {"hybrid: v1 cpu controller beside a unified hierarchy",
         kHybridMounts,
         "9:name=systemd:/\n4:memory:/jobs/7\n2:cpuacct:/acct\n1:cpu:/jobs/7\n0::/\n",
         {{"/sys/fs/cgroup/cpu/jobs/7", "/sys/fs/cgroup/cpu", false},
          {"/sys/fs/cgroup/unified", "/sys/fs/cgroup/unified", true}}},
        {"v1 cpu joined with cpuacct",
         kJoinedCpuMount,
         "4:cpu,cpuacct:/docker/4f1c\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/docker/4f1c", "/sys/fs/cgroup/cpu,cpuacct", false}}},
        {"a container whose mount root is its own cgroup",
         kContainerCpuMount,
         "4:cpu,cpuacct:/docker/4f1c\n",
         {{"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu,cpuacct", false}}},
        {"a cgroup below the container's mount root",
         kContainerCpuMount,
         "4:cpu,cpuacct:/docker/4f1c/job\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/job", "/sys/fs/cgroup/cpu,cpuacct", false}}},
        {"a path outside the mounted part: the mount itself",
         kContainerCpuMount,
         "4:cpu,cpuacct:/docker/4f1c2\n",
         {{"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu,cpuacct", false}}},
        {"outside the cgroup namespace's root: the mount itself",
         kUnifiedMount,
         "0::/../../other\n",
         {{"/sys/fs/cgroup", "/sys/fs/cgroup", true}}},
        {"cpuacct alone is not the cpu controller", kHybridMounts, "2:cpuacct:/acct\n", {}},
        {"a cgroup line for a hierarchy that is not mounted", kUnifiedMount, "1:cpu:/jobs/7\n", {}},
        {"a cgroup path with colons",
         kUnifiedMount,
         "0::/a:b\n",
         {{"/sys/fs/cgroup/a:b", "/sys/fs/cgroup", true}}},
        {"an escaped blank in the mount point",
         "30 24 0:26 / /mnt/cg\\0402 rw - cgroup2 cgroup2 rw\n",
         "0::/job\n",
         {{"/mnt/cg 2/job", "/mnt/cg 2", true}}},
        {"no cgroup mounted", "24 31 0:22 / /proc rw,nosuid - proc proc rw\n", "0::/job\n", {}},
        {"unreadable texts", "", "", {}},
    };
    for (const FoldersCase& c : cases) {
        const std::vector<platform::CgroupCpuFolder> folders =
            platform::CgroupCpuFolders(c.mountInfo, c.procSelfCgroup);
        // Asserted first so that the loop below never indexes past either vector.
        ASSERT_EQ(folders.size(), c.folders.size()) << c.what;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            EXPECT_EQ(folders[i].folder, c.folders[i].folder) << c.what;
            EXPECT_EQ(folders[i].mountPoint, c.folders[i].mountPoint) << c.what;
            EXPECT_EQ(folders[i].unified, c.folders[i].unified) << c.what;
        }
    }
}

// One limit file to write, with its path and the text it holds.
struct LimitFile {
    const char* path; // below the fake mount point
    const char* text;
};

// A cgroup tree on disk: its limit files, the process's folder, the hierarchy version and the
// expected quota.
struct QuotaTreeCase {
    const char* what;
    std::vector<LimitFile> files;
    const char* cgroup; // below the fake mount point
    bool unified;
    Quota cpus;
};

// Each level from the cgroup folder up to the mount point is read, and the smallest quota wins; a
// sibling is never visited. For example, 1 CPU at the root and 4 at a/b give 1. The unified flag
// alone chooses whether cpu.max or the v1 files are read.
TEST(UsableProcessors, TheTightestQuotaFromTheCgroupUpToItsMountCounts) {
    const QuotaTreeCase cases[] = {
        {"no limit anywhere",
         {{"cpu.max", "max 100000\n"}, {"a/cpu.max", "max 100000\n"}, {"a/b/cpu.max", "max 100000\n"}},
         "a/b",
         true,
         std::nullopt},
        {"the process's own cgroup",
         {{"a/cpu.max", "max 100000\n"}, {"a/b/cpu.max", "300000 100000\n"}},
         "a/b",
         true,
         3},
        {"a parent's quota limits its children",
         {{"cpu.max", "max 100000\n"}, {"a/cpu.max", "200000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}},
         "a/b",
         true,
         2},
        {"the tighter of two",
         {{"cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "400000 100000\n"}},
         "a/b",
         true,
         1},
        {"a sibling's quota does not count",
         {{"a/cpu.max", "max 100000\n"}, {"c/cpu.max", "100000 100000\n"}},
         "a",
         true,
         std::nullopt},
        {"cgroup v1",
         {{"cpu.cfs_quota_us", "-1\n"},
          {"cpu.cfs_period_us", "100000\n"},
          {"jobs/cpu.cfs_quota_us", "350000\n"},
          {"jobs/cpu.cfs_period_us", "100000\n"},
          {"jobs/7/cpu.cfs_quota_us", "-1\n"},
          {"jobs/7/cpu.cfs_period_us", "100000\n"}},
         "jobs/7",
         false,
         4},
        {"v1 files are not read as v2",
         {{"a/cpu.cfs_quota_us", "100000\n"}, {"a/cpu.cfs_period_us", "100000\n"}},
         "a",
         true,
         std::nullopt},
        {"no limit files at all", {}, "a/b", true, std::nullopt},
    };
    for (const QuotaTreeCase& c : cases) {
        const tessoral_test::TempFolder mount;
        // The cgroup folder is created even when no limit files are listed, so the walk starts
        // from a folder that exists.
        std::filesystem::create_directories(mount.File(c.cgroup));
        for (const LimitFile& file : c.files) {
            std::filesystem::create_directories(std::filesystem::path(mount.File(file.path)).parent_path());
            tessoral_test::WriteFileBytes(mount.File(file.path), file.text);
        }
        // The mount point is the temporary folder's root, so the walk stops there.
        const platform::CgroupCpuFolder folder{mount.File(c.cgroup), mount.Path(), c.unified};
        EXPECT_EQ(platform::CpuQuotaInFolders({folder}), c.cpus) << c.what;
    }
}

// v1 gives 5 and v2 gives 3; the tighter, 3, counts.
TEST(UsableProcessors, TheQuotasOfBothHierarchiesMeetAtTheTighter) {
    const tessoral_test::TempFolder v1;
    const tessoral_test::TempFolder v2;
    tessoral_test::WriteFileBytes(v1.File("cpu.cfs_quota_us"), "500000\n");
    tessoral_test::WriteFileBytes(v1.File("cpu.cfs_period_us"), "100000\n");
    tessoral_test::WriteFileBytes(v2.File("cpu.max"), "300000 100000\n");
    EXPECT_EQ(platform::CpuQuotaInFolders({{v1.Path(), v1.Path(), false}, {v2.Path(), v2.Path(), true}}), 3);
}

// The CPUs this thread may run on, read apart from the code under test.
std::vector<int> AllowedCpus() {
    // Pid 0 reads the mask of the calling thread.
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    // Every slot is scanned, because the allowed CPUs need not be contiguous or start at 0.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

TEST(UsableProcessors, ThePoolSizeFollowsTheAffinityOfTheCallingThread) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    // Read once from the live system; the expected counts below cap each affinity set by this
    // value.
    const Quota quota = platform::CgroupCpuQuota();
    // Sets of one, two and three CPUs, not next to each other where the machine allows, and all of them.
    std::vector<std::vector<int>> sets{{allowed.front()}};
    if (allowed.size() >= 2)
        sets.push_back({allowed.front(), allowed.back()});
    if (allowed.size() >= 3)
        sets.push_back({allowed.front(), allowed[allowed.size() / 2], allowed.back()});
    sets.push_back(allowed);
    // A thread of its own: affinity belongs to a thread, so the test's own stays as it was.
    std::thread([&] {
        for (const std::vector<int>& cpus : sets) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus)
                CPU_SET(cpu, &set);
            // This changes only the helper thread's mask, and each set is applied before the three
            // counts are read under it.
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            const int count = static_cast<int>(cpus.size());
            // The affinity count capped by the quota, and never below 1. For example, 3 CPUs with
            // a quota of 2 give 2; with no quota they give 3.
            const int expected = quota ? std::max(1, std::min(count, *quota)) : count;
            EXPECT_EQ(platform::AffinityProcessorCount(), count);
            EXPECT_EQ(platform::UsableProcessorCount(), expected) << count << " CPUs";
            // The worker pool's thread count must agree with the usable processor count for every
            // affinity set.
            EXPECT_EQ(platform::WorkerThreadCount(), expected) << count << " CPUs";
        }
    }).join();
}

} // namespace
