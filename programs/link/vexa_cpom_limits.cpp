// Resource limits of a linked program. Every exceeded limit logs a line and
// the check goes on; the result is 3 when anything was logged.

#include "programs/link/vexa_cpom_limits.h"

#include <string.h>

#include <initializer_list>

#include "cutils/vexa_status.h"
#include "programs/link/vexa_cpom_interface.h"
#include "programs/link/vexa_cpom_log.h"

namespace {

// The per-stage sets of used binding points are held in a uint8_t with one bit per point, so a
// value above 8 needs a wider type for those masks as well.
constexpr uint32_t cpomp_counter_binding_points = 8;

// The state one run of checks shares. The helpers only ever set failed, so a later check that
// passes cannot hide an earlier one that did not, and the flag is read once at the end for the
// result.
struct cpomp_checker {
    // Indexed with the CPOM_LIMIT_ entries. For a per-stage group the stage slot is added to the
    // group's first entry.
    const uint32_t *limits;
    cpom_log *log;
    bool failed;
};

// Logs when value is above the limit; the format takes the stage name (when
// given), the value and the limit.
bool cpomp_over(cpomp_checker *c, const char *code, const char *format, const char *stage, uint32_t value,
                uint32_t limit_entry)
{
    // The last parameter is an index into the table, not the limit itself. A value equal to the
    // limit passes: with a limit of 16, 16 is accepted and 17 is logged.
    uint32_t limit = c->limits[limit_entry];
    if (value <= limit)
        return false;
    // The format has to agree with this choice: %s, %u, %u when a stage name is passed, and just
    // %u, %u when it is null.
    if (stage != nullptr)
        cpom_log_append_format(c->log, code, format, stage, value, limit);
    else
        cpom_log_append_format(c->log, code, format, value, limit);
    c->failed = true;
    return true;
}

// For checks whose message carries no numbers. The caller has already made the comparison, so this
// logs and marks the failure unconditionally.
void cpomp_line(cpomp_checker *c, const char *code, const char *text)
{
    cpom_log_append_message(c->log, code, text);
    c->failed = true;
}

// Arrays of blocks or counters are charged by the count that stripping their array levels yields,
// not as one list entry. The stripped symbol itself is not needed here.
uint32_t cpomp_instances(const cpom_symbol *s)
{
    uint32_t count;
    cpom_symbol_strip_arrays_count(s, &count);
    return count;
}

// The size is read from the symbol beneath the array levels, so an array of blocks is measured by
// the size recorded for its element and not by a sum over the array.
uint32_t cpomp_data_size(const cpom_symbol *s)
{
    return cpom_symbol_strip_arrays(s)->f.block_data_size;
}

// Calls each once for every slot set both in mask and in the symbol's used_mask. With mask
// 0b010001 and used_mask 0b010011 it runs for slots 0 and 4. A symbol no stage uses leads to no
// call, so it adds nothing to the totals built this way.
template <typename Each> void cpomp_each_using_stage(const cpom_symbol *s, uint8_t mask, Each each)
{
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++)
        if ((mask & (1u << slot)) != 0 && (s->used_mask & (1u << slot)) != 0)
            each(slot);
}

// Location counts of a list per using stage, against a per-stage and a
// total limit; true when neither was exceeded.
bool cpomp_check_opaque(cpomp_checker *c, const cpom_resource_list *list, uint8_t mask, const char *code,
                        const char *stage_format, uint32_t stage_entry, const char *total_format, uint32_t total_entry)
{
    // The total is a sum over stages, not over distinct symbols: an array with a location_count of
    // 4 that two stages use adds 4 to each stage and 8 to the total.
    uint32_t per_stage[CPOM_SLOT_COUNT] = {}, total = 0;
    for (uint32_t i = 0; i < list->count; i++)
        cpomp_each_using_stage(list->symbols[i], mask, [&](uint32_t s) {
            per_stage[s] += list->symbols[i]->location_count;
            total += list->symbols[i]->location_count;
        });
    // Kept apart from c->failed, which may already be set by checks of other resources. The
    // callers need to know about this list alone.
    bool within = true;
    for (uint32_t s = 0; s < CPOM_SLOT_COUNT; s++)
        if ((mask & (1u << s)) != 0 &&
            cpomp_over(c, code, stage_format, cpom_stage_name(s), per_stage[s], stage_entry + s))
            within = false;
    // Tested even when a stage was over its own limit, so both lines can appear for one list. The
    // reverse also happens: each stage within its limit, but the sum above the total.
    if (cpomp_over(c, code, total_format, nullptr, total, total_entry))
        within = false;
    return within;
}

} // namespace

