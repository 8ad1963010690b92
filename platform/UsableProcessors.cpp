#include "platform/UsableProcessors.h"

#include "platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// mountinfo of a host with many mounts runs to tens of KiB; the other files are one line.
constexpr std::size_t kLargestKernelText = 1 << 20;
// The affinity mask is asked for with room for this many CPUs first, and twice as many while the
// kernel says the mask is too small (it has more possible CPUs than the machine has online).
constexpr int kFirstAffinityCpus = 1024;
constexpr int kLargestAffinityCpus = 1 << 22;

// Read straight from the kernel, not through the file layer: its failure seam counts file operations,
// and a pass that sizes its pool must not use up a fault a test aimed at an archive write.
std::optional<std::string> ReadKernelText(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    while (text.size() < kLargestKernelText) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// Fields separated by runs of blanks, as the cgroup files write them.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t begin = text.find_first_not_of(" \t\n", at);
        if (begin == std::string_view::npos)
            break;
        const std::size_t end = std::min(text.find_first_of(" \t\n", begin), text.size());
        words.push_back(text.substr(begin, end - begin));
        at = end;
    }
    return words;
}

std::optional<std::int64_t> WholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A quota of `quota` microseconds of CPU time in every `period`: the CPUs it keeps busy, rounded up,
// since a pass on fewer threads than that would leave part of the quota unused.
std::optional<int> QuotaInCpus(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return std::nullopt;
    const std::int64_t cpus = *quota / *period + (*quota % *period != 0 ? 1 : 0);
    return static_cast<int>(std::min<std::int64_t>(cpus, INT_MAX));
}

bool HasWord(std::string_view list, std::string_view word) {
    const std::vector<std::string_view> words = Split(list, ',');
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// mountinfo writes a blank, tab, newline or backslash in a path as a backslash and three octal digits.
std::string Unescaped(std::string_view field) {
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
            IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
            path.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                             (field[i + 3] - '0')));
            i += 3;
        } else {
            path.push_back(field[i]);
        }
    }
    return path;
}

struct CgroupMount {
    std::string root; // the cgroup that appears at the mount point
    std::string mountPoint;
};

// The folder of cgroup `path` under a mount of its hierarchy. A path outside the mounted part (another
// cgroup namespace, a container that mounts only its own cgroup) is taken as the mount point itself,
// which is then the nearest cgroup the process can see.
std::string FolderOf(const CgroupMount& mount, std::string_view path) {
    const std::string_view root = mount.root;
    if (path.empty() || path.front() != '/' || path.find("/..") != std::string_view::npos)
        return mount.mountPoint;
    if (root == "/")
        return path == "/" ? mount.mountPoint : mount.mountPoint + std::string(path);
    if (path == root)
        return mount.mountPoint;
    if (path.substr(0, root.size()) == root && path.size() > root.size() && path[root.size()] == '/')
        return mount.mountPoint + std::string(path.substr(root.size()));
    return mount.mountPoint;
}

std::optional<int> QuotaInFolder(const std::string& folder, bool unified) {
    if (unified) {
        const std::optional<std::string> cpuMax = ReadKernelText(folder + "/cpu.max");
        return cpuMax ? CpuQuotaFromCpuMax(*cpuMax) : std::nullopt;
    }
    const std::optional<std::string> quota = ReadKernelText(folder + "/cpu.cfs_quota_us");
    const std::optional<std::string> period = ReadKernelText(folder + "/cpu.cfs_period_us");
    return quota && period ? CpuQuotaFromCfs(*quota, *period) : std::nullopt;
}

