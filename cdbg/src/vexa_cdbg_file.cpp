// The restricted file opener: debug output and frame dumps may only name
// plain files below the current directory; the configuration file is the
// one name accepted as it stands.

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cdbg/src/vexa_cdbg_internal.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

constexpr size_t CDBGP_OPEN_PATH_MAX = 511;

bool cdbgp_local_name_allowed(const char *name)
{
    static const char *const refused_parts[] = {"\\", "./", "..", "//", "\""};
    for (const char *part : refused_parts)
        if (strstr(name, part) != nullptr)
            return false;
    if (strpbrk(name, ":*?<>|^[]") != nullptr)
        return false;
    size_t len = strlen(name);
    if (len > 0 && (name[len - 1] == '/' || name[len - 1] == '.'))
        return false;
    return true;
}

} // namespace

uint32_t cdbg_file_open(FILE **stream, uint32_t kind, const char *name, uint32_t mode)
{
    static const char *const fmodes[] = {"rb", "wb", "ab"};
    static const int oflags[] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND};
    if (stream == nullptr)
        return 1;
    *stream = nullptr;
    if (name == nullptr || kind > CDBG_FILE_KIND_CONFIG || mode > CDBG_FILE_MODE_APPEND)
        return 1;
    char path[CDBGP_OPEN_PATH_MAX + 1];
    int flags = oflags[mode] | O_CLOEXEC;
    if (kind == CDBG_FILE_KIND_CONFIG) {
        const char *config = cdbgp_config_path_remembered();
        if (config[0] == 0 || strcmp(name, config) != 0)
            return 1;
        cutils_snprintf(path, sizeof path, "%s", name);
        // A link could hand the settings of the driver to whoever can
        // write the link's directory. Only a regular file is read (a device
        // or a pipe may never end); opening a pipe without a writer must
        // not wait for one.
        flags |= O_NOFOLLOW | O_NONBLOCK;
    } else {
        if (!cdbgp_local_name_allowed(name))
            return 1;
        int32_t n = cutils_snprintf(path, sizeof path, "./%s", name);
        // A cut path would name some other file.
        if (n < 0 || static_cast<size_t>(n) > CDBGP_OPEN_PATH_MAX)
            return 1;
    }
    int fd = open(path, flags, 0666);
    if (fd < 0)
        return 1;
    FILE *f = fdopen(fd, fmodes[mode]);
    if (f == nullptr) {
        close(fd);
        return 1;
    }
    struct stat st;
    const bool have_stat = fstat(fd, &st) == 0;
    if ((have_stat && S_ISDIR(st.st_mode)) || (kind == CDBG_FILE_KIND_CONFIG && (!have_stat || !S_ISREG(st.st_mode)))) {
        fclose(f);
        return 1;
    }
    *stream = f;
    return 0;
}
