// The built-in program table: every family row made into a complete parsed
// binary tree once, when the library is loaded, in static storage that is
// never freed. All trees share one shape: a root for hardware 17.1.0 with
// either a fragment or a compute stage, one binary with its shader words,
// and a compute kernel named "main". Every GPU model the build compiled for
// has a table of its own: the default model's trees are built in full, and
// every other model's tree shares all their records but the root, the stage
// block and the binary, which carry that model's code.

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_precompiled.h"
#include "gfx/blit/precompiled/vexa_blit_precompiled_code.h"
#include "gfx/blit/vexa_blit_builtin.h"

namespace {

constexpr uint32_t gfxp_hardware_core = 17;
constexpr int32_t gfxp_hardware_major = 1;
constexpr int32_t gfxp_hardware_minor = 0;
constexpr uint32_t gfxp_language = 7;
constexpr uint32_t gfxp_fragment_registers = 32;
constexpr uint32_t gfxp_no_index = 0xffffffffu;
constexpr uint32_t gfxp_alpha_kind = 3;
constexpr uint8_t gfxp_alpha_component = 3;

// One shader's records; only those its stage uses are linked.
struct gfxp_tree {
    cmpbe_chunk_VBS2 root;
    cmpbe_chunk_CFRA cfra;
    cmpbe_chunk_CCOM ccom;
    cmpbe_chunk_EBIN ebin;
    cmpbe_chunk_BFRE bfre;
    cmpbe_chunk_SPDc spdc;
    cmpbe_chunk_SPDf spdf;
    cmpbe_chunk_PDSC pdsc;
    cmpbe_chunk_VLKN vlkn;
    cmpbe_chunk_KWGS workgroup;
    cmpbe_chunk_AINF alpha;
    cmpbe_chunk_ACHN alpha_channel;
    u8 rt_index;
    cmpbe_chunk_TPGE_scalar_size rt_size;
    cmpbe_chunk_TPGE_scalar_type rt_type;
    u32 rt_return;
};

gfxp_tree gfxp_trees[GFX_BUILTIN_TABLE_ENTRIES];
gfx_builtin_program_entry gfxp_entries[GFX_BUILTIN_TABLE_ENTRIES];

// The placeholder code object of each entry of the default table, which a
// model whose compiler refused the program carries.
struct gfxp_placeholder {
    uint8_t *bytes;
    uint32_t size;
    uint32_t data_offset;
};
gfxp_placeholder gfxp_placeholders[GFX_BUILTIN_TABLE_ENTRIES];

// Another model's copy of the records that hold the code.
struct gfxp_model_tree {
    cmpbe_chunk_VBS2 root;
    cmpbe_chunk_CFRA cfra;
    cmpbe_chunk_CCOM ccom;
    cmpbe_chunk_EBIN ebin;
};

// Room for the tables of every model but the default one.
constexpr uint32_t gfxp_model_max = 8;
gfxp_model_tree gfxp_model_trees[gfxp_model_max][GFX_BUILTIN_TABLE_ENTRIES];
gfx_builtin_program_entry gfxp_model_entries[gfxp_model_max][GFX_BUILTIN_TABLE_ENTRIES];
uint32_t gfxp_model_tables = 0;

// The default model's code: the last model the build compiled for.
const gfxp_compiled_model &gfxp_default_model()
{
    return *gfxp_compiled_models[gfxp_compiled_model_count - 1];
}

char gfxp_kernel_name[] = "main";
char gfxp_empty_name[] = "";

// Strings of the rows are literals; no reader of a tree writes through one.
cmpbe_chunk_STRI gfxp_string(const char *text)
{
    return {uint32_t(strlen(text)), reinterpret_cast<u8 *>(const_cast<char *>(text))};
}

// What both stages share: the root's hardware, the common block with its
// single binary and the binary's code object.
void gfxp_shared(gfxp_tree &t, cmpbe_chunk_CMMN *common, uint32_t id, uint8_t *code, uint32_t code_size)
{
    t.root.version = VBS2_FORMAT_VERSION;
    t.root.vehw.core = gfxp_hardware_core;
    t.root.vehw.major = gfxp_hardware_major;
    t.root.vehw.minor = gfxp_hardware_minor;
    common->vela.lang = gfxp_language;
    common->nof_ebin = 1;
    common->ebin = &t.ebin;
    t.ebin.aux_idx = gfxp_no_index;
    t.ebin.data_section_offset = gfxp_no_index;
    t.ebin.bfre = &t.bfre;
    t.ebin.vlkn = &t.vlkn;
    // The compiled code where the build made it (no reader of a tree
    // writes through it), else a placeholder of the family's size: zeros
    // but for the identifier, little-endian as the GPU reads it. The
    // placeholder is written either way, for the models that lack the code.
    memset(code, 0, code_size);
    const uint32_t word = id;
    if (code_size >= sizeof word)
        memcpy(code, &word, sizeof word);
    const gfxp_compiled_code *compiled = gfxp_find_compiled_code(gfxp_default_model(), id);
    t.ebin.objc.size = compiled != nullptr ? compiled->size : code_size;
    t.ebin.objc.data = compiled != nullptr ? const_cast<uint8_t *>(compiled->bytes) : code;
}

void gfxp_build(gfxp_tree &t, const gfxp_compute_row &row, uint8_t *code)
{
    gfxp_shared(t, &t.ccom.cmmn, row.id, code, row.code_size);
    t.root.ccom = &t.ccom;
    const gfxp_compiled_code *compiled = gfxp_find_compiled_code(gfxp_default_model(), row.id);
    t.ebin.data_section_offset = compiled != nullptr ? compiled->data_offset : row.data_offset;
    t.ebin.fsha.tls_size = row.tls_size;
    t.ebin.fsha.nof_reg = row.registers;
    t.ebin.fsha.nof_rmu = row.rmu;
    t.ebin.fsha.flags = row.flags;
    t.vlkn.used_set_bitmask = row.used_sets;
    // Workgroups that share memory must not be merged.
    t.bfre.allow_merging_workgroups = row.workgroup_local_size == 0 ? 1 : 0;
    t.spdc.preload_compute = row.preload;
    t.bfre.spdc = &t.spdc;
    t.ccom.kern.name = {uint32_t(sizeof gfxp_kernel_name - 1), reinterpret_cast<u8 *>(gfxp_kernel_name)};
    t.ccom.kern.workgroup_local_size = row.workgroup_local_size;
    t.workgroup = {row.workgroup[0], row.workgroup[1], row.workgroup[2]};
    t.ccom.kern.workgroup_size = &t.workgroup;
}

void gfxp_build(gfxp_tree &t, const gfxp_fragment_row &row, uint8_t *code)
{
    gfxp_shared(t, &t.cfra.cmmn, row.id, code, row.code_size);
    t.root.cfra = &t.cfra;
    t.ebin.fsha.nof_reg = gfxp_fragment_registers;
    t.ebin.fsha.nof_rmu = row.rmu;
    t.ebin.fsha.flags = row.flags;
    t.bfre.allow_forward_pixel_kill = 1;
    t.spdf.preload_fragment = row.preload;
    if (row.rt_type != 0) {
        t.ebin.rt_num = 1;
        t.rt_index = 0;
        t.rt_size = row.rt_size;
        t.rt_type = row.rt_type;
        t.rt_return = gfxp_no_index;
        t.spdf.rt_count = 1;
        t.spdf.rt_index = &t.rt_index;
        t.spdf.size = &t.rt_size;
        t.spdf.type = &t.rt_type;
        t.spdf.return_addr = &t.rt_return;
    }
    t.bfre.spdf = &t.spdf;
    if (row.pdsc.present) {
        t.pdsc.varying0 = row.pdsc.varying0;
        t.pdsc.varying1 = row.pdsc.varying1;
        t.pdsc.primary_shader_wait = row.pdsc.primary_shader_wait;
        t.bfre.pdsc = &t.pdsc;
    }
    if (row.alpha_sampler != nullptr) {
        // Render target 0's alpha is the sampled value's fourth component.
        t.alpha_channel.sampler_name = gfxp_string(row.alpha_sampler);
        t.alpha_channel.uniform_name = {0, reinterpret_cast<u8 *>(gfxp_empty_name)};
        t.alpha_channel.kind = gfxp_alpha_kind;
        t.alpha_channel.rt = 0;
        t.alpha_channel.sampler_component = gfxp_alpha_component;
        t.alpha_channel.uniform_component = 0;
        t.alpha.count = 1;
        t.alpha.achn = &t.alpha_channel;
        t.cfra.alpha_info = &t.alpha;
    }
}

uint32_t gfxp_row_data_offset(const gfxp_compute_row &row)
{
    return row.data_offset;
}

uint32_t gfxp_row_data_offset(const gfxp_fragment_row &)
{
    return gfxp_no_index;
}

struct gfxp_table_builder {
    uint32_t count = 0;

