// GPU properties from the kernel's property stream, the identity check and
// the display name.

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/src/vexa_base_internal.h"
#include "cdbg/src/vexa_cdbg.h"
#include "device/vexa_cctx.h"

namespace {

struct basep_prop_row {
    uint32_t id;
    uint32_t offset;
    uint32_t width;
};

#define BASEP_ROW(id, field)                                                                                           \
    {                                                                                                                  \
        id, offsetof(base_gpu_props, field), sizeof(base_gpu_props::field)                                             \
    }
#define BASEP_ROW_AT(id, array, i)                                                                                     \
    {                                                                                                                  \
        id, offsetof(base_gpu_props, array) + (i)*4u, 4                                                                \
    }
#define BASEP_CORE_ROW(i)                                                                                              \
    {                                                                                                                  \
        64 + (i), offsetof(base_gpu_props, core_groups) + (i) * sizeof(base_core_group), 8                             \
    }

const basep_prop_row basep_prop_rows[] = {
    BASEP_ROW(1, product_id),
    BASEP_ROW(2, version_status),
    BASEP_ROW(3, minor_revision),
    BASEP_ROW(4, major_revision),
    BASEP_ROW(6, p6),
    BASEP_ROW(8, p8),
    BASEP_ROW(9, p9),
    BASEP_ROW(10, p10),
    BASEP_ROW(11, p11),
    BASEP_ROW(80, p80),
    BASEP_ROW(12, p12),
    BASEP_ROW(82, p82),
    BASEP_ROW(13, p13),
    BASEP_ROW(14, p14),
    BASEP_ROW(15, p15),
    BASEP_ROW(16, p16),
    BASEP_ROW(17, p17),
    BASEP_ROW(18, p18),
    BASEP_ROW(19, p19),
    BASEP_ROW(20, p20),
    BASEP_ROW(21, p21),
    BASEP_ROW(22, p22),
    BASEP_ROW(23, p23),
    BASEP_ROW(24, p24),
    BASEP_ROW(84, p84),
    BASEP_ROW(25, p25),
    BASEP_ROW(26, p26),
    BASEP_ROW(27, p27),
    BASEP_ROW(28, p28),
    BASEP_ROW_AT(29, p29_to_54, 0),
    BASEP_ROW_AT(30, p29_to_54, 1),
    BASEP_ROW_AT(31, p29_to_54, 2),
    BASEP_ROW_AT(32, p29_to_54, 3),
    BASEP_ROW_AT(33, p29_to_54, 4),
    BASEP_ROW_AT(34, p29_to_54, 5),
    BASEP_ROW_AT(35, p29_to_54, 6),
    BASEP_ROW_AT(36, p29_to_54, 7),
    BASEP_ROW_AT(37, p29_to_54, 8),
    BASEP_ROW_AT(38, p29_to_54, 9),
    BASEP_ROW_AT(39, p29_to_54, 10),
    BASEP_ROW_AT(40, p29_to_54, 11),
    BASEP_ROW_AT(41, p29_to_54, 12),
    BASEP_ROW_AT(42, p29_to_54, 13),
    BASEP_ROW_AT(43, p29_to_54, 14),
    BASEP_ROW_AT(44, p29_to_54, 15),
    BASEP_ROW_AT(45, p29_to_54, 16),
    BASEP_ROW_AT(46, p29_to_54, 17),
    BASEP_ROW_AT(47, p29_to_54, 18),
    BASEP_ROW_AT(48, p29_to_54, 19),
    BASEP_ROW_AT(49, p29_to_54, 20),
    BASEP_ROW_AT(50, p29_to_54, 21),
    BASEP_ROW_AT(51, p29_to_54, 22),
    BASEP_ROW_AT(52, p29_to_54, 23),
    BASEP_ROW_AT(53, p29_to_54, 24),
    BASEP_ROW_AT(54, p29_to_54, 25),
    BASEP_ROW(81, p81),
    BASEP_ROW_AT(55, p55_to_60, 0),
    BASEP_ROW_AT(56, p55_to_60, 1),
    BASEP_ROW_AT(57, p55_to_60, 2),
    BASEP_ROW_AT(58, p55_to_60, 3),
    BASEP_ROW_AT(59, p55_to_60, 4),
    BASEP_ROW_AT(60, p55_to_60, 5),
    BASEP_ROW(83, p83),
    BASEP_ROW_AT(61, p61_to_63, 0),
    BASEP_ROW_AT(62, p61_to_63, 1),
    BASEP_ROW_AT(63, p61_to_63, 2),
    BASEP_CORE_ROW(0),
    BASEP_CORE_ROW(1),
    BASEP_CORE_ROW(2),
    BASEP_CORE_ROW(3),
    BASEP_CORE_ROW(4),
    BASEP_CORE_ROW(5),
    BASEP_CORE_ROW(6),
    BASEP_CORE_ROW(7),
    BASEP_CORE_ROW(8),
    BASEP_CORE_ROW(9),
    BASEP_CORE_ROW(10),
    BASEP_CORE_ROW(11),
    BASEP_CORE_ROW(12),
    BASEP_CORE_ROW(13),
    BASEP_CORE_ROW(14),
    BASEP_CORE_ROW(15),
};

static_assert(sizeof basep_prop_rows / sizeof basep_prop_rows[0] == 82, "the driver reads 82 properties");

struct basep_name_row {
    uint32_t model_key;
    const char *name;
};

// Display names of the family: a build setting, one row per model key.
const basep_name_row basep_gpu_names[19] = {
    {0x60000000, "Vexa-G31"},  {0x60010000, "Vexa-G51"},  {0x60020000, "Vexa-G71"},  {0x60030000, "Vexa-G72"},
    {0x70000000, "Vexa-G52"},  {0x70010000, "Vexa-G76"},  {0x70020000, "Vexa-G57"},  {0x70030000, "Vexa-G77"},
    {0x80000000, "Vexa-G68"},  {0x80010000, "Vexa-G78"},  {0x80020000, "Vexa-G310"}, {0x80030000, "Vexa-G510"},
    {0x90000000, "Vexa-G610"}, {0x90010000, "Vexa-G710"}, {0x90020000, "Vexa-G615"}, {0x90030000, "Vexa-M01"},
    {0xa0000000, "Vexa-M02"},  {0xa0010000, "Vexa-M03"},  {0xa0020000, "Vexa-M04"},
};

void basep_store(base_gpu_props *props, const basep_prop_row &row, uint64_t value)
{
    // Little-endian: the low bytes are the value cut to the field's width.
    memcpy(reinterpret_cast<unsigned char *>(props) + row.offset, &value, row.width);
}

} // namespace

