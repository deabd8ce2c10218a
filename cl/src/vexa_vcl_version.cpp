// Version texts.

#include "cl/src/vexa_vcl_version.h"

#include <mutex>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "device/vexa_buildinfo.h"

namespace {

// Formats the platform and OpenCL C version texts on first request and returns the same stored
// text on later calls. Both getters share one helper and differ only in the record and the words
// they pass to it.
constexpr size_t vclp_version_buffer_size = 67;

struct vclp_version {
    std::once_flag once;
    char buffer[vclp_version_buffer_size];
    size_t size;
};

vclp_version vclp_platform_version;
vclp_version vclp_opencl_c_version;

vcl_version_text vclp_get(vclp_version &v, const char *language, const char *number)
{
    std::call_once(v.once, [&] {
        int32_t n =
            cutils_snprintf(v.buffer, sizeof v.buffer, "%s %s %s", language, number, buildinfo_get_version_string());
        size_t length = n < 0 ? 0 : static_cast<size_t>(n);
        // A reported length of 80 is cut to 66, so the size with the terminator stays within 67.
        if (length > sizeof v.buffer - 1)
            length = sizeof v.buffer - 1;
        // A negative result counts as length 0: the whole buffer is zeroed and the size is 1.
        for (size_t i = length; i < sizeof v.buffer; i++)
            v.buffer[i] = '\0';
        v.size = length + 1;
    });
    return {v.buffer, v.size};
}

} // namespace

vcl_version_text vcl_version_text_get(void)
{
    return vclp_get(vclp_platform_version, "OpenCL", "2.1");
}

vcl_version_text vcl_opencl_c_version_text_get(void)
{
    return vclp_get(vclp_opencl_c_version, "OpenCL C", "2.0");
}
