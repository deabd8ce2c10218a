#ifndef VEXA_CPOM_STAGE_CODE_H
#define VEXA_CPOM_STAGE_CODE_H

// The code record of one program stage and the stage numberings. The GPU
// back end reads and fills these records, so this header includes nothing
// above the back end: gfx may include it without depending on CPOM.

#include <stdint.h>

// GPU stages of the back end (the compiler's stage identifier is one more).
#define CPOM_GPU_STAGE_VERTEX 0u
#define CPOM_GPU_STAGE_TESS_CONTROL 1u
#define CPOM_GPU_STAGE_TESS_EVALUATION 2u
#define CPOM_GPU_STAGE_GEOMETRY 3u
#define CPOM_GPU_STAGE_FRAGMENT 4u
#define CPOM_GPU_STAGE_COMPUTE 5u
#define CPOM_GPU_STAGE_NONE 6u
#define CPOM_GPU_STAGE_COUNT 6u

// CPOM stage slots, the bits of every stage mask.
#define CPOM_SLOT_COMPUTE 0u
#define CPOM_SLOT_VERTEX 1u
#define CPOM_SLOT_TESS_CONTROL 2u
#define CPOM_SLOT_TESS_EVALUATION 3u
#define CPOM_SLOT_GEOMETRY 4u
#define CPOM_SLOT_FRAGMENT 5u
#define CPOM_SLOT_COUNT 6u
#define CPOM_STAGE_LIST_END 6u // closes a stage list, the walks' sentinel bit

// Shader kinds of the API side.
#define CPOM_SHADER_VERTEX 0u
#define CPOM_SHADER_FRAGMENT 1u
#define CPOM_SHADER_COMPUTE 2u
#define CPOM_SHADER_TESS_CONTROL 3u
#define CPOM_SHADER_TESS_EVALUATION 4u
#define CPOM_SHADER_GEOMETRY 5u

// Forms of a code record.
#define CPOM_FORM_SOURCE 0u
#define CPOM_FORM_INTERMEDIATE 2u // compiled, finished at link
#define CPOM_FORM_BINARY 4u       // final binary
#define CPOM_FORM_NONE 5u

struct cpom_stage_code {
    uint8_t gpu_stage;
    uint8_t form;
    // A binary the application handed in (glShaderBinary, glProgramBinary):
    // the link reads it against its limits before building from it. What
    // the driver's own compiler made is not read again.
    uint8_t loaded;
    const void *data;
    uint64_t length;
    // Source form only.
    uint32_t string_count;
    const uint32_t *string_lengths;
};

// The record initialisers are inline so that the back end, which fills
// these records, needs no CPOM object at link time.

// A record without source strings.
inline void cpom_stage_code_init(cpom_stage_code *code, uint8_t gpu_stage, const void *data, uint64_t length,
                                 uint8_t form)
{
    code->gpu_stage = gpu_stage;
    code->form = form;
    code->loaded = 0;
    code->data = data;
    code->length = length;
    code->string_count = 0;
    code->string_lengths = nullptr;
}

// No code: GPU stage 6, form 5.
inline void cpom_stage_code_init_none(cpom_stage_code *code)
{
    cpom_stage_code_init(code, CPOM_GPU_STAGE_NONE, nullptr, 0, CPOM_FORM_NONE);
}

inline void cpom_stage_code_init_source(cpom_stage_code *code, uint8_t gpu_stage, const char *text, uint64_t length,
                                        uint32_t string_count, const uint32_t *string_lengths)
{
    cpom_stage_code_init(code, gpu_stage, text, length, CPOM_FORM_SOURCE);
    code->string_count = string_count;
    code->string_lengths = string_lengths;
}

// Kind above 5: slot 0.
uint32_t cpom_shader_kind_to_slot(uint32_t kind);
// Kind above 5: 6, no stage.
uint32_t cpom_shader_kind_to_gpu_stage(uint32_t kind);
// Slot above 5: 6.
uint32_t cpom_slot_to_gpu_stage(uint32_t slot);

// The slots of a mask as 3-bit fields from the lowest slot, closed by 6.
typedef uint32_t cpom_stage_list;
cpom_stage_list cpom_stage_list_from_mask(uint8_t mask);

// Walks the set slots of a mask from the lowest; returns 6 at the end.
// Bits above the slots are ignored.
uint32_t cpom_stage_mask_next(uint8_t mask, uint32_t after_slot);
#define CPOM_STAGE_MASK_FIRST 0xffffffffu

#endif
