// Shader statistics: the static counts that the back-end pipeline leaves in
// the module for each entry point (registers, spills, instructions per
// pipe, cycles of the whole shader and of its shortest and longest paths)
// become fixed-size records for the caller and, when asked, a report on
// standard output that names the pipe that bounds the shader.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include "compiler/interface/driver/vexa_ccomp_llvm.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

namespace {

// This is compared with the whole gpu_id in cmpbep_statistics_bound, so another id that shares its
// bits 16 to 23 does not match.
const uint32_t cmpbepp_gpu_0x130000 = 0x130000;

// Positions in a counts tuple.
enum : unsigned {
    cmpbepp_at_arithmetic1 = 0,
    cmpbepp_at_load_store = 1,
    cmpbepp_at_texture = 2,
    cmpbepp_at_work_registers = 3,
    cmpbepp_at_work_registers_available = 4,
    cmpbepp_at_uniform_registers = 5,
    cmpbepp_at_bytes_spilled = 6,
    cmpbepp_at_spill_stores = 7,
    cmpbepp_at_spill_loads = 8,
    cmpbepp_at_varying = 9,
    cmpbepp_at_fp16 = 10,
    cmpbepp_at_fp_other = 11,
    // Positions 12 and 13 are not read here, so the numbering jumps. These two entries are read
    // only for the Sylmark families.
    cmpbepp_at_arithmetic2 = 14,
    cmpbepp_at_arithmetic3 = 15,
};

// The family decides three things that must stay in step: which arithmetic fields are filled,
// which of them enter the sums and the bound, and which columns the report prints.
enum cmpbepp_family { cmpbepp_drovane, cmpbepp_sylmark, cmpbepp_sylmark_cvt };

// Whole shader, shortest path, longest path.
enum : unsigned { cmpbepp_whole = 0, cmpbepp_shortest = 1, cmpbepp_longest = 2 };

const uint32_t *cmpbepp_features(const lir_context *context)
{
    return context->target->options->gpu.features;
}

cmpbepp_family cmpbepp_family_of(const lir_context *context)
{
    const uint32_t *features = cmpbepp_features(context);
    // The family test comes first: a GPU without the Sylmark feature counts as Drovane whatever
    // its CVT unit feature says.
    if (!hwfeat_has_feature(features, HWFEAT_FAMILY_SYLMARK))
        return cmpbepp_drovane;
    return hwfeat_has_feature(features, HWFEAT_ISA_LARGE_CVT_UNIT) ? cmpbepp_sylmark_cvt : cmpbepp_sylmark;
}

// An integer of a counts tuple; 0 where it holds none.
int64_t cmpbepp_count(const llvm::MDNode *tuple, unsigned at)
{
    if (tuple == nullptr || at >= tuple->getNumOperands())
        return 0;
    // A null operand, or one that is not an integer constant, reads as 0 just like a position past
    // the end, so shorter tuples need no special handling. Values are sign-extended.
    const auto *value = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(tuple->getOperand(at));
    return value != nullptr ? value->getSExtValue() : 0;
}

// Null stands for "no such tuple", whether the operand is past the end, null or of another kind.
// Callers use that to tell an unknown path from one whose counts are 0.
const llvm::MDNode *cmpbepp_tuple(const llvm::MDNode *entry, unsigned at)
{
    if (at >= entry->getNumOperands())
        return nullptr;
    return llvm::dyn_cast_or_null<llvm::MDNode>(entry->getOperand(at).get());
}

const llvm::Function *cmpbepp_function(const llvm::MDNode *entry)
{
    if (entry->getNumOperands() == 0)
        return nullptr;
    // Operand 0 refers to the function as a value. LLVM nulls such an operand when the function is
    // deleted, hence the null-tolerant extract; callers must cope with a null result.
    return llvm::mdconst::dyn_extract_or_null<llvm::Function>(entry->getOperand(0));
}

// The counts of one path; a path without its tuple is -1 throughout.
void cmpbepp_fill_path(cmpbe_v2_static_cycle_count *record, unsigned path, const llvm::MDNode *tuple,
                       cmpbepp_family family)
{
    // Only the shortest and longest paths get the -1 marker. A missing whole-shader tuple falls
    // through, and cmpbepp_count turns the null into 0 for each field.
    if (tuple == nullptr && path != cmpbepp_whole) {
        for (float *counts : {record->spill_stores, record->spill_loads, record->arithmetic1, record->arithmetic2,
                              record->arithmetic3, record->load_store, record->texture, record->varying})
            counts[path] = -1.0f;
        return;
    }
    record->spill_stores[path] = float(cmpbepp_count(tuple, cmpbepp_at_spill_stores));
    record->spill_loads[path] = float(cmpbepp_count(tuple, cmpbepp_at_spill_loads));
    // Arithmetic counts 1 and 2 come in quarter cycles.
    record->arithmetic1[path] = float(cmpbepp_count(tuple, cmpbepp_at_arithmetic1)) / 4.0f;
    // On Drovane both fields keep the 0 that cmpbepp_fill's memset left. Only arithmetic 2 is
    // divided here: a stored 6 becomes 1.5, while a 6 in arithmetic 3 stays 6.
    if (family != cmpbepp_drovane) {
        record->arithmetic2[path] = float(cmpbepp_count(tuple, cmpbepp_at_arithmetic2)) / 4.0f;
        record->arithmetic3[path] = float(cmpbepp_count(tuple, cmpbepp_at_arithmetic3));
    }
    record->load_store[path] = float(cmpbepp_count(tuple, cmpbepp_at_load_store));
    record->texture[path] = float(cmpbepp_count(tuple, cmpbepp_at_texture));
    record->varying[path] = float(cmpbepp_count(tuple, cmpbepp_at_varying));
}

void cmpbepp_fill(cmpbe_v2_static_cycle_count *record, const llvm::MDNode *entry, cmpbepp_family family)
{
    // The fields a family does not fill read 0; the record block is
    // handed to the caller, so none of it is left undefined.
    memset(record, 0, sizeof *record);
    // Operand 0 of an entry is its function; operands 1, 2 and 3 are the tuples of the whole
    // shader, the shortest and the longest path. Register and spilled-byte totals come from the
    // whole-shader tuple alone.
    const llvm::MDNode *whole = cmpbepp_tuple(entry, 1);
    record->work_registers_used = int32_t(cmpbepp_count(whole, cmpbepp_at_work_registers));
    record->work_registers_available = int32_t(cmpbepp_count(whole, cmpbepp_at_work_registers_available));
    record->uniform_registers_used = int32_t(cmpbepp_count(whole, cmpbepp_at_uniform_registers));
    record->bytes_spilled = int32_t(cmpbepp_count(whole, cmpbepp_at_bytes_spilled));
    // The path index doubles as the slot in the record's arrays and, plus one, as the operand
    // number, so the enum values must stay 0, 1 and 2.
    for (unsigned path = cmpbepp_whole; path <= cmpbepp_longest; path++)
        cmpbepp_fill_path(record, path, cmpbepp_tuple(entry, 1 + path), family);
    float fp16 = float(cmpbepp_count(whole, cmpbepp_at_fp16));
    float fp_other = float(cmpbepp_count(whole, cmpbepp_at_fp_other));
    // NAN marks a shader with no counted float instructions and avoids 0/0; cmpbepp_print turns it
    // into "N/A". With 3 in 16 bits and 1 other the share is 0.75, printed as 75.0%.
    record->fp16_share = fp16 + fp_other == 0.0f ? NAN : fp16 / (fp16 + fp_other);
    const llvm::Function *function = cmpbepp_function(entry);
    const vexa::VexaFunctionMetadata *metadata =
        function != nullptr ? vexa::getFunctionMD(*function).getRecord() : nullptr;
    // Without a function or its metadata record, both fields keep the 0 from the memset.
    if (metadata != nullptr) {
        record->variant_bit_29 = (metadata->fsha.variant >> 29) & 1u;
        record->function_flags = metadata->fsha.flags;
    }
}

// The result is one of the arguments, unchanged. cmpbep_statistics_bound relies on that when it
// compares with == to find which pipes reach the maximum.
float cmpbepp_max3(float a, float b, float c)
{
    float m = a > b ? a : b;
    return m > c ? m : c;
}

// One path line of the report: the path's counts, the bound and the
// spills, or that the path is unknown.
void cmpbepp_print_path(FILE *out, const lir_context *context, const cmpbe_v2_static_cycle_count &r, unsigned path,
                        cmpbepp_family family, bool known, const char *prefix, const char *unknown)
{
    fputs(prefix, out);
    // The prefix is already out, so an unknown path still gets a full line. Returning here also
    // keeps the -1 markers out of the report and out of the bound.
    if (!known) {
        fputs(unknown, out);
        return;
    }
    // With several arithmetic counts the largest one stands for arithmetic, not their sum: 1.5,
    // 0.25 and 2 give 2.
    float arithmetic = family == cmpbepp_drovane
                           ? r.arithmetic1[path]
                           : cmpbepp_max3(r.arithmetic1[path], r.arithmetic2[path], r.arithmetic3[path]);
    const char *text = nullptr;
    float value = 0.0f;
    cmpbep_statistics_bound(context, arithmetic, r.load_store[path], r.texture[path], &text, &value);
    // Varying and spill counts are printed but do not take part in the bound.
    double ls = r.load_store[path], t = r.texture[path], v = r.varying[path];
    double ss = r.spill_stores[path], sl = r.spill_loads[path];
    // The column order of each case follows the heading that cmpbepp_print writes for the same
    // family, so a column added or moved here must change there too.
    switch (family) {
    case cmpbepp_drovane:
        fprintf(out, "%2g /%2g /%2g /%2g = %2g (%s bound) / %2g /%2g\n", double(r.arithmetic1[path]), ls, t, v,
                double(value), text, ss, sl);
        break;
    case cmpbepp_sylmark_cvt:
        fprintf(out, "%2g /%2g /%2g /%2g /%2g /%2g = %2g (%s bound) / %2g /%2g\n", double(r.arithmetic1[path]),
                double(r.arithmetic2[path]), double(r.arithmetic3[path]), ls, t, v, double(value), text, ss, sl);
        break;
    case cmpbepp_sylmark:
        fprintf(out, "%2g /%2g /%2g /%2g /%2g = %2g (%s bound) / %2g /%2g\n", double(r.arithmetic1[path]),
                double(r.arithmetic3[path]), ls, t, v, double(value), text, ss, sl);
        break;
    }
}

// The shortest and longest flags say whether the entry had a tuple for that path; r alone shows
// this only through its -1 values.
void cmpbepp_print(FILE *out, const lir_context *context, const cmpbe_v2_static_cycle_count &r, const char *name,
                   cmpbepp_family family, bool shortest, bool longest)
{
    fprintf(out, "\nEntry point: %s\n", name);
    fprintf(out, "%d (out of %d) work registers used", r.work_registers_used, r.work_registers_available);
    if (r.bytes_spilled != 0)
        fprintf(out, ", %d bytes spilled", r.bytes_spilled);
    fprintf(out, ", %d uniform registers used\n", r.uniform_registers_used);
    const unsigned w = cmpbepp_whole;
    double ls = r.load_store[w], t = r.texture[w], v = r.varying[w], ss = r.spill_stores[w], sl = r.spill_loads[w];
    switch (family) {
    case cmpbepp_drovane: {
        // The overall figure adds the pipes, varying included. Spill stores and loads are listed
        // after it and are not part of it.
        float sum = r.arithmetic1[w] + r.load_store[w] + r.texture[w] + r.varying[w];
        fputs("Tuples:                                   A / LS / T / V / Overall / SS / SL\n", out);
        fprintf(out, "Number of tuples emitted:                %2g +%2g +%2g +%2g = %2g / %2g / %2g\n",
                double(r.arithmetic1[w]), ls, t, v, double(sum), ss, sl);
        break;
    }
    case cmpbepp_sylmark_cvt: {
        float sum =
            r.arithmetic1[w] + r.arithmetic2[w] + r.arithmetic3[w] + r.load_store[w] + r.texture[w] + r.varying[w];
        fputs("Instructions:                                   A1 / A2 / A3 / LS / T / V / Overall / SS / SL\n", out);
        fprintf(out, "Number of instructions emitted:                 %2g +%2g +%2g +%2g +%2g +%2g = %2g / %2g / %2g\n",
                double(r.arithmetic1[w]), double(r.arithmetic2[w]), double(r.arithmetic3[w]), ls, t, v, double(sum), ss,
                sl);
        break;
    }
    // This layout has no column for arithmetic2: the one headed A2 shows arithmetic3, and the sum
    // leaves arithmetic2 out to match the columns.
    case cmpbepp_sylmark: {
        float sum = r.arithmetic1[w] + r.arithmetic3[w] + r.load_store[w] + r.texture[w] + r.varying[w];
        fputs("Instructions:                                   A1 / A2 / LS / T / V / Overall / SS / SL\n", out);
        fprintf(out, "Number of instructions emitted:                 %2g +%2g +%2g +%2g +%2g = %2g / %2g / %2g\n",
                double(r.arithmetic1[w]), double(r.arithmetic3[w]), ls, t, v, double(sum), ss, sl);
        break;
    }
    }
    cmpbepp_print_path(out, context, r, cmpbepp_shortest, family, shortest,
                       "Number cycles for shortest code path:  ", "unknown minimum amount of cycles.\n");
    cmpbepp_print_path(out, context, r, cmpbepp_longest, family, longest,
                       "Number of cycles for longest code path:   ", "unknown maximum amount of cycles.\n");
    fputs("Part of float instructions in 16-bits: ", out);
    if (isnan(r.fp16_share))
        fputs("N/A\n", out);
    else
        fprintf(out, "%8.1f%%\n", double(r.fp16_share * 100.0f));
    fputs("Note: The cycle counts do not include possible stalls due to cache misses.\n", out);
}

} // namespace

