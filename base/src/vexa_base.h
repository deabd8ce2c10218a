#ifndef VEXA_BASE_H
#define VEXA_BASE_H

// BASE: the driver's connection to the GPU kernel driver. Its state lies at
// the very start of the device context, so every operation takes the device
// context itself.

#include <stdint.h>

struct cctx_device_context;

#define BASE_CORE_GROUP_COUNT 16

struct base_core_group {
    uint64_t core_mask;  // property 64 + group
    uint16_t core_count; // set bits of the mask, computed
};

// The GPU properties by property id (in the comments). Fields the stream does
// not carry stay zero.
struct base_gpu_props {
    uint32_t product_id;     // 1
    uint16_t version_status; // 2
    uint16_t minor_revision; // 3
    uint16_t major_revision; // 4
    uint32_t p6;
    uint32_t p8;
    uint32_t p9;
    uint32_t p10;
    uint32_t p11;
    uint32_t p80;
    uint64_t p12;
    uint8_t p82;
    uint8_t p13;
    uint8_t p14;
    uint8_t p15;
    uint32_t p16;
    uint32_t p17;
    uint32_t p18;
    uint32_t p19;
    uint32_t p20;
    uint16_t p21;
    uint8_t p22;
    uint8_t p23;
    uint8_t p24;
    uint32_t p84;
    uint64_t p25;
    uint64_t p26;
    uint64_t p27;
    uint64_t p28;
    uint32_t p29_to_54[26];
    uint32_t p81;
    uint32_t p55_to_60[6];
    uint32_t p83;
    uint32_t p61_to_63[3];
    base_core_group core_groups[BASE_CORE_GROUP_COUNT];
};

struct base_context {
    base_gpu_props gpu_props;
    int device_fd;
    uint32_t creation_flags;
    void *tracking_page; // NULL when unmapped
};

// Start-up of the connection: VEXA_INSTANCE or a scan of the device nodes.
bool base_context_init(cctx_device_context *ctx, uint32_t creation_flags);
// 0 connected, 1 device not opened, 2 identity mismatch, 3 another stage failed.
uint32_t base_context_init_instance(cctx_device_context *ctx, uint32_t creation_flags, uint32_t index, bool report);
void base_context_term(cctx_device_context *ctx);

const base_gpu_props *base_get_gpu_props(cctx_device_context *ctx);
// 0, or 3 when the kernel's property command or memory fails.
uint32_t base_gpu_props_read(cctx_device_context *ctx);
// The value of property `id`; false for ids the driver does not read.
bool base_gpu_prop_get(const base_gpu_props *props, uint32_t id, uint64_t *value);
uint32_t base_gpu_model_key(uint32_t product_id);
// Display name ("Vexa-M01"), or "UNKNOWN".
const char *base_get_gpu_name(cctx_device_context *ctx);
bool base_gpu_identity_check(cctx_device_context *ctx, bool report, uint32_t index);

// Sends the kernel the termination notice; a refusal ends the process.
void base_jd_event_term(cctx_device_context *ctx);
void base_get_context_id(cctx_device_context *ctx, uint32_t *id);
// "U:<release> " followed by the kernel's version text; *length in: buffer
// size, out: the text's length. 0 or 3.
uint32_t base_version_string_get(cctx_device_context *ctx, char *buffer, uint32_t *length);
uint32_t base_disjoint_query(cctx_device_context *ctx, uint32_t *count);

// Kernel executable-memory and just-in-time regions.
uint32_t base_mem_exec_init(cctx_device_context *ctx, uint64_t pages);
uint32_t base_mem_jit_init(cctx_device_context *ctx, uint64_t virtual_pages, uint8_t limit, uint8_t level,
                           uint8_t group_id, uint64_t physical_pages);
// Hands the memory-usage report text to the kernel.
uint32_t base_mem_profile_add(cctx_device_context *ctx, const char *text, uint32_t length);

#endif
