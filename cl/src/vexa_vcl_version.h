#ifndef VEXA_VCL_VERSION_H
#define VEXA_VCL_VERSION_H

// The version texts of the platform, the device and OpenCL C: "OpenCL 2.1"
// or "OpenCL C 2.0" and the driver version text, each formatted once per
// process into a zeroed 67-byte buffer.

#include <stddef.h>

struct vcl_version_text {
    const char *text;
    size_t size; // with the terminator
};

// The platform and device version.
vcl_version_text vcl_version_text_get(void);
vcl_version_text vcl_opencl_c_version_text_get(void);

#endif
