#include "child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

extern char** environ;

namespace child {

namespace {

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// All that a signal handler reaches.
volatile sig_atomic_t stopped = 0;
volatile sig_atomic_t running = 0; // the child waited for, or 0
volatile sig_atomic_t runningGroup = 0;
volatile sig_atomic_t abandonable = 0;
char abandonedRun[PATH_MAX]; // the run directory to remove, or ""

// What a child that could not start sends back before it exits: which step
// failed, and errno.
struct StartFailure
{
    int step; // 0 its working directory, 1 the program
    int error;
};

struct DirectoryEntry64
{
    unsigned long long inode;
    long long offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Removes a directory of plain files and links with system calls alone, as
// a signal handler must. Entries removed while they are listed may shift the
// listing, so it is read again until nothing is left.
void removeFlatDirectory(const char* path)
{
    int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    alignas(8) char buffer[4096];
    for (bool removed = true; removed;) {
        removed = false;
        lseek(dir, 0, SEEK_SET);
        long got;
        while ((got = syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < got;) {
                const DirectoryEntry64* entry =
                    reinterpret_cast<const DirectoryEntry64*>(buffer + at);
                const char* name = entry->name;
                bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
                if (!dots && unlinkat(dir, name, 0) == 0)
                    removed = true;
                at += entry->length;
            }
        }
    }
    close(dir);
    rmdir(path);
}

// Ends this process by the signal, as it would have ended without a handler.
[[noreturn]] void endBy(int signal)
{
    if (abandonedRun[0])
        removeFlatDirectory(abandonedRun);
    struct sigaction original = {};
    original.sa_handler = SIG_DFL;
    sigemptyset(&original.sa_mask);
    sigaction(signal, &original, nullptr);
    raise(signal);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signal);
    sigprocmask(SIG_UNBLOCK, &pending, nullptr);
    _exit(128 + signal); // for a signal whose default is not to end (none of these)
}

void onStop(int signal)
{
    noteStop(signal);
}

} // namespace

int exitCode(int raw)
{
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return WEXITSTATUS(raw);
}

bool waitFor(pid_t pid, int& raw, int timeoutMs)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pid_t ended = waitpid(pid, &raw, timeoutMs < 0 ? 0 : WNOHANG);
        if (ended == pid)
            return true;
        if (ended < 0 && errno != EINTR)
            return false;
        if (ended == 0) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long long waited =
                (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (waited >= timeoutMs)
                return false;
            timespec step = {0, 5 * 1000 * 1000};
            nanosleep(&step, nullptr);
        }
    }
}

int run(const Options& options, std::string& error)
{
    if (options.arguments.empty()) {
        error = "no program to run";
        return -1;
    }
    const std::string& program = options.arguments[0];
    std::vector<char*> argv;
    for (const std::string& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; entry++) {
        std::string variable = *entry;
        std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const auto& [own, value] : options.environment)
            replaced = replaced || own == name;
        if (!replaced)
            variables.push_back(variable);
    }
    for (const auto& [name, value] : options.environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();
    int output = options.output;
    bool ownGroup = options.ownGroup;
    bool endsWithThis = options.ownGroup || options.endsWithThis;
    pid_t parent = getpid();

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = "cannot start " + program + ": " + std::strerror(errno);
        return -1;
    }
    sigset_t block, previous;
    sigemptyset(&block);
    for (int signal : stopSignals)
        sigaddset(&block, signal);
    // Held until the child's number is known, so that no stop is lost between.
    sigprocmask(SIG_BLOCK, &block, &previous);
    pid_t pid = fork();
    if (pid == 0) {
        // The program takes the signals' default actions, as it would alone.
        struct sigaction original = {};
        original.sa_handler = SIG_DFL;
        sigemptyset(&original.sa_mask);
        for (int signal : stopSignals)
            sigaction(signal, &original, nullptr);
        if (ownGroup)
            setpgid(0, 0);
        if (endsWithThis) {
            // A SIGKILL gives this process no time to end it, so the kernel does.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        StartFailure failure = {0, 0};
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        if (!directory || chdir(directory) == 0) {
            execve(argv[0], argv.data(), envp.data());
            failure.step = 1;
        }
        failure.error = errno;
        ssize_t ignored = write(report[1], &failure, sizeof failure);
        (void)ignored;
        _exit(127);
    }
    int forkError = errno;
    close(report[1]);
    if (pid < 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        close(report[0]);
        error = "cannot start " + program + ": " + std::strerror(forkError);
        return -1;
    }
    if (ownGroup)
        setpgid(pid, pid); // as the child does, whichever runs first
    runningGroup = ownGroup;
    running = pid;
    if (stopped)
        kill(ownGroup ? -pid : pid, SIGTERM);
    sigprocmask(SIG_SETMASK, &previous, nullptr);

    // The report's end closes at the exec: nothing read means it started.
    StartFailure failure = {0, 0};
    ssize_t got;
    while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    int raw = 0;
    bool ended = waitFor(pid, raw);
    int waitError = errno;
    running = 0;
    if (got == static_cast<ssize_t>(sizeof failure)) {
        error = failure.step == 0 ? options.directory + ": " + std::strerror(failure.error)
                                  : "cannot start " + program + ": " + std::strerror(failure.error);
        return -1;
    }
    if (!ended) {
        error = "cannot wait for " + program + ": " + std::strerror(waitError);
        return -1;
    }
    return exitCode(raw);
}

void catchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = onStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : stopSignals)
        sigaction(signal, &action, nullptr);
}

void noteStop(int signal)
{
    stopped = signal;
    if (abandonable)
        endBy(signal);
    if (pid_t pid = running; pid > 0)
        kill(runningGroup ? -pid : pid, SIGTERM);
}

int stopSignal()
{
    return stopped;
}

Abandonable::Abandonable(const std::string& runDirectory)
{
    abandonedRun[0] = 0;
    if (runDirectory.size() < sizeof abandonedRun) {
        std::memcpy(abandonedRun, runDirectory.c_str(), runDirectory.size() + 1);
    }
    // The path is whole before a handler may read it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    abandonable = 1;
    if (int signal = stopped)
        endBy(signal);
}

Abandonable::~Abandonable()
{
    abandonable = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    abandonedRun[0] = 0;
}

} // namespace child
