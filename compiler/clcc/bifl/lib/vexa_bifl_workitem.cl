// Work-item functions: the hardware ids and the interface symbols turned
// into the OpenCL values. Dimensions past 2 give the values OpenCL fixes
// for them (0 for ids and offsets, 1 for sizes).

#include "vexa_bifl_interface.h"

uint BIFL_OVERLOAD get_work_dim(void)
{
    return __bifl_work_dim;
}

size_t BIFL_OVERLOAD get_global_id(uint d)
{
    if (d > 2)
        return 0;
    // Without the job offset in hardware, the offset and the start of the
    // sub-range being run are added here.
    const size_t offset = __bifl_needs_offset == 0 ? 0 : __bifl_global_offset_plus_hdsdv_offset[d];
    return offset + (size_t)__bifl_hw_global_id(d);
}

size_t BIFL_OVERLOAD get_local_id(uint d)
{
    if (d > 2)
        return 0;
    if (d == 2)
        return (size_t)__bifl_hw_local_id_2().s0;
    const ushort2 ids = __bifl_hw_local_id_01();
    return (size_t)(d == 0 ? ids.s0 : ids.s1);
}

size_t BIFL_OVERLOAD get_group_id(uint d)
{
    if (d > 2)
        return 0;
    return __bifl_group_id_hardware_subdivision_offset[d] + (size_t)__bifl_hw_group_id(d);
}

size_t BIFL_OVERLOAD get_global_size(uint d)
{
    return d > 2 ? 1 : __bifl_global_size[d];
}

size_t BIFL_OVERLOAD get_local_size(uint d)
{
    return d > 2 ? 1 : __bifl_local_size[d];
}

size_t BIFL_OVERLOAD get_enqueued_local_size(uint d)
{
    return d > 2 ? 1 : __bifl_enqueued_local_size[d];
}

size_t BIFL_OVERLOAD get_num_groups(uint d)
{
    return d > 2 ? 1 : __bifl_num_groups[d];
}

size_t BIFL_OVERLOAD get_global_offset(uint d)
{
    return d > 2 ? 0 : __bifl_global_offset[d];
}

size_t BIFL_OVERLOAD get_global_linear_id(void)
{
    const uint n = get_work_dim();
    size_t id = get_global_id(0) - get_global_offset(0);
    if (n >= 2)
        id += (get_global_id(1) - get_global_offset(1)) * get_global_size(0);
    if (n >= 3)
        id += (get_global_id(2) - get_global_offset(2)) * get_global_size(1) * get_global_size(0);
    return id;
}

size_t BIFL_OVERLOAD get_local_linear_id(void)
{
    const uint n = get_work_dim();
    size_t id = get_local_id(0);
    if (n >= 2)
        id += get_local_id(1) * get_local_size(0);
    if (n >= 3)
        id += get_local_id(2) * get_local_size(1) * get_local_size(0);
    return id;
}
