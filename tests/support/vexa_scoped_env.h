/*
 * Saves an environment variable's earlier state on construction and restores it on destruction, so
 * nested scopes on one name unwind in order.
 */
#ifndef VEXA_SCOPED_ENV_H
#define VEXA_SCOPED_ENV_H

#include <stdlib.h>

#include <string>

// Sets (or, with NULL, removes) a process environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        // Copied before the change, since setenv or unsetenv can invalidate the pointer getenv
        // returned.
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

#endif