const base_gpu_props *base_get_gpu_props(cctx_device_context *ctx)
{
    return &basep_ctx(ctx)->gpu_props;
}

uint32_t base_gpu_model_key(uint32_t product_id)
{
    return ((product_id >> 12) & 0xfu) << 28 | (product_id & 0xfu) << 16;
}

bool base_gpu_prop_get(const base_gpu_props *props, uint32_t id, uint64_t *value)
{
    for (const basep_prop_row &row : basep_prop_rows) {
        if (row.id == id) {
            uint64_t v = 0;
            memcpy(&v, reinterpret_cast<const unsigned char *>(props) + row.offset, row.width);
            *value = v;
            return true;
        }
    }
    return false;
}

uint32_t base_gpu_props_read(cctx_device_context *ctx)
{
    struct {
        uint64_t buffer;
        uint32_t size;
        uint32_t zero;
    } record = {0, 0, 0};
    long needed = basep_ioctl(ctx, BASEP_CMD_GPU_PROPS, &record);
    if (needed < 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    unsigned char *stream = static_cast<unsigned char *>(malloc(needed > 0 ? static_cast<size_t>(needed) : 1));
    if (stream == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    record.buffer = reinterpret_cast<uintptr_t>(stream);
    record.size = static_cast<uint32_t>(needed);
    long length = basep_ioctl(ctx, BASEP_CMD_GPU_PROPS, &record);
    if (length < 0) {
        free(stream);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    // The kernel never answers more than it was given room for; an answer
    // that claims so is cut rather than read past the buffer.
    size_t size = static_cast<size_t>(length) < static_cast<size_t>(needed) ? static_cast<size_t>(length)
                                                                            : static_cast<size_t>(needed);
    // A failed attempt on another device may have filled the record before.
    base_gpu_props *props = &basep_ctx(ctx)->gpu_props;
    memset(props, 0, sizeof *props);
    size_t pos = 0;
    while (size - pos >= 4) {
        uint32_t key;
        memcpy(&key, stream + pos, 4);
        pos += 4;
        size_t width = size_t{1} << (key & 3u);
        if (size - pos < width)
            break; // a truncated last entry
        uint64_t value = 0;
        memcpy(&value, stream + pos, width);
        pos += width;
        uint32_t id = key >> 2;
        for (const basep_prop_row &row : basep_prop_rows) {
            if (row.id == id)
                basep_store(props, row, value);
        }
    }
    for (base_core_group &group : props->core_groups)
        group.core_count = static_cast<uint16_t>(__builtin_popcountll(group.core_mask));
    free(stream);
    return VEXA_STATUS_SUCCESS;
}

bool base_gpu_identity_check(cctx_device_context *ctx, bool report, uint32_t index)
{
    const base_gpu_props *props = &basep_ctx(ctx)->gpu_props;
    bool ok = base_gpu_model_key(props->product_id) == basep_target.model_key &&
              props->major_revision == basep_target.major && props->minor_revision == basep_target.minor &&
              props->version_status >= basep_target.status_low && props->version_status <= basep_target.status_high;
    if (!ok && report) {
        cdbg_print_plain("ERROR: The driver (built for 0x%x r%dp%d status range [%d..%d]) is not compatible with this "
                         "Vexa GPU device, %s%u detected as 0x%x r%dp%d status %d.",
                         basep_target.model_key, basep_target.major, basep_target.minor, basep_target.status_low,
                         basep_target.status_high, "/dev/vexa", index, props->product_id, props->major_revision,
                         props->minor_revision, props->version_status);
    }
    return ok;
}

const char *base_get_gpu_name(cctx_device_context *ctx)
{
    uint32_t key = base_gpu_model_key(basep_ctx(ctx)->gpu_props.product_id);
    for (const basep_name_row &row : basep_gpu_names) {
        if (row.model_key == key)
            return row.name;
    }
    return "UNKNOWN";
}
