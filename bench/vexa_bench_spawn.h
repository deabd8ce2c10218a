#ifndef VEXA_BENCH_SPAWN_H
#define VEXA_BENCH_SPAWN_H

// External peers run as whole processes: each command started by
// posix_spawnp (no shell), its output thrown away, and the chain timed by the
// monotonic clock from the first start to the last exit, or one command by
// its CPU time. Nothing is taken off: a tool's start-up is part of what it
// costs a user.

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <string>
#include <vector>

extern char **environ;

namespace vexa_bench {

using Command = std::vector<std::string>;

// Starts the command, its output thrown away; 0 with its pid, else errno.
inline int spawn_command(const Command &command, pid_t *pid)
{
    std::vector<char *> argv;
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// 0 when the command exits with 0.
inline int run_command(const Command &command)
{
    pid_t pid = 0;
    if (spawn_command(command, &pid) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the command: its exit status (128 and the signal when one ended
// it) with its user and system CPU time from wait4 added to `cpu_ns`, or
// -1 with errno when it could not be started. On a shared machine a
// child's CPU time varies far less than its wall time.
inline int run_command_cpu(const Command &command, double *cpu_ns)
{
    pid_t pid = 0;
    const int spawned = spawn_command(command, &pid);
    if (spawned != 0) {
        errno = spawned;
        return -1;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return -1;
    *cpu_ns += (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e9 +
               (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) * 1e3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int64_t monotonic_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The wall time of the whole chain in nanoseconds, or -1 when a command
// fails (the rest are not started).
inline int64_t time_commands(const std::vector<Command> &chain)
{
    const int64_t start = monotonic_ns();
    for (const Command &c : chain)
        if (run_command(c) != 0)
            return -1;
    return monotonic_ns() - start;
}

inline bool have_program(const char *name)
{
    return run_command({"sh", "-c", std::string("command -v ") + name}) == 0;
}

} // namespace vexa_bench

#endif
