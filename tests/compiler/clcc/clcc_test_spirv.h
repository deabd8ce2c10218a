#ifndef VEXA_TEST_CLCC_TEST_SPIRV_H
#define VEXA_TEST_CLCC_TEST_SPIRV_H

#include <stdint.h>

#include <string.h>

#include <string>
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

// Words of a SPIR-V module, in this machine's byte order.
inline std::string spirv_bytes(const std::vector<uint32_t> &words)
{
    return std::string(reinterpret_cast<const char *>(words.data()), 4 * words.size());
}

// A module the application may hand over: the capabilities, the 64-bit
// OpenCL memory model and, when `entry` is given, an entry point of the
// execution model and name for a function taking two read-only 2D images
// (void-sampled, as kernels have them) and a float4; `schema` is the
// reserved header word, `sampled` the images' sampled operand (0 in kernels).
inline std::string entry_point_module(const std::vector<uint32_t> &capabilities, const char *entry, uint32_t model = 6,
                                      uint32_t schema = 0, uint32_t sampled = 0)
{
    enum : uint32_t { v = 1, image, f32, f32x4, signature, kernel, a, b, c, label, bound };
    std::vector<uint32_t> words = {0x07230203u, 0x00010000u, 0, bound, schema};
    for (uint32_t capability : capabilities)
        words.insert(words.end(), {2u << 16 | 17u, capability});
    words.insert(words.end(), {3u << 16 | 14u, 2u, 2u}); // OpMemoryModel Physical64 OpenCL
    if (entry == nullptr)
        return spirv_bytes(words);
    std::vector<uint32_t> name((strlen(entry) + 4) / 4, 0);
    memcpy(name.data(), entry, strlen(entry));
    words.insert(words.end(), {static_cast<uint32_t>(3 + name.size()) << 16 | 15u, model, kernel});
    words.insert(words.end(), name.begin(), name.end());
    words.insert(words.end(), {3u << 16 | 3u, 3u, 200000u}); // OpSource OpenCL_C 2.0
    words.insert(words.end(), {2u << 16 | 19u, v});
    words.insert(words.end(), {10u << 16 | 25u, image, v, 1u, 0u, 0u, 0u, sampled, 0u, 0u}); // 2D, read-only
    words.insert(words.end(), {3u << 16 | 22u, f32, 32u});
    words.insert(words.end(), {4u << 16 | 23u, f32x4, f32, 4u});
    words.insert(words.end(), {6u << 16 | 33u, signature, v, image, image, f32x4});
    words.insert(words.end(), {5u << 16 | 54u, v, kernel, 0u, signature});
    for (uint32_t parameter : {a, b})
        words.insert(words.end(), {3u << 16 | 55u, image, parameter});
    words.insert(words.end(), {3u << 16 | 55u, f32x4, c});
    words.insert(words.end(), {2u << 16 | 248u, label, 1u << 16 | 253u, 1u << 16 | 56u});
    return spirv_bytes(words);
}

} // namespace clcctest

#endif
