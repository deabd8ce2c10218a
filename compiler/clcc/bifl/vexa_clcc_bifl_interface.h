#ifndef VEXA_CLCC_BIFL_INTERFACE_H
#define VEXA_CLCC_BIFL_INTERFACE_H

// The interface symbols: the values of a dispatch (work sizes, offsets, the
// buffers the runtime owns) that a compiled kernel reads from named globals
// of its binary, which the runtime finds by these names and fills in its
// payload. The built-in library, the compiler and the runtime agree on
// nothing but the names and this order. No LLVM here: the runtime includes
// it.

#include <stdint.h>

namespace clcc {

enum bifl_interface_symbol : uint32_t {
    bifl_global_offset_plus_hdsdv_offset = 0,
    bifl_group_id_hardware_subdivision_offset = 1,
    bifl_global_offset = 2,
    bifl_global_size = 3,
    bifl_local_size = 4,
    bifl_enqueued_local_size = 5,
    bifl_num_groups = 6,
    bifl_work_dim = 7,
    bifl_local_mem_size = 8,
    bifl_private_mem_size = 9,
    bifl_image_properties_table_ro = 10,
    bifl_image_properties_table_w = 11,
    bifl_sampler_array = 12,
    bifl_printf_buffer = 13,
    bifl_event_buffer = 14,
    bifl_psv_struct_ptr = 15,
    bifl_psv_const_init = 16,
    bifl_default_cmd_queue = 17,
    bifl_owner_payload = 18,
    bifl_dse_commit_ptr = 19,
};
constexpr uint32_t bifl_interface_symbol_count = 20;

// "__bifl_global_offset_plus_hdsdv_offset" to "__bifl_dse_commit_ptr", by
// symbol. Callers index it with symbols only; it has no terminator.
extern const char *const bifl_interface_symbol_names[bifl_interface_symbol_count];

} // namespace clcc

#endif
