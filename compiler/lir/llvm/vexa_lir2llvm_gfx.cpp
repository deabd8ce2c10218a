// The module record's stage and options records from the "gfx.*" keys of
// the LIR module's metadata.

#include <stdio.h>
#include <string.h>

#include <string>

#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/llvm/vexa_lir2llvm.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

namespace {

// Language codes of the stage records.
constexpr uint32_t lirp_lang_100 = 1;
// Codes 3, 5 and 6 have no constant here, so the numbering must not be closed up. The stored code
// is what writeFunctionRecord compares later.
constexpr uint32_t lirp_lang_300_es = 2;
constexpr uint32_t lirp_lang_310_es = 4;
constexpr uint32_t lirp_lang_spirv = 7;
// Given to a description that is present but matches none of the known strings. It is treated like
// the two ES 3.x codes when blend equations are collected.
constexpr uint32_t lirp_lang_other = 8;

// At most this many fragment outputs and geometry layers.
constexpr uint32_t lirp_max_outputs = 8;
// Also sizes the stack buffer in lirp_fill_gsvc, 256 * 4 = 1024 bytes, so raising it grows that
// frame.
constexpr uint32_t lirp_max_layers = 256;

// A missing text and "VERSION_100" give the same code. A caller that must tell them apart has to
// test the pointer itself, as writeModuleRecord does for languageGiven. The comparison is exact
// and case-sensitive.
uint32_t lirp_language(const char *text)
{
    if (text == nullptr || strcmp(text, "VERSION_100") == 0)
        return lirp_lang_100;
    if (strcmp(text, "VERSION_300_ES") == 0)
        return lirp_lang_300_es;
    if (strcmp(text, "VERSION_310_ES") == 0)
        return lirp_lang_310_es;
    if (strcmp(text, "VERSION_SPIRV") == 0)
        return lirp_lang_spirv;
    return lirp_lang_other;
}

// The metadata and the record number the same choices differently, so each value is translated on
// its own, and a value outside the known ones becomes 0. Both tessellation stages share this.
void lirp_fill_mtes(cmpbe_chunk_MTES *mtes, const lir_metadata *m)
{
    mtes->n_vertices = uint32_t(lir_metadata_get_int(m, "gfx.tess.n_vertices"));
    const uint64_t mode = lir_metadata_get_int(m, "gfx.tess.primitive_mode");
    // The three modes rotate: 1 becomes 2, 2 becomes 3, 3 becomes 1. Anything else, such as 0 or
    // 4, becomes 0.
    mtes->primitive_mode = mode == 1 ? 2 : mode == 2 ? 3 : mode == 3 ? 1 : 0;
    const uint64_t spacing = lir_metadata_get_int(m, "gfx.tess.vertex_spacing");
    // The numbering agrees here, so 1 to 3 pass through and 4 would be stored as 0.
    mtes->vertex_spacing = spacing >= 1 && spacing <= 3 ? uint32_t(spacing) : 0;
    const uint64_t ordering = lir_metadata_get_int(m, "gfx.tess.ordering");
    // Only the two orderings trade places: 1 becomes 2 and 2 becomes 1.
    mtes->ordering = ordering == 1 ? 2 : ordering == 2 ? 1 : 0;
    mtes->point_mode = lir_metadata_get_flag(m, "gfx.tess.point_mode") ? 1 : 0;
}

// As with tessellation, the primitive modes are renumbered, but here the fallback is a real code
// (6 for input, 3 for output) and not 0.
void lirp_fill_mgeo(cmpbe_chunk_MGEO *mgeo, const lir_metadata *m)
{
    mgeo->n_invocations = uint16_t(lir_metadata_get_int(m, "gfx.geom.invocations"));
    mgeo->max_vertices = uint16_t(lir_metadata_get_int(m, "gfx.geom.max_vertices"));
    mgeo->layered_rendering = lir_metadata_get_flag(m, "gfx.geom.layered_rendering") ? 1 : 0;
    const uint64_t in = lir_metadata_get_int(m, "gfx.geom.in_primitive_mode");
    // Modes 1 and 2 keep their number while 3 and 4 are swapped: 3 is stored as 4 and 4 as 3.
    // Everything else, including 0, is stored as 6.
    mgeo->input_primitive_mode = in == 1 ? 1 : in == 2 ? 2 : in == 3 ? 4 : in == 4 ? 3 : 6;
    const uint64_t out = lir_metadata_get_int(m, "gfx.geom.out_primitive_mode");
    mgeo->output_primitive_mode = out == 1 || out == 2 ? uint32_t(out) : 3;
}

// Having no geometry info is a success that leaves cgeo->gsvc untouched; false means that an
// allocation failed.
bool lirp_fill_gsvc(llvm::LLVMContext &context, cmpbe_chunk_CGEO *cgeo, const lir_metadata *m)
{
    if (!lir_metadata_get_flag(m, "geometry_info.is_present"))
        return true;
    auto *gsvc = lir2llvm_new<cmpbe_chunk_GSVC>(context);
    if (gsvc == nullptr)
        return false;
    uint64_t layers = lir_metadata_get_int(m, "geometry_info.nof_layers");
    // The byte array holds at most 256 counts; more layers keep 256.
    if (layers > lirp_max_layers)
        layers = lirp_max_layers;
    // The narrowing loses nothing, because the clamp above has already brought the count down to
    // 256 or less.
    gsvc->nof_layers = uint16_t(layers);
    gsvc->nof_vertices = uint32_t(lir_metadata_get_int(m, "geometry_info.nof_vertices"));
    gsvc->primitives_generated = uint32_t(lir_metadata_get_int(m, "geometry_info.nof_primitives_generated"));
    // With no layers there is no array to allocate, and the record is still attached with a count
    // of 0.
    if (layers != 0) {
        gsvc->index_counts = static_cast<u32 *>(vexa::allocateRecord(context, layers * sizeof(u32)));
        if (gsvc->index_counts == nullptr)
            return false;
        // Zeroed first because the result of the read below is not checked: bytes that it does not
        // write then give counts of 0.
        uint8_t bytes[lirp_max_layers * 4] = {};
        lir_metadata_get_bytes(m, "geometry_info.index_counts", bytes, uint32_t(layers * 4));
        // Each count is put together from four bytes, lowest first, so the result does not depend
        // on the host's byte order. Bytes 0x10 0x02 0x00 0x00 give 0x210, which is 528.
        for (uint64_t i = 0; i < layers; i++)
            gsvc->index_counts[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                                    uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    }
    // Attached only once it is complete, so a failure above never leaves a half-filled record
    // hanging on cgeo.
    cgeo->gsvc = gsvc;
    return true;
}

// The advanced blend equations the shader declares, bit i for the i-th.
uint32_t lirp_blend_mask(const lir_metadata *m)
{
    // The order is part of the record's format: "multiply" is bit 0 and "hsl_luminosity" is bit
    // 14. Reordering or inserting a name moves the bits of those after it.
    static const char *const names[] = {
        "multiply",   "screen",    "overlay",        "darken",    "lighten",
        "colordodge", "colorburn", "hardlight",      "softlight", "difference",
        "exclusion",  "hsl_hue",   "hsl_saturation", "hsl_color", "hsl_luminosity",
    };
    uint32_t mask = 0;
    // The longest key, such as the one for "hsl_saturation", takes 33 characters and the
    // terminator, so nothing is cut off.
    char key[64];
    for (uint32_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        snprintf(key, sizeof key, "gfx.blend_advanced.%s", names[i]);
        if (lir_metadata_get_flag(m, key))
            mask |= 1u << i;
    }
    return mask;
}

// The "$"-separated pieces of "entry_point_output_syms" (a leading "$"
// starts no piece).
std::vector<std::pair<const char *, size_t>> lirp_output_pieces(const char *syms)
{
    // The pieces point into syms and are not terminated, so they are valid only as long as that
    // string is and must be used with their length. Empty pieces in the middle are kept, because a
    // piece's index is its location: "$a$$b" gives "a", an empty piece and "b" at 0, 1 and 2. A
    // trailing "$" adds no piece.
    std::vector<std::pair<const char *, size_t>> pieces;
    const char *p = *syms == '$' ? syms + 1 : syms;
    while (*p != '\0') {
        const char *end = strchr(p, '$');
        const size_t length = end != nullptr ? size_t(end - p) : strlen(p);
        pieces.push_back({p, length});
        if (end == nullptr)
            break;
        p = end + 1;
    }
    return pieces;
}

// The output variables of a fragment shader: location i is named by piece
// i; a found output symbol takes as many locations as its array has
// elements.
bool lirp_output_vars(llvm::LLVMContext &context, lir_context *k, cmpbe_chunk_CFRA *cfra, const lir_metadata *m)
{
    const char *syms = lir_metadata_get_string(m, "entry_point_output_syms");
    if (syms == nullptr)
        return true;
    const auto pieces = lirp_output_pieces(syms);
    // Locations past the eighth are not looked up. This also bounds the number of entries found,
    // since each one moves the walk on by at least one location.
    const uint32_t locations = pieces.size() < lirp_max_outputs ? uint32_t(pieces.size()) : lirp_max_outputs;
    std::vector<std::pair<const lir_symbol *, uint32_t>> found;
    for (uint32_t location = 0; location < locations;) {
        const auto &piece = pieces[location];
        const lir_symbol *symbol = nullptr;
        // An empty piece or one that starts with a dot names no symbol, but it still uses up its
        // location. The name is copied into a string for the lookup because the piece itself has
        // no terminator.
        if (piece.second != 0 && piece.first[0] != '.')
            symbol = lir_module_find_symbol(k, std::string(piece.first, piece.second).c_str(), 5);
        if (symbol == nullptr) {
            location++;
            continue;
        }
        found.push_back({symbol, location});
        const cmpbe_chunk_TYPE *type = symbol->type_desc;
        // A type without array parameters counts as one location. If the symbol at location 0 is
        // an array of 2, the next piece looked at is piece 2, and piece 1 is passed over as part
        // of the array.
        const uint32_t size = type != nullptr && type->tpar != nullptr ? type->tpar->array_size : 1;
        // An array of no elements still takes its location, so that the
        // walk goes on.
        location += size != 0 ? size : 1;
    }
    // Finding no symbol is not an error; the fragment record simply gets no output_vars.
    if (found.empty())
        return true;
    auto *vars = lir2llvm_new<cmpbe_chunk_FOTV>(context);
    auto *entries =
        static_cast<cmpbe_chunk_OUTV *>(vexa::allocateRecord(context, found.size() * sizeof(cmpbe_chunk_OUTV)));
    if (vars == nullptr || entries == nullptr)
        return false;
    for (size_t i = 0; i < found.size(); i++) {
        const lir_symbol *symbol = found[i].first;
        const size_t length = strlen(symbol->name);
        // There is room for one byte beyond the name, but the length recorded below does not count
        // it.
        auto *name = static_cast<u8 *>(vexa::allocateRecord(context, length + 1));
        if (name == nullptr)
            return false;
        memcpy(name, symbol->name, length);
        cmpbe_chunk_OUTV &entry = entries[i];
        entry.name = {uint32_t(length), name};
        // The type is copied by value into the entry. A symbol without a type leaves the field as
        // it was allocated.
        if (symbol->type_desc != nullptr)
            entry.type = *symbol->type_desc;
        entry.location = uint16_t(found[i].second);
        const cmpbe_chunk_TYPE *type = symbol->type_desc;
        entry.nb_locations_used = uint16_t(type != nullptr && type->tpar != nullptr ? type->tpar->array_size : 1);
    }
    // There are at most eight entries, so the count fits in a byte.
    vars->nb_outputs = uint8_t(found.size());
    vars->outputs = entries;
    cfra->output_vars = vars;
    return true;
}

// The output names of "entry_point_output_syms" into the options record
// and the writer's output list.
bool lirp_fragment_outputs(GfxMetadataWriter *w, cmpbe_chunk_MOMD *momd, const lir_metadata *m, uint32_t language)
{
    // Outputs come from one of two sources: the symbol names when the key is present, or, for
    // SPIR-V without that key, a byte per render target that gives its scalar type. With neither,
    // the lists stay empty and the call still succeeds.
    const char *syms = lir_metadata_get_string(m, "entry_point_output_syms");
    if (syms == nullptr) {
        if (language != lirp_lang_spirv)
            return true;
        uint8_t types[lirp_max_outputs];
        if (lir_metadata_get_bytes(m, "gfx.spdf_scalar_types", types, lirp_max_outputs) == nullptr)
            return true;
        // A slot marked 'A' produces no output. The others keep their own index, so the list may
        // have gaps: if only slots 0 and 2 are in use, it holds 0 and 2.
        for (uint32_t k = 0; k < lirp_max_outputs; k++)
            if (types[k] != 'A')
                w->outputs.push_back({k, types[k]});
        return true;
    }
    const auto pieces = lirp_output_pieces(syms);
    // The first pass only counts, to size both arrays exactly. Its test must stay the same as the
    // one in the filling loop below, or that loop would write past the end or leave entries
    // unfilled.
    uint32_t count = 0;
    for (const auto &piece : pieces)
        if (piece.second != 0 && piece.first[0] != '.')
            count++;
    if (count == 0)
        return true;
    momd->syms = static_cast<cmpbe_chunk_STRI *>(vexa::allocateRecord(*w->context, count * sizeof(cmpbe_chunk_STRI)));
    momd->sym_rt = static_cast<u32 *>(vexa::allocateRecord(*w->context, count * sizeof(u32)));
    if (momd->syms == nullptr || momd->sym_rt == nullptr)
        return false;
    uint32_t n = 0;
    // Two indices run here: position counts every piece, and n only the named ones. For "$a$$b",
    // syms[0] is "a" with sym_rt[0] = 0, and syms[1] is "b" with sym_rt[1] = 2.
    for (uint32_t position = 0; position < pieces.size(); position++) {
        const auto &piece = pieces[position];
        if (piece.second == 0 || piece.first[0] == '.')
            continue;
        auto *data = static_cast<u8 *>(vexa::allocateRecord(*w->context, piece.second + 1));
        if (data == nullptr)
            return false;
        memcpy(data, piece.first, piece.second);
        momd->syms[n] = {uint32_t(piece.second), data};
        momd->sym_rt[n] = position;
        // The names carry no scalar type, so each named output is listed with type 1 instead of a
        // byte from the metadata.
        w->outputs.push_back({position, 1});
        n++;
    }
    // Set last, so the count never covers entries that a failed allocation left unfilled.
    momd->nof_syms = n;
    return true;
}

} // namespace

// Builds the one stage record that fits the target's kind, then the parts common to the stages,
// then the fragment-only parts. It has to run before writeFunctionRecord, which reads the module,
// stage and outputs set here. False means that a record could not be allocated, and the module
// record may then be partly filled.
bool GfxMetadataWriter::writeModuleRecord(lir_context *k)
{
    llvm::LLVMContext &c = *context;
    module = k->module;
    lir_metadata *m = module->metadata;
    const lir_target *target = k->target;
    // An options record that is already there is kept and added to; one is created only when there
    // is none.
    if (record->momd == nullptr && (record->momd = lir2llvm_new<cmpbe_chunk_MOMD>(c)) == nullptr)
        return false;
    cmpbe_chunk_MOMD *momd = record->momd;
    // Cleared first because the blend case never sets it. A null stage later means that there is
    // no common stage record to hold a language or transform feedback.
    stage = nullptr;
    switch (target->kind) {
    case LIR_SHADER_VERTEX: {
        auto *cver = lir2llvm_new<cmpbe_chunk_CVER>(c);
        if ((record->cver = cver) == nullptr)
            return false;
        stage = &cver->cmmn;
        const uint64_t views = lir_metadata_get_int(m, "gfx.vert.num_views");
        // The multiview record exists only for a view count other than zero, so its presence alone
        // tells that multiview is in use.
        if (views != 0) {
            if ((cver->vmvw = lir2llvm_new<cmpbe_chunk_VMVW>(c)) == nullptr)
                return false;
            cver->vmvw->num_views = uint8_t(views);
        }
        break;
    }
    case LIR_SHADER_FRAGMENT:
        if ((record->cfra = lir2llvm_new<cmpbe_chunk_CFRA>(c)) == nullptr)
            return false;
        stage = &record->cfra->cmmn;
        break;
    case LIR_SHADER_BLEND:
        if ((record->cble = lir2llvm_new<cmpbe_chunk_CBLE>(c)) == nullptr)
            return false;
        momd->ble_preserve_registers = target->flag_a;
        break;
    case LIR_SHADER_COMPUTE: {
        auto *ccom = lir2llvm_new<cmpbe_chunk_CCOM>(c);
        // Five bytes hold "main" and its terminator, while the length recorded below is 4.
        auto *name = static_cast<u8 *>(vexa::allocateRecord(c, 5));
        if ((record->ccom = ccom) == nullptr || name == nullptr)
            return false;
        stage = &ccom->cmmn;
        memcpy(name, "main", 5);
        ccom->kern.name = {4, name};
        const uint64_t x = lir_metadata_get_int(m, "workgroup_size.x");
        const uint64_t y = lir_metadata_get_int(m, "workgroup_size.y");
        const uint64_t z = lir_metadata_get_int(m, "workgroup_size.z");
        // The size is left out only when all three dimensions are zero. If just one is set, the
        // record is written with zeros in the others.
        if ((x | y | z) != 0) {
            if ((ccom->kern.workgroup_size = lir2llvm_new<cmpbe_chunk_KWGS>(c)) == nullptr)
                return false;
            *ccom->kern.workgroup_size = {uint32_t(x), uint32_t(y), uint32_t(z)};
        }
        break;
    }
    case LIR_SHADER_TESS_CONTROL:
        if ((record->ctsc = lir2llvm_new<cmpbe_chunk_CTSC>(c)) == nullptr)
            return false;
        stage = &record->ctsc->cmmn;
        lirp_fill_mtes(&record->ctsc->mtes, m);
        break;
    case LIR_SHADER_TESS_EVALUATION:
        if ((record->ctse = lir2llvm_new<cmpbe_chunk_CTSE>(c)) == nullptr)
            return false;
        stage = &record->ctse->cmmn;
        lirp_fill_mtes(&record->ctse->mtes, m);
        break;
    // Every kind not named above is handled as a geometry shader, so a new shader kind needs its
    // own case before this one.
    default:
        if ((record->cgeo = lir2llvm_new<cmpbe_chunk_CGEO>(c)) == nullptr)
            return false;
        stage = &record->cgeo->cmmn;
        lirp_fill_mgeo(&record->cgeo->mgeo, m);
        if (!lirp_fill_gsvc(c, record->cgeo, m))
            return false;
        break;
    }

    const char *desc = lir_metadata_get_string(m, "gfx.lang_desc");
    // Kept apart from the code, because a missing description is also turned into the VERSION_100
    // code.
    languageGiven = desc != nullptr;
    const uint32_t language = lirp_language(desc);
    if (stage != nullptr)
        stage->vela.lang = language;
    // Read once: the key goes.
    static const char lang_key[] = "gfx.lang_desc";
    // The text has to be decoded before this, since desc may point into the entry being removed
    // and must not be used afterwards. The length passed is that of the key without its
    // terminator, 13. A second run over the same module would find no description.
    cmpbep_dict_remove(&m->entries, lang_key, int32_t(sizeof lang_key - 1));

    // Transform feedback hangs on the common stage record, so a blend shader, which has none,
    // skips it even with the flag set.
    if (stage != nullptr && lir_metadata_get_flag(m, "gfx.has_xfb_variables")) {
        if ((stage->cxfb = lir2llvm_new<cmpbe_chunk_CXFB>(c)) == nullptr)
            return false;
        stage->cxfb->stride_0 = uint16_t(lir_metadata_get_int(m, "gfx.xfb_stride_0"));
        stage->cxfb->stride_1 = uint16_t(lir_metadata_get_int(m, "gfx.xfb_stride_1"));
        stage->cxfb->stride_2 = uint16_t(lir_metadata_get_int(m, "gfx.xfb_stride_2"));
        stage->cxfb->stride_3 = uint16_t(lir_metadata_get_int(m, "gfx.xfb_stride_3"));
    }

    // From here on everything belongs to the fragment record, and the other stages are done.
    if (record->cfra == nullptr)
        return true;
    cmpbe_chunk_CFRA *cfra = record->cfra;
    // SPIR-V shaders get no output variables from symbol names. Their outputs can still reach the
    // writer's list through lirp_fragment_outputs.
    if (language != lirp_lang_spirv && !lirp_output_vars(c, k, cfra, m))
        return false;
    const uint64_t local = lir_metadata_get_int(m, "gfx.local_storage_size");
    if (local != 0) {
        if ((cfra->lcal = lir2llvm_new<cmpbe_chunk_LCAL>(c)) == nullptr)
            return false;
        cfra->lcal->local_storage_size = uint8_t(local);
    }
    // VERSION_100 and SPIR-V shaders never get a blend mask, even if their metadata has the keys.
    // For the others the record is made only when some equation is declared.
    if (language == lirp_lang_300_es || language == lirp_lang_310_es || language == lirp_lang_other) {
        const uint32_t mask = lirp_blend_mask(m);
        if (mask != 0) {
            if ((cfra->bldm = lir2llvm_new<cmpbe_chunk_BLDM>(c)) == nullptr)
                return false;
            cfra->bldm->flags = mask;
        }
    }
    const essl_compiler_options *options = target->options;
    // Both the option and the hardware feature are needed; with either missing, the resource masks
    // are not recorded.
    if (options->improved_subpass_fusion != 0 && hwfeat_has_feature(options->gpu.features, HWFEAT_SUBPASS_FUSION)) {
        if ((cfra->spas = lir2llvm_new<cmpbe_chunk_SPAS>(c)) == nullptr)
            return false;
        cfra->spas->resource_read_mask = uint16_t(lir_metadata_get_int(m, "gfx.read_resources"));
        cfra->spas->resource_write_mask = uint16_t(lir_metadata_get_int(m, "gfx.written_resources"));
    }
    return lirp_fragment_outputs(this, momd, m, language);
}

namespace {

// Shader-flag bits of the function record from module flags.
struct lirp_flag_bit {
    // Looked up in the module's metadata, not in the function's, so every function of a module
    // gets the same bits from this table.
    const char *key;
    // A bit position and not a mask: "coverage_modified" with 1 sets the value 2.
    uint32_t bit;
};

const lirp_flag_bit lirp_module_flag_bits[] = {
    {"coverage_modified", 1},
    {"buffer_usage.local_storage_read", 7},
    {"buffer_usage.local_storage_write", 8},
    {"non_rmu.BaseX_read", 9},
    {"gfx.per_sample_shading", 10},
    {"gfx.read_helper_invocation", 18},
    {"gfx.early_fragment_tests", 20},
    {"gfx.yuv_output", 22},
};

// Not in the table above because its flag is read from the function's own metadata.
constexpr uint32_t lirp_shadow_passthrough_bit = 11;

} // namespace

// Completes the record of one function from three sources: the function's own metadata, the
// module's metadata, and the stage and outputs that writeModuleRecord left behind. False means
// that the function's record could not be reached or that one of the setters failed.
bool GfxMetadataWriter::writeFunctionRecord(llvm::Function &function, const lir_function *lir, bool vertexPiece)
{
    vexa::VexaFunctionMetadataAccess access(*context, function);
    if (!access)
        return false;
    vexa::VexaFunctionMetadata *out = access.getRecord();
    const lir_metadata *f = lir->metadata;
    const lir_metadata *m = module->metadata;
    // Without an fnmd (blend shaders) there is nowhere to put these.
    if (out->fnmd != nullptr) {
        if (!access.setMrtt(uint32_t(lir_metadata_get_int(f, "mrtt"))))
            return false;
        const char *variants = lir_metadata_get_string(f, "target_variants_flags");
        if (variants != nullptr && !access.setVariantFlags(variants, strlen(variants)))
            return false;
        if (vertexPiece)
            out->fnmd->is_vertex_piece = 1;
    }
    // Outside the fnmd test, so blend shaders get their variant too.
    out->fsha.variant = uint32_t(lir_metadata_get_int(f, "current_variant_flags"));
    uint32_t flags = 0;
    for (const lirp_flag_bit &b : lirp_module_flag_bits)
        if (lir_metadata_get_flag(m, b.key))
            flags |= 1u << b.bit;
    if (lir_metadata_get_flag(f, "gfx.shadow_passthrough_one"))
        flags |= 1u << lirp_shadow_passthrough_bit;
    // The bits are added to those the record already has, so this can set a flag but never clear
    // one.
    access.orShaderFlags(flags);
    // Zero matches no language code, so without a stage both language tests below fail.
    const uint32_t language = stage != nullptr ? stage->vela.lang : 0;
    if (language == lirp_lang_spirv && !access.setUsedSetMask(uint16_t(lir_metadata_get_int(m, "gfx.used_sets"))))
        return false;
    // The output list is copied in whenever the module has a fragment record and no compute
    // record, even if the list is empty.
    if (record->cfra != nullptr && record->ccom == nullptr) {
        std::vector<vexa::VexaFragmentOutput> list;
        for (const auto &o : outputs)
            list.push_back({o.first, o.second});
        // The second argument is true when a blend record exists or the language code is that of
        // VERSION_100, which also covers a shader with no language description.
        if (!access.setFragmentOutputs(list, record->cble != nullptr || language == lirp_lang_100))
            return false;
    }
    return true;
}
