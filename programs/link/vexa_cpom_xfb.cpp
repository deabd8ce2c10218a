// Transform-feedback varyings of a link.

#include "programs/link/vexa_cpom_xfb.h"

#include <string.h>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "cutils/vexa_status.h"
#include "memory/vexa_cmem.h"
#include "programs/link/vexa_cpom_interface.h"
#include "programs/link/vexa_cpom_log.h"
#include "programs/link/vexa_cpom_name_path.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/vexa_cpom.h"

namespace {

// Fills the table's four parallel arrays, indexed by varying, and copies the names so that the
// table does not depend on the request's strings. It frees nothing on failure. The caller must run
// cpom_xfb_table_term, which walks all count name slots, so slots not reached before a failure
// must already hold null.
uint32_t cpomp_xfb_alloc(cctx_device_context *ctx, cpom_xfb_table *t, const cpom_xfb_request *request)
{
    uint32_t n = t->count;
    t->names = static_cast<char **>(cpom_host_alloc(ctx, sizeof(char *) * n));
    t->first_locations = static_cast<int32_t *>(cpom_host_alloc(ctx, sizeof(int32_t) * n));
    t->last_locations = static_cast<int32_t *>(cpom_host_alloc(ctx, sizeof(int32_t) * n));
    t->symbols = static_cast<cpom_symbol **>(cpom_host_alloc(ctx, sizeof(cpom_symbol *) * n));
    if (t->names == nullptr || t->first_locations == nullptr || t->last_locations == nullptr || t->symbols == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    for (uint32_t i = 0; i < n; i++) {
        // A null name in the request is stored as an empty string, so later code can pass each
        // stored name to strcmp and to the log without a test.
        const char *name = request->names[i] != nullptr ? request->names[i] : "";
        size_t length = cutils_cstr_strnlen(name, CPOM_NAME_COMPARE_LIMIT);
        t->names[i] = static_cast<char *>(cpom_host_alloc(ctx, length + 1));
        if (t->names[i] == nullptr)
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
        // Copies only the characters, not a terminator: the string's end rests on the extra byte
        // of the allocation already being zero.
        memcpy(t->names[i], name, length);
    }
    return 0;
}

// gl_Position and gl_PointSize are captured through the copies the compiler
// emits for them.
void cpomp_xfb_resolve(cpom_xfb_table *t, const cpom_symbol_list *outputs, uint32_t i)
{
    const char *name = t->names[i];
    uint32_t semantics = 0;
    if (strcmp(name, "gl_Position") == 0) {
        name = "gl_vexa_XFB_Position";
        semantics = CPOM_SEMANTICS_XFB_POSITION;
    } else if (strcmp(name, "gl_PointSize") == 0) {
        name = "gl_vexa_XFB_PointSize";
        semantics = CPOM_SEMANTICS_XFB_POINT_SIZE;
    }
    // -1 means no location. It stays in place both when the name does not resolve, where the
    // symbol slot is left untouched as well, and when the symbol resolves but has no location in
    // this stage.
    t->first_locations[i] = -1;
    t->last_locations[i] = -1;
    cpom_name_path path;
    if (!cpom_name_path_resolve(outputs, name, &path))
        return;
    // Set on the outermost symbol of the path, and before the location is looked at, so the mark
    // is made even if the output has no location yet.
    if (semantics != 0)
        path.top->semantics = semantics;
    cpom_symbol *element = path.element;
    t->symbols[i] = element;
    int32_t base = t->stage < CPOM_SLOT_COUNT ? path.top->stage_values[t->stage] : -1;
    if (base == -1)
        return;
    // The path's offset counts locations from the start of the top symbol: with a base of 4 and an
    // offset of 2 the entry starts at 6. A matrix or array there with a location_count of 3 ends
    // at 8, while other kinds have the same first and last location.
    int32_t first = base + static_cast<int32_t>(path.offset);
    t->first_locations[i] = first;
    bool spans = element->kind == CPOM_KIND_MATRIX || element->kind == CPOM_KIND_ARRAY;
    t->last_locations[i] = spans ? first + static_cast<int32_t>(element->location_count) - 1 : first;
}

// Captured values are written as 32-bit data of full precision.
void cpomp_xfb_promote(cpom_symbol *s)
{
    // Walks from the outer array down to the innermost element, since each level has its own
    // record with its own size. The change is made in the link's symbols themselves, and repeating
    // it changes nothing, so two entries that share a record do no harm.
    for (;;) {
        s->precision = 1;
        // Rounds up to a multiple of four: 2 becomes 4, 6 becomes 8, and 4 stays 4.
        s->size_value = (s->size_value + 3) & ~3u;
        if (s->kind == CPOM_KIND_FLOAT || s->kind == CPOM_KIND_INT || s->kind == CPOM_KIND_UINT)
            s->a.scalar_size = 2;
        else if (s->kind == CPOM_KIND_MATRIX)
            s->e = 2;
        if (s->kind != CPOM_KIND_ARRAY)
            return;
        s = s->a.element;
    }
}

// Whether `element` is `array` or lies within it: a location alone does not
// tell, since outputs whose storage is not yet set apart share locations.
bool cpomp_xfb_within(const cpom_symbol *array, const cpom_symbol *element)
{
    for (const cpom_symbol *s = array; s != nullptr; s = s->kind == CPOM_KIND_ARRAY ? s->a.element : nullptr)
        if (s == element)
            return true;
    return false;
}

// Logs every fault it finds instead of stopping at the first, so one link attempt reports them
// all. A return of 0 also guarantees that each entry has a symbol, which cpomp_xfb_check_limits
// depends on.
uint32_t cpomp_xfb_check_entries(const cpom_xfb_table *t, cpom_log *log)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < t->count; i++) {
        const cpom_symbol *s = t->symbols[i];
        // The null test must come first, as it covers names that did not resolve; the mask test
        // then rejects symbols that resolved but are not declared in the capturing stage.
        if (s == nullptr || (s->declared_mask & (1u << t->stage)) == 0) {
            cpom_log_append_format(log, "",
                                   "Variable specified in the transform feedback varyings array is not declared as an "
                                   "output in the %s shader.",
                                   cpom_stage_name(t->stage));
            result = VEXA_STATUS_EXECUTION_FAILED;
            continue;
        }
        if (s->kind == CPOM_KIND_STRUCT) {
            cpom_log_append_format(log, "",
                                   "Variable %s specified in the transform feedback varying array is of type "
                                   "struct.\nStruct members must be specified individually.",
                                   t->names[i]);
            result = VEXA_STATUS_EXECUTION_FAILED;
        } else if (s->kind == CPOM_KIND_ARRAY && cpom_symbol_strip_arrays(s)->kind == CPOM_KIND_STRUCT) {
            cpom_log_append_format(log, "",
                                   "Variable %s specified in the transform feedback varying array is of type array "
                                   "of struct.\nStruct members of array elements must be specified individually.",
                                   t->names[i]);
            result = VEXA_STATUS_EXECUTION_FAILED;
        }
        int32_t first = t->first_locations[i], last = t->last_locations[i];
        // Entries without a location can't be compared by position, so they skip both the
        // duplicate and the containment test.
        if (first == -1)
            continue;
        // The same record at the same location is the same variable (an
        // element record stands for every element, told apart by location).
        for (uint32_t j = i + 1; j < t->count; j++)
            if (t->first_locations[j] == first && t->symbols[j] == s) {
                cpom_log_append_format(log, "",
                                       "More than one entry in the transform feedback varying array refers to the "
                                       "same output variable %s.",
                                       t->names[i]);
                result = VEXA_STATUS_EXECUTION_FAILED;
            }
        if (s->kind != CPOM_KIND_ARRAY)
            continue;
        // Starts at 0, not i + 1, because an element may be listed before the array that holds it.
        // For an array at locations 4 to 6, its element [1] at 5 lies in the range and its record
        // is found by the walk through the array, so it is reported.
        for (uint32_t j = 0; j < t->count; j++) {
            int32_t other = t->first_locations[j];
            if (j == i || other == -1 || other < first || other > last || !cpomp_xfb_within(s, t->symbols[j]))
                continue;
            cpom_log_append_format(log, "",
                                   "An entry of the transform feedback varying array is an element of an array which "
                                   "is already captured: %s iscontained in %s.",
                                   t->names[j], t->names[i]);
            result = VEXA_STATUS_EXECUTION_FAILED;
        }
    }
    return result;
}