    gfxp_tree *next(uint32_t id, const char *name, uint8_t stage)
    {
        // A family with more rows than the table holds loses the rest,
        // which the table's own checks see as missing identifiers.
        if (count == GFX_BUILTIN_TABLE_ENTRIES)
            return nullptr;
        gfxp_tree *t = &gfxp_trees[count];
        memset(t, 0, sizeof *t);
        gfxp_entries[count] = {id, &t->root, stage, name};
        count++;
        return t;
    }
    // Every row of a family, each with its code object from the family's
    // storage in row order.
    template <typename Family> void add(const Family &f, uint8_t stage)
    {
        uint8_t *code = f.code;
        for (uint32_t i = 0; i < f.count; i++) {
            if (gfxp_tree *t = next(f.rows[i].id, f.rows[i].name, stage)) {
                gfxp_build(*t, f.rows[i], code);
                gfxp_placeholders[count - 1] = {code, f.rows[i].code_size, gfxp_row_data_offset(f.rows[i])};
            }
            code += f.rows[i].code_size;
        }
    }

    // The table of `model`: each tree a copy of the default one's root,
    // stage block and binary, linked to each other, with the model's code
    // or, where its compiler refused the program, the placeholder.
    void add_model(const gfxp_compiled_model &model, gfx_builtin_program_entry *entries, gfxp_model_tree *trees)
    {
        for (uint32_t j = 0; j < count; j++) {
            const gfxp_tree &from = gfxp_trees[j];
            gfxp_model_tree &t = trees[j];
            t.root = from.root;
            t.cfra = from.cfra;
            t.ccom = from.ccom;
            t.ebin = from.ebin;
            cmpbe_chunk_CMMN *common = from.root.ccom != nullptr ? &t.ccom.cmmn : &t.cfra.cmmn;
            t.root.ccom = from.root.ccom != nullptr ? &t.ccom : nullptr;
            t.root.cfra = from.root.cfra != nullptr ? &t.cfra : nullptr;
            common->ebin = &t.ebin;
            const gfxp_compiled_code *compiled = gfxp_find_compiled_code(model, gfxp_entries[j].id);
            const gfxp_placeholder &p = gfxp_placeholders[j];
            t.ebin.objc.size = compiled != nullptr ? compiled->size : p.size;
            t.ebin.objc.data = compiled != nullptr ? const_cast<uint8_t *>(compiled->bytes) : p.bytes;
            if (t.root.ccom != nullptr)
                t.ebin.data_section_offset = compiled != nullptr ? compiled->data_offset : p.data_offset;
            entries[j] = gfxp_entries[j];
            entries[j].binary = &t.root;
        }
    }