// Finds the pipe or pipes that limit a path. The counts are scaled to comparable costs first, but
// *value receives the unscaled count of a limiting pipe, so it matches the columns printed beside
// it.
void cmpbep_statistics_bound(const lir_context *context, float arithmetic, float load_store, float texture,
                             const char **text, float *value)
{
    // Indexed by the pipe bits computed below: 1 for arithmetic, 2 for load/store, 4 for texture.
    // The strings are static, so the caller may keep the pointer and must not free it.
    static const char *const texts[8] = {"", "A", "L", "A/L", "T", "A/T", "L/T", "A/L/T"};
    const hwfeat_gpu_info &gpu = context->target->options->gpu;
    // Bits 16 to 23 of the id select the factors below; 0x130000 gives 19.
    uint32_t product = (gpu.gpu_id >> 16) & 0xff;
    // The wider the warp, the less an arithmetic count weighs: a width of 8 gives 0.5, a width of
    // 16 gives 0.25. The branches below refine this value, so it has to be set first.
    float scale = 4.0f / float(hwfeat_get_warp_width(gpu.features));
    if (hwfeat_has_feature(gpu.features, HWFEAT_FAMILY_DROVANE))
        scale = gpu.gpu_id == cmpbepp_gpu_0x130000 ? scale * 0.5f : scale / 3.0f;
    else if (product == 17 || product == 22 || product == 23 || product == 24)
        scale = scale / 1.2f;
    float texture_factor = 1.0f;
    // This is independent of the arithmetic scale: product 17 can have both its arithmetic divided
    // by 1.2 and its texture halved.
    if (product >= 13 && product <= 30 && product != 14 && product != 16 && product != 20 && product != 21)
        texture_factor = 0.5f;
    float a = arithmetic * scale;
    float t = texture * texture_factor;
    float m = cmpbepp_max3(a, load_store, t);
    // Ties set several bits, and the value is then taken from texture first, load/store next,
    // arithmetic last. With a scale of 0.25 and a texture factor of 0.5, counts of 12, 2 and 6
    // become 3, 2 and 3: the bits are 5, the text is "A/T" and the value is 6. A path with zero
    // counts gives "A/L/T" and 0.
    unsigned pipes = (a == m ? 1u : 0u) | (load_store == m ? 2u : 0u) | (t == m ? 4u : 0u);
    *text = texts[pipes];
    *value = (pipes & 4u) != 0 ? texture : (pipes & 2u) != 0 ? load_store : (pipes & 1u) != 0 ? arithmetic : 0.0f;
}

