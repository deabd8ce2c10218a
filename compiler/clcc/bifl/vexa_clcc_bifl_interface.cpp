// The interface symbols' names.

#include "compiler/clcc/bifl/vexa_clcc_bifl_interface.h"

namespace clcc {

// Maps each interface symbol's value to its global's name purely by position: bifl_global_size is
// 3, so the fourth string must be "__bifl_global_size". A swapped pair still compiles, and a
// dropped string leaves a null last entry; only an extra one is rejected.
const char *const bifl_interface_symbol_names[bifl_interface_symbol_count] = {
    "__bifl_global_offset_plus_hdsdv_offset",
    "__bifl_group_id_hardware_subdivision_offset",
    "__bifl_global_offset",
    "__bifl_global_size",
    "__bifl_local_size",
    "__bifl_enqueued_local_size",
    "__bifl_num_groups",
    "__bifl_work_dim",
    "__bifl_local_mem_size",
    "__bifl_private_mem_size",
    "__bifl_image_properties_table_ro",
    "__bifl_image_properties_table_w",
    "__bifl_sampler_array",
    "__bifl_printf_buffer",
    "__bifl_event_buffer",
    "__bifl_psv_struct_ptr",
    "__bifl_psv_const_init",
    "__bifl_default_cmd_queue",
    "__bifl_owner_payload",
    "__bifl_dse_commit_ptr",
};

} // namespace clcc
