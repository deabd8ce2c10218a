/*
 * Gives the debug tests scratch files and a view of the settings store. A test writes a file
 * through the scratch directory, rebuilds the store, and reads settings back as strings that tell
 * an unset name from an empty value.
 */
#ifndef VEXA_TEST_CDBG_UTIL_H
#define VEXA_TEST_CDBG_UTIL_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cdbg/src/vexa_cdbg_internal.h"
#include "tests/support/vexa_scoped_env.h"

// A scratch directory, removed with its files at the end of the test.
class TempDir {
  public:
    TempDir()
    {
        char templ[] = "/tmp/vexa_cdbg_XXXXXX";
        const char *p = mkdtemp(templ);
        // An empty path records that no directory was made, and the destructor then removes
        // nothing.
        path_ = p != nullptr ? p : "";
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (!path_.empty() && system(cmd.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string write(const std::string &name, const std::string &content) const
    {
        std::string p = file(name);
        FILE *f = fopen(p.c_str(), "wb");
        if (f != nullptr) {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
        return p;
    }

  private:
    std::string path_;
};

// The store's value of name, or "<unset>".
inline std::string store_value(const char *name)
{
    char buffer[2048];
    int32_t n = cdbg_env_get(name, buffer, sizeof buffer);
    // A negative length means the name is not set.
    return n < 0 ? std::string("<unset>") : std::string(buffer);
}

// Rebuilds the store from the environment alone.
inline void store_reset()
{
    // Points the configuration at a missing file, so no file's settings are read.
    ScopedEnv config("VEXA_CONFIG", "/nonexistent/.vexa_config");
    cdbg_init();
    cdbgp_env_reload();
}

#endif