// Tests the highest location of each symbol. A symbol with a location of its own is judged by that
// number; the others are looked up in entries, the location table that belongs to the same list.
// It has no checker, so the caller must turn a nonzero result into its own failure.
uint32_t cpom_link_check_uniform_locations(const cpom_linked_program * /*linked*/, const cpom_resource_list *list,
                                           const cpom_location_entry *entries, const uint32_t *limits, cpom_log *log)
{
    uint32_t limit = limits[CPOM_LIMIT_UNIFORM_LOCATIONS];
    uint32_t result = 0;
    bool too_many = false;
    for (uint32_t i = 0; i < list->count; i++) {
        const cpom_symbol *s = list->symbols[i];
        // Symbols whose name starts with gl_vexa skip this branch even when they carry a location,
        // and are judged through the table below.
        if (s->location != -1 && !cpom_name_has_prefix(s->name, "gl_vexa")) {
            // Locations count from 0, so the last one taken is compared with >=. With a limit of
            // 1024, location 1016 and 8 locations end at 1023 and pass, while location 1020 ends
            // at 1027 and is logged. The 64-bit sum keeps a large location from wrapping.
            int64_t last = int64_t(s->location) + s->location_count - 1;
            if (last >= limit) {
                cpom_log_append_format(log, "L0005", "Explicit location %d for uniform '%s' exceeds limit.",
                                       static_cast<int32_t>(last), s->name != nullptr ? s->name : "");
                result = VEXA_STATUS_EXECUTION_FAILED;
            }
            continue;
        }
        // too_many limits the general message to one line per list, yet the loop has to go on
        // because later symbols with explicit locations each get their own line. The remaining
        // tests guard the index below: a negative table_index has no entries, and a location_count
        // of 0 would read the entry before the symbol's range.
        if (too_many || s->used_mask == 0 || s->table_index < 0 || s->location_count == 0 || entries == nullptr)
            continue;
        // Reads the last entry of the symbol's run: a table_index of 5 with 3 locations reads
        // entry 7.
        int32_t location = entries[s->table_index + s->location_count - 1].location;
        // -1 has to be ruled out before the cast, since it would become 4294967295 and count as
        // above the limit.
        if (location != -1 && static_cast<uint32_t>(location) >= limit) {
            cpom_log_append_message(log, "L0005", "Too many uniform locations.");
            too_many = true;
            result = VEXA_STATUS_EXECUTION_FAILED;
        }
    }
    return result;
}

