#ifndef VEXA_VCL_GPU_PROPS_H
#define VEXA_VCL_GPU_PROPS_H

// What the OpenCL runtime reads of the GPU properties, each under the
// kernel's property id (in the comments).

#include <stdint.h>

#include "base/src/vexa_base.h"
#include "cl/src/vexa_vcl_platform.h"
#include "device/vexa_cctx.h"

// One reference on the process-wide device context for the length of a
// query; `ctx` is NULL when there is none (and once there was none, the
// kernel driver is not asked again).
struct vcl_global_context {
    vcl_global_context() : ctx(vcl_platform_device_context(nullptr)) {}
    ~vcl_global_context() { cctx_release(ctx); }
    vcl_global_context(const vcl_global_context &) = delete;
    vcl_global_context &operator=(const vcl_global_context &) = delete;
    const base_gpu_props *props() const { return ctx != nullptr ? base_get_gpu_props(ctx) : nullptr; }
    cctx_device_context *ctx;
};

inline uint32_t vcl_gpu_identifier(const base_gpu_props *p)
{
    return p->product_id; // 1
}
inline uint32_t vcl_gpu_max_clock_khz(const base_gpu_props *p)
{
    return p->p6; // 6
}
inline uint64_t vcl_gpu_memory_size(const base_gpu_props *p)
{
    return p->p12; // 12
}
inline uint8_t vcl_gpu_l2_log2_line_size(const base_gpu_props *p)
{
    return p->p13; // 13
}
inline uint8_t vcl_gpu_l2_log2_slice_size(const base_gpu_props *p)
{
    return p->p14; // 14
}
inline uint8_t vcl_gpu_l2_slice_count(const base_gpu_props *p)
{
    return p->p15; // 15
}
inline uint32_t vcl_gpu_max_work_group_size(const base_gpu_props *p)
{
    return p->p19; // 19
}
inline uint64_t vcl_gpu_shader_core_mask(const base_gpu_props *p)
{
    return p->p25; // 25
}
// 0 IO-coherent, 1 fully coherent, anything else not coherent.
inline int32_t vcl_gpu_coherency_mode(const base_gpu_props *p)
{
    return static_cast<int32_t>(p->p61_to_63[2]); // 63
}
// Thread-storage slots per core.
inline uint32_t vcl_gpu_thread_storage_slots(const base_gpu_props *p)
{
    return p->p84; // 84
}
// The thread-capacity figure and its per-core divisor, whose quotient
// sizes a compute job's workgroup split.
inline uint32_t vcl_gpu_thread_capacity(const base_gpu_props *p)
{
    return p->p20; // 20
}
inline uint8_t vcl_gpu_thread_capacity_divisor(const base_gpu_props *p)
{
    return p->p22; // 22
}

// Bits up to and including the highest set bit (0 for 0).
inline uint32_t vcl_bit_length(uint64_t value)
{
    return value == 0 ? 0 : 64 - static_cast<uint32_t>(__builtin_clzll(value));
}

// Cores as the storage sizes count them: the bit length of the shader-core
// mask.
inline uint32_t vcl_gpu_core_count(const base_gpu_props *p)
{
    return vcl_bit_length(vcl_gpu_shader_core_mask(p));
}

#endif
