#ifndef VEXA_GLES_VPB2_H
#define VEXA_GLES_VPB2_H

// VPB2, the program container glGetProgramBinary hands out and
// glProgramBinary takes back: "VPB2", the digest of the driver build that
// wrote it, the payload length, the version and separable words, then
// tagged chunks with the stage binaries (VBS2) and the vertex attribute
// bindings. Applications keep containers on disk, so every size read from
// one is untrusted: all bounds are checked by subtraction or in 64 bits.

#include <stddef.h>
#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "programs/objects/vexa_cpom_stage_code.h"

#define GLES_PROGRAM_BINARY_FORMAT 0x8F61u
#define VPB2_HEADER_SIZE 28u
#define VPB2_MAX_LENGTH 0x100000u
#define VPB2_VERSION 2u

// A BATT chunk or a stage binary that does not follow the format.
#define VPB2_STATUS_MALFORMED 4u

// Where the container code takes memory from (the dictionaries' callbacks).
struct vpb2_allocator {
    void *user_data;
    cutils_dict_alloc_fn alloc;
    cutils_dict_free_fn free;
};

// The stage binaries of a program by CPOM slot, whose order is the chunks'
// (compute, vertex, tess control, tess evaluation, geometry, fragment).
struct vpb2_stages {
    const void *data[CPOM_SLOT_COUNT];
    uint64_t size[CPOM_SLOT_COUNT];
};

// The chunk tag of each slot.
extern const char vpb2_stage_tags[CPOM_SLOT_COUNT][5];

// Writes the container of a program: a compute stage alone, or the other
// stages then, with a vertex stage, the bindings in the dictionary's order.
// 0 with *out (from the allocator) and *out_length set, or 2 when memory ran
// out or the container would not fit its 32-bit sizes.
uint32_t vpb2_write(const vpb2_allocator *allocator, const vpb2_stages *stages, const cutils_strdict *bindings,
                    uint8_t separable, void **out, uint32_t *out_length);

// Checks the header (length, magic, build digest, payload length), then
// finds "VRSN" or "SSEP" (their fixed words) or the first chunk of the tag.
bool vpb2_find_chunk(const void *binary, uint64_t length, const char *name, const void **payload, uint32_t *size);
// A valid header whose version word is VPB2_VERSION.
bool vpb2_check_version(const void *binary, uint64_t length);
// A 32-bit little-endian word of a container.
uint32_t vpb2_read_u32(const void *at);

// Enters every entry of a BATT payload (name -> location, keys copied):
// 0, 2 out of memory, or VPB2_STATUS_MALFORMED.
uint32_t vpb2_parse_attrib_bindings(const void *payload, uint32_t size, cutils_strdict *bindings);
// Runs the VBS2 reader over the stage binary of `slot`, then checks its
// symbols against the link's limits (cpom_stage_binary_check), so that the
// link only ever sees one that reads as that stage and whose types and
// counts it can handle: 0, 2 out of memory, or VPB2_STATUS_MALFORMED.
uint32_t vpb2_check_stage(const vpb2_allocator *allocator, const void *payload, uint32_t size, uint32_t slot,
                          const uint32_t *limits);

#endif
