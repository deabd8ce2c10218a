#ifndef VEXA_TEST_CLCC_TEST_SPIRV_H
#define VEXA_TEST_CLCC_TEST_SPIRV_H

#include <stdint.h>

#include <vector>

namespace clcctest {

// The smallest SPIR-V module a kernel program may be: Addresses, Linkage
// and Kernel, then the given capabilities, and the 64-bit OpenCL memory
// model; no functions.
inline std::vector<uint8_t> minimal_spirv_module(const std::vector<uint32_t> &capabilities = {})
{
    std::vector<uint32_t> words = {0x07230203u, 0x00010000u, 0, 1, 0};
    for (uint32_t capability : {4u, 5u, 6u})
        words.insert(words.end(), {2u << 16 | 17u, capability});
    for (uint32_t capability : capabilities)
        words.insert(words.end(), {2u << 16 | 17u, capability});
    words.insert(words.end(), {3u << 16 | 14u, 2u, 2u});
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(words.data());
    return std::vector<uint8_t>(bytes, bytes + 4 * words.size());
}

} // namespace clcctest

#endif
