// The driver's patching of values into a kernel's code: the fix-up records
// become relocation entries of the compiler's own relocation.

#include <new>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_code_relocation.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/clcc/vexa_clcc.h"

// Builds a target configuration from the caller's target description, copies the fix-up records in
// order into relocation entries, and passes them with the code to apply_code_relocations, whose
// status is returned. One value serves all entries, and running out of memory on the way comes
// back as a status.
uint32_t clcc_patch_kernel_code(const clcc_target_desc *target, const cmpbe_chunk_FIXP *fixups, uint32_t fixup_count,
                                uint64_t value, const clcc_code_desc *code)
{
    // Tested before the other arguments, so a call without code succeeds even when the target is
    // NULL.
    if (code == nullptr || code->code == nullptr)
        return clcc::CLCC_STATUS_SUCCESS;
    // NULL fixups are accepted with a count of 0; the entry list is then empty.
    if (target == nullptr || (fixups == nullptr && fixup_count != 0))
        return clcc::CLCC_STATUS_OUT_OF_HOST_MEMORY;
    try {
        clcc::target_creation creation;
        creation.arch = target->kind;
        creation.address_bits = target->pointer_bits;
        creation.gpu_id = target->gpu.gpu_id;
        for (uint32_t i = 0; i < HWFEAT_FEATURE_WORDS; i++)
            creation.features[i] = target->gpu.features[i];
        const clcc::target_config config(creation, false);
        std::vector<clcc::code_relocation> entries(fixup_count);
        for (uint32_t i = 0; i < fixup_count; i++)
            entries[i] = {fixups[i].kind, fixups[i].offset, fixups[i].value,
                          fixups[i].needs_high ? uint8_t(1) : uint8_t(0)};
        return clcc::apply_code_relocations(config, entries.data(), fixup_count, value, code->code, code->size);
    } catch (const std::bad_alloc &) {
        return clcc::CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
}
