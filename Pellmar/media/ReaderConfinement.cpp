#include "Pellmar/media/ReaderConfinement.h"

#include "Pellmar/index/Sanitizers.h"
#include "Pellmar/media/ProgramModules.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Landlock's rights and scopes of later versions than the system's headers may name.
constexpr quint64 accessTruncate = 1ULL << 14;     // version 3
constexpr quint64 accessIoctlDevice = 1ULL << 15;  // version 5
constexpr quint64 accessBindTcp = 1ULL << 0;       // version 4, network
constexpr quint64 accessConnectTcp = 1ULL << 1;
constexpr quint64 scopeAbstractUnixSocket = 1ULL << 0;  // version 6
constexpr quint64 scopeSignal = 1ULL << 1;

// The ruleset's attributes as the newest version has them; older kernels are given the prefix
// they know.
struct RulesetAttributes {
    quint64 handledAccessFs = 0;
    quint64 handledAccessNet = 0;
    quint64 scoped = 0;
};

struct PathBeneathRule {
    quint64 allowedAccess;
    qint32 parentFd;
} __attribute__((packed));

// The version of Landlock this kernel has; 0 when it has none or it is off.
int landlockVersion()
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version < 0 ? 0 : int(version);
}

constexpr quint64 makeAnything = LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG
    | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK
    | LANDLOCK_ACCESS_FS_MAKE_SYM;

// The file system rights Landlock takes away outside the rules, for its version: all it has. The
// decoders read the file handed over through its descriptor, and an export writes into the one the
// program opened for it.
quint64 handledFileAccess(int version)
{
    quint64 access = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE
        | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE | makeAnything;
    if (version >= 2)
        access |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3)
        access |= accessTruncate;
    if (version >= 5)
        access |= accessIoctlDevice;
    return access;
}

void allowBeneath(int ruleset, const char* path, quint64 access)
{
    const int folder = ::open(path, O_PATH | O_CLOEXEC);
    if (folder < 0)
        return;   // this system has no such folder
    const PathBeneathRule rule{access, folder};
    ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    ::close(folder);
}

// The folders of the system, which the libraries read (plugins, fonts, colour profiles, settings).
constexpr const char* systemFolders[] = {"/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin", "/etc", "/opt",
                                         "/sys", "/var/lib", "/var/cache", "/nix", "/snap"};
// Folders whose listings alone the libraries look at.
constexpr const char* listedFolders[] = {"/proc", "/dev", "/run"};
// What the libraries read of the kernel's own files: this process's (a rule on "/proc/self" holds
// for the folder it leads to), and the machine's memory and processors. Other processes'
// environments and command lines stay out of reach.
constexpr const char* kernelFiles[] = {"/proc/self", "/proc/meminfo", "/proc/cpuinfo", "/proc/stat", "/proc/sys",
                                       "/dev/urandom", "/dev/random"};

bool restrictFiles(const QString& folder, int version)
{
    if (version < 1)
        return false;
    RulesetAttributes attributes{.handledAccessFs = handledFileAccess(version)};
    size_t size = sizeof attributes.handledAccessFs;
    if (version >= 4) {
        attributes.handledAccessNet = accessBindTcp | accessConnectTcp;
        size = offsetof(RulesetAttributes, scoped);
    }
    if (version >= 6) {
        attributes.scoped = scopeAbstractUnixSocket | scopeSignal;
        size = sizeof attributes;
    }
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0)
        return false;
    constexpr quint64 readFile = LANDLOCK_ACCESS_FS_READ_FILE;
    constexpr quint64 readFolder = LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_READ_FILE;
    for (const char* system : systemFolders)
        allowBeneath(ruleset, system, readFolder | LANDLOCK_ACCESS_FS_EXECUTE);
    for (const char* listed : listedFolders)
        allowBeneath(ruleset, listed, LANDLOCK_ACCESS_FS_READ_DIR);
    for (const char* kernel : kernelFiles)
        allowBeneath(ruleset, kernel, QFileInfo(QString::fromLatin1(kernel)).isDir() ? readFolder : readFile);
    allowBeneath(ruleset, "/dev/null", readFile | LANDLOCK_ACCESS_FS_WRITE_FILE);
    // The program's own modules, loaded when a file first needs them, wherever it was built or installed.
    for (const char* module : programModules) {
        if (const QString path = programModulePath(QString::fromLatin1(module)); !path.isEmpty())
            allowBeneath(ruleset, QFile::encodeName(path).constData(), readFile | LANDLOCK_ACCESS_FS_EXECUTE);
    }
    allowBeneath(ruleset, QFile::encodeName(folder).constData(), attributes.handledAccessFs);
    const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return restricted;
}

// A condition on a call's argument: `index` compared by `compare` with `datum` (masked equality:
// the argument and `datum` equal `other`).
scmp_arg_cmp argument(unsigned index, scmp_compare compare, scmp_datum_t datum, scmp_datum_t other = 0)
{
    return {index, compare, datum, other};
}

