// The process's base name, for the stream header packet.

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "cinstr/src/vexa_cinstr_internal.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

void cinstrp_get_process_name(char *buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    buffer[0] = '\0';
    char path[64];
    cutils_snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(getpid()));
    FILE *file = fopen(path, "rb");
    if (file == nullptr)
        return;
    char line[512];
    size_t length = fread(line, 1, sizeof line - 1, file);
    fclose(file);
    line[length] = '\0';
    line[strcspn(line, "\n")] = '\0';
    // The first string of the command line is the program path.
    const char *slash = strrchr(line, '/');
    const char *name = slash != nullptr ? slash + 1 : line;
    cutils_snprintf(buffer, size, "%s", name);
}
