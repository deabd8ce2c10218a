#ifndef VEXA_GLES_FIXTURE_H
#define VEXA_GLES_FIXTURE_H

// Shared by the GLES tests: a recorder behind the modules' step hook, which
// sees every named step of the GLES modules and can fail named ones.

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gles/api/vexa_gles_step_hook.h"

struct GlesStepRecorder {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::set<std::string> failing;
    uint32_t status = 3;
    // Runs on every call, outside the lock (a test's way to act at a step).
    std::function<void(const std::string &)> on_call;

    static GlesStepRecorder &get()
    {
        static GlesStepRecorder recorder;
        return recorder;
    }

    static uint32_t hook(const char *function)
    {
        GlesStepRecorder &r = get();
        std::function<void(const std::string &)> action;
        uint32_t result;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.calls.push_back(function);
            result = r.failing.count(function) != 0 ? r.status : 0;
            action = r.on_call;
        }
        if (action)
            action(function);
        return result;
    }

    void install()
    {
        reset();
        gles_step_hook_set(hook);
    }

    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
        failing.clear();
        status = 3;
        on_call = nullptr;
    }

    bool called(const std::string &function)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string &c : calls) {
            if (c == function)
                return true;
        }
        return false;
    }

    // The calls whose names end with `suffix`, in order.
    std::vector<std::string> ending_with(const std::string &suffix)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const std::string &c : calls) {
            if (c.size() >= suffix.size() && c.compare(c.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(c);
        }
        return out;
    }
};

#endif
