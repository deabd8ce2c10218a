#ifndef VEXA_VCL_EXTENSIONS_H
#define VEXA_VCL_EXTENSIONS_H

// The extension table (bit n of an extension mask is entry n), the
// extension string and name-and-version records built from a mask, and
// the functions reached through clGetExtensionFunctionAddress.

#include <stddef.h>
#include <stdint.h>

#define VCL_EXTENSION_COUNT 36
// Every entry of the table.
#define VCL_EXTENSION_MASK_ALL 0xFFFFFFFFFull

// Bits other families test.
enum : uint32_t {
    VCL_EXT_KHR_FP64 = 6,
    VCL_EXT_KHR_FP16 = 9,
    VCL_EXT_QOR_IMPORT_MEMORY = 25,
};

struct vcl_extension {
    const char *name;
    uint64_t name_size; // with the terminator
    uint64_t version;   // cl_version encoding
};

extern const vcl_extension vcl_extension_table[VCL_EXTENSION_COUNT];

// Size of one name-and-version record: a 32-bit version and a 64-byte name.
#define VCL_EXTENSION_RECORD_SIZE 68

// The names of the mask's bits from bit 0 up, one blank between them and
// the terminator after the last, written to `out` when it is not NULL.
// Returns the size with the terminator (1 for an empty mask).
size_t vcl_extension_string(uint64_t mask, char *out);
// One record per set bit, written to `out` when it is not NULL. Returns
// 68 bytes per set bit.
size_t vcl_extension_versions(uint64_t mask, void *out);

struct vcl_extension_function {
    const char *name;
    uint64_t name_size; // with the terminator
    void *entry;
};

#define VCL_EXTENSION_FUNCTION_COUNT 8
extern const vcl_extension_function vcl_extension_function_table[VCL_EXTENSION_FUNCTION_COUNT];

// The entry point of exactly `name`, or NULL.
void *vcl_extension_function_find(const char *name);

#endif
