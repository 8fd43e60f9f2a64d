// Other programs run and waited for, and the stop signals that end them: the
// one way the launcher, the editor and the display check start a child, read
// how it ended, and end it when they are told to end.
#ifndef PELLARO_LEVELS_CHILD_H
#define PELLARO_LEVELS_CHILD_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace child {

struct Options
{
    std::vector<std::string> arguments; // arguments[0] is the program's path
    // Added to this process's environment, or put in place of a variable of
    // the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string directory; // its working directory; this one's when empty
    int output = -1;       // its standard output and error, unless -1
    // A process group of its own, ended whole on a stop; and ended by the
    // kernel when this process dies without the time to end it.
    bool ownGroup = false;
    // Ended by the kernel (SIGTERM) when this process dies without the time
    // to end it, staying in this process's group: a terminal's Ctrl+C still
    // reaches it as it would alone.
    bool endsWithThis = false;
};

// Starts the program and waits for its end through any signal. Everything it
// needs is made before the fork (another thread may hold the allocator's
// lock then), and the child calls nothing but system calls before execve.
// Returns its exit code, or 128 and the signal's number when a signal ended
// it; -1, with the reason in error, when it could not be started.
int run(const Options& options, std::string& error);

// A wait's raw status as a shell gives it: the exit code, or 128 and the signal.
int exitCode(int raw);

// Waits for `pid` at most timeoutMs milliseconds (for ever when negative)
// through any signal; false when it has not ended by then.
bool waitFor(pid_t pid, int& raw, int timeoutMs = -1);

// ---------------------------------------------------------------- stopping

// Catches SIGINT, SIGTERM and SIGHUP with SA_RESTART: each is noted, and
// ends the child that runs (its group when it has one).
void catchStopSignals();

// What that handler does, for a program with a handler of its own; safe in
// a signal handler.
void noteStop(int signal);

// The stop signal that came, or 0.
int stopSignal();

// A stretch of work that can be dropped at any moment, such as a game
// simulated or a proof sought: a stop signal during it removes the run
// directory given (a directory of plain files and links), and ends this
// process at once by the signal, without waiting for the work to finish. A
// stop that came before it ends the process as it begins.
class Abandonable
{
  public:
    explicit Abandonable(const std::string& runDirectory = std::string());
    ~Abandonable();
    Abandonable(const Abandonable&) = delete;
    Abandonable& operator=(const Abandonable&) = delete;
};

} // namespace child

#endif