// The system calls refused outright.
constexpr const char* refusedCalls[] = {
    // Other programs and processes, and leaving its process group, which the program ends with it.
    "execve", "execveat", "fork", "vfork", "setsid", "setpgid", "ptrace",
    // Memory outside its address-space limit: it makes no file in memory but the one it holds its
    // copies in, made before.
    "memfd_create", "process_vm_readv", "process_vm_writev", "process_madvise", "pidfd_open",
    "pidfd_getfd", "pidfd_send_signal", "tkill", "kcmp",
    // The network: connecting, or waiting to be connected to.
    "connect", "bind", "listen", "accept", "accept4",
    // The system: namespaces, mounts, modules, keys, tracing, raw I/O.
    "unshare", "setns", "mount", "umount2", "pivot_root", "chroot", "move_mount", "open_tree", "fsopen", "fsmount",
    "fsconfig", "fspick", "mount_setattr", "init_module", "finit_module", "delete_module", "kexec_load",
    "kexec_file_load", "reboot", "swapon", "swapoff", "acct", "bpf", "perf_event_open", "userfaultfd", "keyctl",
    "add_key", "request_key", "io_uring_setup", "io_uring_enter", "io_uring_register", "iopl", "ioperm",
    "name_to_handle_at", "open_by_handle_at", "fanotify_init", "quotactl", "settimeofday", "clock_settime",
    "clock_adjtime", "adjtimex", "sethostname", "setdomainname", "personality", "lookup_dcookie",
    // Files' modes, owners, times and extended attributes.
    "chmod", "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat", "utime", "utimes",
    "futimesat", "utimensat", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr"};

bool filterSystemCalls()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
        return false;
    const auto refuse = [filter](int call, auto... conditions) {
        return seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, sizeof...(conditions), conditions...) == 0;
    };
    bool built = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    for (const char* name : refusedCalls) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call == __NR_SCMP_ERROR)
            continue;   // not a call of this architecture, or newer than libseccomp
#ifdef QUORVIN_SANITIZER_HEAP
        // The leak checker stops the process's threads by tracing them.
        if (call == SCMP_SYS(ptrace))
            continue;
#endif
        built = refuse(call) && built;
    }
    const pid_t self = ::getpid();
    // No socket of any kind: the one to the program is open already, and pairs of connected Unix
    // sockets (socketpair) reach nothing outside.
    built = refuse(SCMP_SYS(socket)) && built;
    // Signals only to this process; kill(0) would reach its whole group.
    built = refuse(SCMP_SYS(kill), argument(0, SCMP_CMP_NE, scmp_datum_t(self))) && built;
    built = refuse(SCMP_SYS(tgkill), argument(0, SCMP_CMP_NE, scmp_datum_t(self))) && built;
    built = refuse(SCMP_SYS(rt_sigqueueinfo), argument(0, SCMP_CMP_NE, scmp_datum_t(self))) && built;
    built = refuse(SCMP_SYS(rt_tgsigqueueinfo), argument(0, SCMP_CMP_NE, scmp_datum_t(self))) && built;
    // A thread's processors: the reader's are those it was started with. x265 gives each of its
    // workers every processor of the machine's memory node, beyond what the reader was allowed.
    built = refuse(SCMP_SYS(sched_setaffinity)) && built;
    // Typing into the terminal the program was started from.
    built = refuse(SCMP_SYS(ioctl), argument(1, SCMP_CMP_MASKED_EQ, 0xffffffffu, TIOCSTI)) && built;
    built = refuse(SCMP_SYS(ioctl), argument(1, SCMP_CMP_MASKED_EQ, 0xffffffffu, TIOCLINUX)) && built;
    // New namespaces through clone; clone3 passes its flags in memory the filter cannot read, so it
    // is answered as missing, and the C library falls back to clone.
    for (const scmp_datum_t namespaceFlag :
         {CLONE_NEWNS, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWCGROUP})
        built = refuse(SCMP_SYS(clone), argument(0, SCMP_CMP_MASKED_EQ, namespaceFlag, namespaceFlag)) && built;
    built = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 && built;
#ifndef QUORVIN_SANITIZER_HEAP   // the leak checker stops the threads from a process of its own
    // No new process: clone makes threads only. A child would outlive the reader's end, and its
    // memory would count against no limit of the reader's.
    built = refuse(SCMP_SYS(clone), argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) && built;
#endif
    const bool loaded = built && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
}

} // namespace

void confineReader(const QString& folder)
{
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    const int version = landlockVersion();
    const bool files = restrictFiles(folder, version);
    const bool calls = filterSystemCalls();
    if (!files && version > 0)
        std::fprintf(stderr, "quorvin-reader: Landlock refused its rules\n");
    if (!calls)
        std::fprintf(stderr, "quorvin-reader: the system call filter could not be loaded\n");
}

QString readerConfinementShortfall()
{
    const int version = landlockVersion();
    if (version < 1)
        return QStringLiteral("This kernel has no Landlock (or it is off): the readers of strangers' files are kept "
                              "from the network and from running programs, but may read, write, create and remove "
                              "the user's files.");
    if (version < 4)
        return QStringLiteral("This kernel's Landlock is older than Linux 6.7: the readers of strangers' files are "
                              "kept from the network by their system call filter alone.");
    return {};
}
