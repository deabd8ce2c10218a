// Stand-in for the lowerings IR generation calls by name until they land:
// the fragment epilogues and framebuffer reads, geometry emulation, buffer
// descriptor words and image atomics. Each fails cleanly (false or NULL).

#include "compiler/lir/gen/vexa_lir_gen.h"

bool lir_gen_fragment_epilogue(lir_gen_state *, lir_node *, lir_node *)
{
    return false;
}

bool lir_gen_fragment_epilogue_pls(lir_gen_state *, lir_node *, lir_node *)
{
    return false;
}

lir_node *lir_gen_last_frag_data_read(lir_gen_state *, lir_block *, const essl_symbol *, uint32_t)
{
    return nullptr;
}

bool lir_gen_geometry_runtime(lir_context *)
{
    return false;
}

bool lir_gen_geometry_main_setup(lir_context *, lir_function *, bool)
{
    return false;
}

lir_node *lir_gen_ssbo_descriptor_word_at(lir_context *, lir_block *, lir_node *, lir_symbol *)
{
    return nullptr;
}

lir_node *lir_gen_ssbo_array_length(lir_context *, lir_block *, lir_node *, uint32_t, uint32_t, lir_symbol *)
{
    return nullptr;
}

lir_node *lir_gen_image_atomic(lir_context *, lir_type, lir_block *, uint32_t, bool, lir_node *, lir_node *, lir_node *,
                               lir_node *)
{
    return nullptr;
}