    // The symbols of the fragment shaders that have an interface row.
    void attach(const gfxp_interface_family &f)
    {
        for (uint32_t i = 0; i < f.count; i++)
            for (uint32_t j = 0; j < count; j++)
                if (gfxp_entries[j].id == f.rows[i].id && gfxp_trees[j].root.cfra != nullptr) {
                    gfxp_interface_attach(&gfxp_trees[j].cfra.cmmn, &gfxp_trees[j].ebin, f.rows[i]);
                    break;
                }
    }

    gfxp_table_builder()
    {
        add(gfxp_stream_family, GFX_BUILTIN_STAGE_COMPUTE);
        add(gfxp_blit_family, GFX_BUILTIN_STAGE_FRAGMENT);
        add(gfxp_copy_family, GFX_BUILTIN_STAGE_COMPUTE);
        add(gfxp_pilot_family, GFX_BUILTIN_STAGE_FRAGMENT);
        add(gfxp_mipmap_family, GFX_BUILTIN_STAGE_FRAGMENT);
        add(gfxp_readback_family, GFX_BUILTIN_STAGE_FRAGMENT);
        add(gfxp_pass_family, GFX_BUILTIN_STAGE_COMPUTE);
        attach(gfxp_blit_interfaces);
        attach(gfxp_readback_interfaces);
        attach(gfxp_mipmap_interfaces);
        for (uint32_t j = 0; j < count; j++) {
            gfxp_tree &t = gfxp_trees[j];
            if (t.root.ccom != nullptr)
                gfxp_copy_interface_attach(&t.ccom.cmmn, gfxp_entries[j].id);
            gfxp_pass_interface_attach(gfxp_entries[j].id, t.root.ccom != nullptr ? &t.ccom.cmmn : &t.cfra.cmmn,
                                       &t.ebin);
        }
        for (uint32_t m = 0; m + 1 < gfxp_compiled_model_count && m < gfxp_model_max; m++)
            add_model(*gfxp_compiled_models[m], gfxp_model_entries[m], gfxp_model_trees[m]);
        gfxp_model_tables =
            gfxp_compiled_model_count - 1 < gfxp_model_max ? gfxp_compiled_model_count - 1 : gfxp_model_max;
    }
} gfxp_table;

} // namespace

const gfx_builtin_program_entry *const gfx_builtin_program_table = gfxp_entries;
const uint32_t gfx_builtin_program_count = GFX_BUILTIN_TABLE_ENTRIES;

const gfx_builtin_program_entry *gfx_builtin_program_table_for_gpu(uint32_t gpu_id)
{
    // The model's own table, else one of another revision of its product,
    // else the default model's.
    const gfx_builtin_program_entry *same_product = nullptr;
    for (uint32_t m = 0; m < gfxp_model_tables; m++) {
        if (gfxp_compiled_models[m]->gpu_id == gpu_id)
            return gfxp_model_entries[m];
        if (same_product == nullptr && gpu_id != 0 && gfxp_compiled_models[m]->gpu_id >> 16 == gpu_id >> 16)
            same_product = gfxp_model_entries[m];
    }
    if (gpu_id == gfxp_default_model().gpu_id || gpu_id >> 16 == gfxp_default_model().gpu_id >> 16)
        return gfxp_entries;
    return same_product != nullptr ? same_product : gfxp_entries;
}