// Compares what producer stage p writes and consumer stage c reads across one interface. One pass
// over the list sorts component counts into per-vertex, per-patch and varying totals, and the
// limits are tested afterwards. An empty list returns 0 at once, without any of the tests.
uint32_t cpom_link_check_interface_components(const cpom_linked_program *linked, const cpom_interface_record *pair,
                                              uint32_t p, uint32_t c, const uint32_t *limits, cpom_log *log,
                                              uint32_t language)
{
    if (pair->list.count == 0)
        return 0;
    const char *code = language == 1 ? "L0006" : "L0004";
    // A checker of its own, so a failure reaches the caller through the return value and not
    // through a shared flag.
    cpomp_checker k = {limits, log, false};
    uint32_t outputs = 0, inputs = 0, patch_out = 0, patch_in = 0, varyings = 0;
    bool vertex_to_fragment = p == CPOM_SLOT_VERTEX && c == CPOM_SLOT_FRAGMENT;
    for (uint32_t i = 0; i < pair->list.count; i++) {
        const cpom_symbol *s = pair->list.symbols[i];
        uint32_t n = cpom_symbol_component_count(s);
        bool in_p = (s->used_mask & (1u << p)) != 0, in_c = (s->used_mask & (1u << c)) != 0;
        // Leaving the iteration here keeps these symbols out of every total, the varying count
        // further down included.
        if (s->semantics == 60 || s->semantics == 61)
            continue;
        // Per-patch symbols are kept out of the per-vertex totals because those are multiplied by
        // a vertex count below, while a patch value exists once.
        if (s->semantics == 63 || s->semantics == CPOM_SEMANTICS_PER_PATCH) {
            patch_out += in_p ? n : 0;
            patch_in += in_c ? n : 0;
        } else if (!cpom_names_equal(s->name, "gl_InvocationID") && !cpom_names_equal(s->name, "gl_PerVertex")) {
            inputs += in_c ? n : 0;
            outputs += in_p ? n : 0;
        }
        // A symbol used on both sides enters the varying count once: with 4 components it adds 4
        // to outputs, 4 to inputs and 4, not 8, to varyings.
        bool used = (s->used_mask & ((1u << CPOM_SLOT_VERTEX) | (1u << CPOM_SLOT_FRAGMENT))) != 0;
        if (vertex_to_fragment && used && !cpom_names_equal(s->name, "gl_Position") &&
            !cpom_names_equal(s->name, "gl_PerVertex"))
            varyings += n;
    }
    const cpom_linked_values &v = linked->values;
    // outputs holds the components of one vertex, so the total scales with the declared maximum:
    // 12 components and 64 vertices give 768.
    if (p == CPOM_SLOT_GEOMETRY)
        cpomp_over(&k, code,
                   "The number of geometry shader total output components (%u) is greater than the maximum number "
                   "allowed (%u).",
                   nullptr, outputs * v.geometry_max_vertices, CPOM_LIMIT_GEOMETRY_TOTAL_OUTPUTS);
    // Patch outputs count once and per-vertex outputs once for each patch vertex: 8 patch
    // components plus 16 per vertex with 4 vertices give 72.
    if (p == CPOM_SLOT_TESS_CONTROL)
        cpomp_over(&k, code,
                   "The number of tessellation control shader total output components (%u) is greater than the "
                   "maximum number allowed (%u).",
                   nullptr, patch_out + outputs * v.patch_vertices, CPOM_LIMIT_TESS_CONTROL_TOTAL_OUTPUTS);
    // Both per-patch tests share a single table entry, unlike the input and output tests after
    // them, which add the stage slot.
    cpomp_over(&k, code,
               "The number of %s shader per-patch output components (%u) is greater than the maximum number allowed "
               "(%u).",
               cpom_stage_name(p), patch_out, CPOM_LIMIT_PATCH_COMPONENTS);
    cpomp_over(&k, code,
               "The number of %s shader per-patch input components (%u) is greater than the maximum number allowed "
               "(%u).",
               cpom_stage_name(c), patch_in, CPOM_LIMIT_PATCH_COMPONENTS);
    cpomp_over(&k, code,
               "The number of %s shader output components (%u) is greater than the maximum number allowed (%u).",
               cpom_stage_name(p), outputs, CPOM_LIMIT_OUTPUT_COMPONENTS + p);
    cpomp_over(&k, code,
               "The number of %s shader input components (%u) is greater than the maximum number allowed (%u).",
               cpom_stage_name(c), inputs, CPOM_LIMIT_INPUT_COMPONENTS + c);
    // Written out because the message names two stages, which cpomp_over cannot pass on. For pairs
    // other than vertex to fragment varyings stays 0 and the test cannot trigger.
    uint32_t limit = limits[CPOM_LIMIT_VARYING_COMPONENTS];
    if (varyings > limit) {
        cpom_log_append_format(log, code,
                               "The number of %s and %s shader varying components (%u) is greater than the maximum "
                               "number allowed (%u).",
                               cpom_stage_name(p), cpom_stage_name(c), varyings, limit);
        k.failed = true;
    }
    return k.failed ? VEXA_STATUS_EXECUTION_FAILED : 0;
}