std::optional<int> Tighter(std::optional<int> a, std::optional<int> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

struct CpuSetFree {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

} // namespace

std::optional<int> CpuQuotaFromCpuMax(std::string_view cpuMax) {
    const std::vector<std::string_view> words = Words(cpuMax);
    if (words.size() != 2)
        return std::nullopt;
    return QuotaInCpus(WholeNumber(words[0]), WholeNumber(words[1]));
}

std::optional<int> CpuQuotaFromCfs(std::string_view quotaUs, std::string_view periodUs) {
    const std::vector<std::string_view> quota = Words(quotaUs);
    const std::vector<std::string_view> period = Words(periodUs);
    if (quota.size() != 1 || period.size() != 1)
        return std::nullopt;
    return QuotaInCpus(WholeNumber(quota[0]), WholeNumber(period[0]));
}

std::vector<CgroupCpuFolder> CgroupCpuFolders(std::string_view mountInfo, std::string_view procSelfCgroup) {
    // mountinfo: id parent major:minor root mount-point options [optional fields] - type source super-options
    std::optional<CgroupMount> unifiedMount;
    std::optional<CgroupMount> cpuMount;
    for (std::string_view line : Split(mountInfo, '\n')) {
        const std::vector<std::string_view> fields = Split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (dash - fields.begin() < 6 || fields.end() - dash < 4)
            continue;
        const std::string_view type = dash[1];
        CgroupMount mount{Unescaped(fields[3]), Unescaped(fields[4])};
        if (type == "cgroup2" && !unifiedMount)
            unifiedMount = std::move(mount);
        else if (type == "cgroup" && HasWord(dash[3], "cpu") && !cpuMount)
            cpuMount = std::move(mount);
    }
    // /proc/self/cgroup: hierarchy-id:controllers:path, with id 0 and no controllers for cgroup v2.
    std::vector<CgroupCpuFolder> folders;
    for (std::string_view line : Split(procSelfCgroup, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (id == "0" && controllers.empty() && unifiedMount)
            folders.push_back({FolderOf(*unifiedMount, path), unifiedMount->mountPoint, true});
        else if (HasWord(controllers, "cpu") && cpuMount)
            folders.push_back({FolderOf(*cpuMount, path), cpuMount->mountPoint, false});
    }
    return folders;
}

std::optional<int> CpuQuotaInFolders(const std::vector<CgroupCpuFolder>& folders) {
    std::optional<int> tightest;
    for (const CgroupCpuFolder& start : folders) {
        // A quota on a cgroup above limits every cgroup below it.
        std::string folder = start.folder;
        for (;;) {
            tightest = Tighter(tightest, QuotaInFolder(folder, start.unified));
            const std::size_t slash = folder.rfind('/');
            if (folder.size() <= start.mountPoint.size() || slash == std::string::npos ||
                slash < start.mountPoint.size())
                break;
            folder.resize(slash);
        }
    }
    return tightest;
}

std::optional<int> CgroupCpuQuota() {
    const std::optional<std::string> mountInfo = ReadKernelText("/proc/self/mountinfo");
    const std::optional<std::string> cgroup = ReadKernelText("/proc/self/cgroup");
    if (!mountInfo || !cgroup)
        return std::nullopt;
    return CpuQuotaInFolders(CgroupCpuFolders(*mountInfo, *cgroup));
}

int AffinityProcessorCount() {
    for (int cpus = std::max<int>(kFirstAffinityCpus, static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)));
         cpus <= kLargestAffinityCpus; cpus *= 2) {
        const std::unique_ptr<cpu_set_t, CpuSetFree> set(CPU_ALLOC(cpus));
        if (!set)
            return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set.get());
        if (sched_getaffinity(0, size, set.get()) == 0)
            return CPU_COUNT_S(size, set.get());
        if (errno != EINVAL)
            return 0;
    }
    return 0;
}

int UsableProcessorCount() {
    int processors = AffinityProcessorCount();
    if (processors <= 0)
        processors = static_cast<int>(std::thread::hardware_concurrency());
    if (const std::optional<int> quota = CgroupCpuQuota())
        processors = std::min(processors, *quota);
    return std::max(1, processors);
}

} // namespace platform
