#ifndef VEXA_BENCH_SPAWN_H
#define VEXA_BENCH_SPAWN_H

// External peers run as whole processes: each command started by
// posix_spawnp (no shell), its output thrown away, and the chain timed by the
// monotonic clock from the first start to the last exit. Nothing is taken
// off: a tool's start-up is part of what it costs a user.

#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <sys/wait.h>
#include <time.h>

#include <string>
#include <vector>

extern char **environ;

namespace vexa_bench {

using Command = std::vector<std::string>;

// 0 when the command exits with 0.
inline int run_command(const Command &command)
{
    std::vector<char *> argv;
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
