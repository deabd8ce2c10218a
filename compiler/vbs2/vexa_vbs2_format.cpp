// Text formatting of the module, through the driver's own formatter.

#include "compiler/vbs2/vexa_vbs2_stream.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

int vbs2p_vformat(char *buffer, size_t size, const char *format, va_list args)
{
    return cutils_vsnprintf(buffer, size, format, args);
}

int vbs2p_format(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vbs2p_vformat(buffer, size, format, args);
    va_end(args);
    return n;
}