// Buffer mode 0 holds the sum of all entries' components to one limit. Any other mode limits the
// number of entries and each entry's components separately, and logs every excess.
uint32_t cpomp_xfb_check_limits(const cpom_xfb_table *t, const uint32_t *limits, cpom_log *log)
{
    if (t->buffer_mode == 0) {
        uint32_t total = 0;
        for (uint32_t i = 0; i < t->count; i++)
            total += cpom_symbol_component_count(t->symbols[i]);
        uint32_t limit = limits[CPOM_LIMIT_XFB_INTERLEAVED_COMPONENTS];
        if (total <= limit)
            return 0;
        cpom_log_append_format(log, "",
                               "The total number of components to capture is %u and is greater than theconstant "
                               "GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS = %u.",
                               total, limit);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    uint32_t result = 0;
    uint32_t attribs = limits[CPOM_LIMIT_XFB_SEPARATE_ATTRIBS];
    if (t->count > attribs) {
        cpom_log_append_format(log, "",
                               "The number of variables specified in varyings is %u and is greater than the constant "
                               "GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS = %u.",
                               t->count, attribs);
        result = VEXA_STATUS_EXECUTION_FAILED;
    }
    uint32_t components = limits[CPOM_LIMIT_XFB_SEPARATE_COMPONENTS];
    for (uint32_t i = 0; i < t->count; i++) {
        uint32_t n = cpom_symbol_component_count(t->symbols[i]);
        if (n <= components)
            continue;
        cpom_log_append_format(log, "",
                               "The number of components to capture in any output in varyings is %u and is greater "
                               "than the constant GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS = %u.",
                               n, components);
        result = VEXA_STATUS_EXECUTION_FAILED;
    }
    return result;
}

} // namespace

