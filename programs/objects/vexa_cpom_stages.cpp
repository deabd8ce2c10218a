// Stage numberings and stage lists.

#include "programs/objects/vexa_cpom_stage_code.h"

namespace {

// Translates between API shader kinds, stage slots and GPU stages by table, and turns stage masks
// into ordered walks over slots. Lists for all 64 masks are built at compile time, so a lookup is
// a single index. Inputs out of range get a fixed fallback instead of reading past a table.
constexpr uint8_t cpomp_kind_slot[6] = {1, 5, 0, 2, 3, 4};
constexpr uint8_t cpomp_kind_gpu_stage[6] = {0, 4, 5, 1, 2, 3};
constexpr uint8_t cpomp_slot_gpu_stage[6] = {5, 0, 1, 2, 3, 4};

constexpr cpom_stage_list cpomp_list_of(uint32_t mask)
{
    // Mask 0x22 holds slots 1 and 5: 1 goes to bits 0-2, 5 to bits 3-5 and the closing 6 to bits
    // 6-8, giving octal 0651.
    cpom_stage_list list = 0;
    uint32_t shift = 0;
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        if ((mask >> slot) & 1) {
            list |= slot << shift;
            shift += 3;
        }
    }
    return list | (CPOM_STAGE_LIST_END << shift);
}

struct cpomp_list_table {
    cpom_stage_list entries[64];
    constexpr cpomp_list_table() : entries()
    {
        for (uint32_t m = 0; m < 64; m++)
            entries[m] = cpomp_list_of(m);
    }
};

constexpr cpomp_list_table cpomp_lists;

static_assert(cpomp_lists.entries[0] == 06, "empty list");
static_assert(cpomp_lists.entries[1] == 060, "compute alone");
static_assert(cpomp_lists.entries[63] == 06543210, "every slot");

} // namespace

uint32_t cpom_shader_kind_to_slot(uint32_t kind)
{
    return kind < 6 ? cpomp_kind_slot[kind] : CPOM_SLOT_COMPUTE;
}

uint32_t cpom_shader_kind_to_gpu_stage(uint32_t kind)
{
    return kind < 6 ? cpomp_kind_gpu_stage[kind] : CPOM_GPU_STAGE_NONE;
}

uint32_t cpom_slot_to_gpu_stage(uint32_t slot)
{
    return slot < 6 ? cpomp_slot_gpu_stage[slot] : CPOM_GPU_STAGE_NONE;
}

cpom_stage_list cpom_stage_list_from_mask(uint8_t mask)
{
    return cpomp_lists.entries[mask & 63];
}

uint32_t cpom_stage_mask_next(uint8_t mask, uint32_t after_slot)
{
    // The sentinel bit keeps the value non-zero, which __builtin_ctz requires. For mask 0x22 after
    // slot 1, from is 2, the bits left are 0x60 and the result is 5.
    uint32_t bits = (mask & 63u) | (1u << CPOM_STAGE_LIST_END);
    uint32_t from = after_slot == CPOM_STAGE_MASK_FIRST ? 0 : after_slot + 1;
    if (from >= CPOM_STAGE_LIST_END)
        return CPOM_STAGE_LIST_END;
    bits &= ~((1u << from) - 1);
    return static_cast<uint32_t>(__builtin_ctz(bits));
}