void cmpbep_collect_statistics_to(lir_context *context, const llvm::Module *module, FILE *out)
{
    cmpbepp_family family = cmpbepp_family_of(context);
    const char *name = family == cmpbepp_drovane ? "drovane.static.alt.cycle.count" : "sylmark.static.alt.cycle.count";
    // A module without this node leaves the records and the count from an earlier call in the
    // context as they are.
    const llvm::NamedMDNode *counts = module->getNamedMetadata(name);
    if (counts == nullptr)
        return;
    uint32_t count = counts->getNumOperands();
    auto *records = static_cast<cmpbe_v2_static_cycle_count *>(context->cycle_records);
    // A block attached before is used when it has room.
    if (records == nullptr || context->cycle_record_count < count) {
        if (records != nullptr)
            context->free(records);
        // The pointer is cleared before the new allocation, so the context cannot keep a freed
        // block when the allocation fails or there is nothing to store.
        records = nullptr;
        // The allocator takes a 32-bit size, so a count whose product would not fit is treated
        // like a failed allocation.
        if (count != 0 && count <= UINT32_MAX / sizeof(cmpbe_v2_static_cycle_count))
            records = static_cast<cmpbe_v2_static_cycle_count *>(
                context->alloc(uint32_t(count * sizeof(cmpbe_v2_static_cycle_count))));
        context->cycle_records = records;
        // Failure is not reported to the caller: the count becomes 0, the loop does nothing and no
        // report is printed.
        if (records == nullptr)
            count = 0;
    }
    // This is the number of valid records, not the capacity. After a smaller module has reused a
    // large block, the next larger one allocates anew.
    context->cycle_record_count = count;
    for (uint32_t i = 0; i < count; i++) {
        const llvm::MDNode *entry = counts->getOperand(i);
        cmpbepp_fill(&records[i], entry, family);
        if (!context->print_statistics)
            continue;
        const llvm::Function *function = cmpbepp_function(entry);
        // An entry whose function is gone is still reported, with an empty name.
        std::string entry_name = function != nullptr ? function->getName().str() : std::string();
        cmpbepp_print(out, context, records[i], entry_name.c_str(), family, cmpbepp_tuple(entry, 2) != nullptr,
                      cmpbepp_tuple(entry, 3) != nullptr);
    }
}

void cmpbep_collect_statistics(lir_context *context, const llvm::Module *module)
{
    cmpbep_collect_statistics_to(context, module, stdout);
}