// Frees the name copies and the arrays, but not the symbols, which belong to the output list.
// Pointers and count are cleared, so a second call finds nothing left to free.
void cpom_xfb_table_term(cpom_xfb_table *table)
{
    if (table->names != nullptr)
        for (uint32_t i = 0; i < table->count; i++)
            cmem_heap_free(table->names[i]);
    cmem_heap_free(table->names);
    cmem_heap_free(table->first_locations);
    cmem_heap_free(table->last_locations);
    cmem_heap_free(table->symbols);
    table->names = nullptr;
    table->first_locations = nullptr;
    table->last_locations = nullptr;
    table->symbols = nullptr;
    table->count = 0;
}

// Allocates, resolves, promotes, then checks. The table is cleared first, so it can be passed to
// cpom_xfb_table_term after any outcome. A failure returns it empty, but semantics and promotions
// already written to the output symbols remain.
uint32_t cpom_link_transform_feedback(cctx_device_context *ctx, cpom_xfb_table *table, const cpom_symbol_list *outputs,
                                      uint32_t slot, const cpom_xfb_request *request, const uint32_t *limits,
                                      cpom_log *log)
{
    memset(table, 0, sizeof *table);
    if (request == nullptr)
        return 0;
    table->count = request->count;
    table->buffer_mode = request->buffer_mode;
    table->stage = slot;
    if (table->count == 0)
        return 0;
    if (cpomp_xfb_alloc(ctx, table, request) != 0) {
        cpom_xfb_table_term(table);
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    }
    bool all = true;
    for (uint32_t i = 0; i < table->count; i++) {
        cpomp_xfb_resolve(table, outputs, i);
        all = all && table->symbols[i] != nullptr;
    }
    // Promotion follows the symbol pointers without a null test, so it runs only if every name
    // resolved.
    if (all)
        for (uint32_t i = 0; i < table->count; i++)
            cpomp_xfb_promote(table->symbols[i]);
    // Without limits no check runs at all, and the call succeeds even with unresolved names; the
    // table may then hold null symbols and locations of -1.
    if (limits == nullptr)
        return 0;
    // The order matters: the limit check reads every symbol, and short-circuiting keeps it from
    // running unless the entry check passed.
    if (cpomp_xfb_check_entries(table, log) != 0 || cpomp_xfb_check_limits(table, limits, log) != 0) {
        cpom_xfb_table_term(table);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    return 0;
}