// Each group first sums its list per using stage and then compares the sums, and a failure does
// not end the run, so one link can report several exceeded limits. Only the location checks depend
// on an earlier outcome: they are skipped when the counts of their own resource are already too
// high.
uint32_t cpom_link_check_limits(const cpom_linked_program *linked, const uint32_t *limits, cpom_log *log,
                                uint8_t /*pipeline*/, uint32_t language)
{
    cpomp_checker c = {limits, log, false};
    const cpom_linked_resources &r = linked->resources;
    uint8_t mask = linked->stage_mask;
    // Limits are compared just for stages the program has.
    auto stages = [mask](auto each) {
        for (uint32_t s = 0; s < CPOM_SLOT_COUNT; s++)
            if ((mask & (1u << s)) != 0)
                each(s);
    };

    // Default uniforms, then uniform blocks on top of them.
    uint32_t components[CPOM_SLOT_COUNT] = {}, vectors[CPOM_SLOT_COUNT] = {};
    const cpom_resource_list &uniforms = r.lists[CPOM_RESOURCES_UNIFORMS];
    for (uint32_t i = 0; i < uniforms.count; i++)
        cpomp_each_using_stage(uniforms.symbols[i], mask, [&](uint32_t s) {
            components[s] += cpom_symbol_component_count(uniforms.symbols[i]);
            vectors[s] += cpom_symbol_slot_count(uniforms.symbols[i]);
        });
    // Must run before the block loop, which adds block components to the same array. At this point
    // components holds default uniforms alone.
    stages([&](uint32_t s) {
        cpomp_over(&c, "L0005",
                   "The number of %s uniform components (%u) is greater than the maximum number allowed (%u).",
                   cpom_stage_name(s), components[s], CPOM_LIMIT_UNIFORM_COMPONENTS + s);
        cpomp_over(&c, "L0005",
                   "The number of %s uniform vectors (%u) is greater than the maximum number allowed (%u).",
                   cpom_stage_name(s), vectors[s], CPOM_LIMIT_UNIFORM_VECTORS + s);
    });
    uint32_t blocks[CPOM_SLOT_COUNT] = {}, total_blocks = 0;
    const cpom_resource_list &ubos = r.lists[CPOM_RESOURCES_UNIFORM_BLOCKS];
    for (uint32_t i = 0; i < ubos.count; i++) {
        const cpom_symbol *b = ubos.symbols[i];
        // Block totals are also per use: an array counted as 2 blocks and used by two stages adds
        // 4 to total_blocks.
        cpomp_each_using_stage(b, mask, [&](uint32_t s) {
            components[s] += cpom_symbol_component_count(b);
            blocks[s] += cpomp_instances(b);
            total_blocks += cpomp_instances(b);
        });
        // Outside the per-stage walk, so an oversized block is logged once however many stages use
        // it. Unused blocks are not measured.
        if (b->used_mask != 0 && cpomp_data_size(b) > limits[CPOM_LIMIT_UNIFORM_BLOCK_SIZE])
            cpomp_line(&c, "L0005", "Max uniform block size exceeded.");
    }
    // components now holds both parts: 100 from default uniforms and 64 from blocks are tested as
    // 164 against the combined limit.
    stages([&](uint32_t s) {
        cpomp_over(&c, "L0005",
                   "The number of combined %s uniform components (%u) is greater than the maximum number allowed (%u).",
                   cpom_stage_name(s), components[s], CPOM_LIMIT_COMBINED_UNIFORM_COMPONENTS + s);
        cpomp_over(&c, "L0005", "The number of %s uniform blocks (%u) is greater than the maximum number allowed (%u).",
                   cpom_stage_name(s), blocks[s], CPOM_LIMIT_UNIFORM_BLOCKS + s);
    });
    cpomp_over(&c, "", "The number of combined uniform blocks (%u) is greater than the maximum number allowed (%u).",
               nullptr, total_blocks, CPOM_LIMIT_TOTAL_UNIFORM_BLOCKS);
    const cpom_location_tables &t = linked->locations;
    // So far c.failed can only come from uniforms and uniform blocks, so this skips the location
    // check exactly when one of those was over.
    if (!c.failed &&
        cpom_link_check_uniform_locations(linked, &uniforms, t.entries[CPOM_LOCATIONS_UNIFORMS], limits, log) != 0)
        c.failed = true;

    const cpom_resource_list &samplers = r.lists[CPOM_RESOURCES_SAMPLERS];
    // The location check hangs on the sampler counts alone. A uniform failure above does not
    // suppress it, and the image check below works the same way.
    if (cpomp_check_opaque(&c, &samplers, mask, "",
                           "The number of %s samplers (%u) is greater than the maximum number allowed (%u).",
                           CPOM_LIMIT_SAMPLERS,
                           "The number of combined samplers (%u) is greater than the maximum number allowed (%u).",
                           CPOM_LIMIT_TOTAL_SAMPLERS) &&
        cpom_link_check_uniform_locations(linked, &samplers, t.entries[CPOM_LOCATIONS_SAMPLERS], limits, log) != 0)
        c.failed = true;
    const cpom_resource_list &images = r.lists[CPOM_RESOURCES_IMAGES];
    if (cpomp_check_opaque(
            &c, &images, mask, "L0005",
            "The number of %s image uniforms (%u) is greater than the maximum number allowed (%u).", CPOM_LIMIT_IMAGES,
            "The number of combined image uniforms (%u) is greater than the maximum number allowed (%u).",
            CPOM_LIMIT_TOTAL_IMAGES) &&
        cpom_link_check_uniform_locations(linked, &images, t.entries[CPOM_LOCATIONS_IMAGES], limits, log) != 0)
        c.failed = true;

    uint32_t ssbos[CPOM_SLOT_COUNT] = {}, total_ssbos = 0;
    const cpom_resource_list &storage = r.lists[CPOM_RESOURCES_STORAGE_BLOCKS];
    for (uint32_t i = 0; i < storage.count; i++) {
        const cpom_symbol *b = storage.symbols[i];
        cpomp_each_using_stage(b, mask, [&](uint32_t s) {
            ssbos[s] += cpomp_instances(b);
            total_ssbos += cpomp_instances(b);
        });
        if (b->used_mask != 0 && cpomp_data_size(b) > limits[CPOM_LIMIT_STORAGE_BLOCK_SIZE])
            cpomp_line(&c, "", "Max shader storage block size exceeded.");
    }
    stages([&](uint32_t s) {
        cpomp_over(&c, "",
                   "The number of %s shader storage blocks (%u) is greater than the maximum number allowed (%u).",
                   cpom_stage_name(s), ssbos[s], CPOM_LIMIT_STORAGE_BLOCKS + s);
    });
    cpomp_over(&c, "",
               "The number of combined shader storage blocks (%u) is greater than the maximum number allowed (%u).",
               nullptr, total_ssbos, CPOM_LIMIT_TOTAL_STORAGE_BLOCKS);

    // Atomic counters: buffers are the binding points a stage's counters
    // use; a binding beyond the eight points counts as a buffer of its own.
    uint32_t counters[CPOM_SLOT_COUNT] = {}, extra_buffers[CPOM_SLOT_COUNT] = {}, total_counters = 0;
    uint8_t points[CPOM_SLOT_COUNT] = {};
    const cpom_resource_list &atomics = r.lists[CPOM_RESOURCES_ATOMIC_COUNTERS];
    for (uint32_t i = 0; i < atomics.count; i++) {
        const cpom_symbol *a = atomics.symbols[i];
        // A counter without a binding is counted at point 0. Cast unchanged, -1 would land beyond
        // the eight points.
        uint32_t binding = a->binding == -1 ? 0 : static_cast<uint32_t>(a->binding);
        cpomp_each_using_stage(a, mask, [&](uint32_t s) {
            counters[s] += cpomp_instances(a);
            total_counters += cpomp_instances(a);
            // Counters at the same point set the same bit and so share one buffer, while each
            // still adds to the counter totals.
            if (binding < cpomp_counter_binding_points)
                points[s] = static_cast<uint8_t>(points[s] | (1u << binding));
            else
                extra_buffers[s]++;
        });
    }
    uint32_t total_buffers = 0;
    stages([&](uint32_t s) {
        // Counters at bindings 0, 0, 3 and 9 in one stage give two set bits and one extra, so 3
        // buffers.
        uint32_t buffers = static_cast<uint32_t>(__builtin_popcount(points[s])) + extra_buffers[s];
        // A binding point used by two stages is counted for both in the combined total.
        total_buffers += buffers;
        cpomp_over(&c, "", "The number of %s atomic counters (%u) is greater than the maximum number allowed (%u).",
                   cpom_stage_name(s), counters[s], CPOM_LIMIT_COUNTERS + s);
        cpomp_over(&c, "",
                   "The number of %s atomic counter buffers (%u) is greater than the maximum number allowed (%u).",
                   cpom_stage_name(s), buffers, CPOM_LIMIT_COUNTER_BUFFERS + s);
    });
    cpomp_over(&c, "", "The number of combined atomic counters (%u) is greater than the maximum number allowed (%u).",
               nullptr, total_counters, CPOM_LIMIT_TOTAL_COUNTERS);
    cpomp_over(&c, "",
               "The number of combined atomic counter buffers (%u) is greater than the maximum number allowed (%u).",
               nullptr, total_buffers, CPOM_LIMIT_TOTAL_COUNTER_BUFFERS);

    // The call runs for every pair regardless of earlier failures, so each interface logs its own
    // lines.
    for (uint32_t i = 0; i < r.pair_count; i++)
        if (cpom_link_check_interface_components(linked, &r.pairs[i], r.pairs[i].producer, r.pairs[i].consumer, limits,
                                                 log, language) != 0)
            c.failed = true;

    // One limit covers storage blocks, images and fragment outputs together. The first two are
    // added once per using stage, by location_count and not by the instance counts used above.
    uint32_t resources = 0;
    for (const cpom_resource_list *list : {&storage, &images})
        for (uint32_t i = 0; i < list->count; i++)
            cpomp_each_using_stage(list->symbols[i], mask,
                                   [&](uint32_t) { resources += list->symbols[i]->location_count; });
    if ((mask & (1u << CPOM_SLOT_FRAGMENT)) != 0) {
        const cpom_resource_list &outputs = r.lists[CPOM_RESOURCES_OUTPUTS];
        for (uint32_t i = 0; i < outputs.count; i++) {
            const cpom_symbol *o = outputs.symbols[i];
            // Depth output takes none of these shared resources, so it is left out by name.
            if ((o->used_mask & (1u << CPOM_SLOT_FRAGMENT)) != 0 && !cpom_names_equal(o->name, "gl_FragDepth"))
                resources += o->location_count;
        }
    }
    if (resources > limits[CPOM_LIMIT_OUTPUT_RESOURCES])
        cpomp_line(&c, "", "Too many combined shader output resources.");

    const cpom_linked_values &v = linked->values;
    bool stop = false;
    if ((mask & (1u << CPOM_SLOT_COMPUTE)) != 0) {
        static const char *const dimensions[3] = {"Work group size for dimension X is too big.",
                                                  "Work group size for dimension Y is too big.",
                                                  "Work group size for dimension Z is too big."};
        // The three limits lie next to each other in the table in x, y, z order, and each
        // dimension that is too big gets its own line.
        for (uint32_t d = 0; d < 3; d++)
            if (v.local_size[d] > limits[CPOM_LIMIT_WORK_GROUP_SIZE + d])
                cpomp_line(&c, "", dimensions[d]);
        // Widening the first factor makes the whole product 64-bit. In 32 bits, 2048 x 2048 x 1024
        // would wrap to 0 and pass the test.
        uint64_t invocations = uint64_t(v.local_size[0]) * v.local_size[1] * v.local_size[2];
        if (invocations > limits[CPOM_LIMIT_WORK_GROUP_INVOCATIONS]) {
            cpomp_line(&c, "", "Max number of total work group invocations exceeded.");
            stop = true;
        }
    }
    // The stage test comes first, so the vertex maximum is compared only when the program has a
    // geometry stage.
    if ((mask & (1u << CPOM_SLOT_GEOMETRY)) != 0 &&
        cpomp_over(
            &c, "",
            "The number of geometry shader output vertices (%u) is greater than the maximum number allowed (%u).",
            nullptr, v.geometry_max_vertices, CPOM_LIMIT_GEOMETRY_VERTICES))
        stop = true;
    return stop || c.failed ? VEXA_STATUS_EXECUTION_FAILED : 0;
}
