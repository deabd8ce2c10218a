#ifndef VEXA_BENCH_PASS_TIMERS_H
#define VEXA_BENCH_PASS_TIMERS_H

// Reading LLVM's timers from a benchmark: the legacy pass manager's pass
// timers ("time.pass.<argument>") and named region timers
// ("time.<group>.<name>") are reachable only through the JSON print of all
// timer groups.

#include <llvm/Support/Timer.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdlib>
#include <string>

namespace vexa_bench {

// The JSON print of every timer group; the timers are cleared.
inline std::string take_timers()
{
    std::string Text;
    llvm::raw_string_ostream OS(Text);
    llvm::TimerGroup::printAllJSONValues(OS, ",");
    OS.flush();
    llvm::TimerGroup::clearAll();
    return Text;
}

// The wall seconds of the timer "time.<Name>.wall" and of its repeats
// "time.<Name>#<n>.wall" (a pass run again has the timer <argument>#n),
// summed, and how many of them there are.
struct TimerWalls {
    double Seconds = 0;
    unsigned Timers = 0;
};

inline TimerWalls timer_walls(const std::string &Timers, const std::string &Name)
{
    const std::string Base = "time." + Name;
    const std::string Prefix = "\"" + Base;
    TimerWalls Walls;
    for (size_t At = Timers.find(Prefix); At != std::string::npos; At = Timers.find(Prefix, At + 1)) {
        const size_t KeyEnd = Timers.find('"', At + 1);
        if (KeyEnd == std::string::npos)
            break;
        const std::string Key = Timers.substr(At + 1, KeyEnd - At - 1);
        if (Key.size() < 5 || Key.compare(Key.size() - 5, 5, ".wall") != 0)
            continue;
        if (Key != Base + ".wall" && Key.rfind(Base + "#", 0) != 0)
            continue;
        const size_t Colon = Timers.find(':', KeyEnd);
        if (Colon == std::string::npos)
            break;
        Walls.Seconds += std::strtod(Timers.c_str() + Colon + 1, nullptr);
        ++Walls.Timers;
    }
    return Walls;
}

inline double timer_wall(const std::string &Timers, const char *Name)
{
    return timer_walls(Timers, Name).Seconds;
}

} // namespace vexa_bench

#endif
