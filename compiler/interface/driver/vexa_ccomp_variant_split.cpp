// Splitting functions by variant flag: the target sets that hold a flag
// move to a clone of the function, and the variant pass keeps or drops the
// clones of a whole module at once.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_variant.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir.h"

namespace {

const char cmpbepp_current_key[] = "current_variant_flags";
// Text of the form "$0x20$0x120", one item for each set the function is to be built for.
// cmpbep_variant_write_targets writes it and cmpbepp_parse_targets reads it back.
const char cmpbepp_targets_key[] = "target_variants_flags";

// Room for 64 sets of "$0x" and eight digits.
constexpr size_t cmpbepp_targets_room = 1024;

// The sets of a target string, at most 64; the rest is not read.
uint32_t cmpbepp_parse_targets(const char *text, uint64_t *sets)
{
    uint32_t n = 0;
    const char *p = text;
    while (*p == '$' && n < CMPBEP_VARIANT_MAX_SETS) {
        char *end = nullptr;
        // Base 0 accepts the 0x prefix, and the parse stops at the next '$', where the loop
        // resumes. A '$' without a number yields a set of 0 and still moves on, so the loop ends.
        sets[n++] = strtoull(p + 1, &end, 0);
        p = end;
    }
    return n;
}

uint64_t cmpbepp_current(const lir_function *function)
{
    return lir_metadata_get_int(function->metadata, cmpbepp_current_key);
}

// *tail is the link to fill next. It moves on to the new entry's own link, so repeated calls
// append in order without walking the list.
bool cmpbepp_append(lir_context *context, lir_function_entry ***tail, lir_function *function)
{
    auto *entry = static_cast<lir_function_entry *>(cmpbep_pool_alloc(context->pool, sizeof(lir_function_entry)));
    if (entry == nullptr)
        return false;
    entry->function = function;
    **tail = entry;
    *tail = &entry->next;
    return true;
}

cmpbep_variant_split_entry *cmpbepp_entry(const cmpbep_variant_splitter *splitter, uint32_t i)
{
    return static_cast<cmpbep_variant_split_entry *>(splitter->split.items[i]);
}

// The function is one of the splitter's: split, cloned or kept.
bool cmpbepp_owned(const cmpbep_variant_splitter *splitter, const lir_function *function)
{
    for (uint32_t i = 0; i < splitter->split.count; i++) {
        const cmpbep_variant_split_entry *e = cmpbepp_entry(splitter, i);
        if (e->function == function || e->clone == function)
            return true;
    }
    for (uint32_t i = 0; i < splitter->kept.count; i++)
        if (splitter->kept.items[i] == function)
            return true;
    return false;
}

bool cmpbepp_add_flag(lir_function *function, uint32_t flag)
{
    return lir_metadata_set_int(function->metadata, cmpbepp_current_key, cmpbepp_current(function) | flag);
}

} // namespace

bool cmpbep_variant_write_targets(lir_function *function, uint32_t count, const uint32_t *sets)
{
    // With no sets the function keeps whatever target string it already has.
    if (count == 0)
        return true;
    if (count > CMPBEP_VARIANT_MAX_SETS)
        return false;
    char text[cmpbepp_targets_room];
    size_t at = 0;
    // A set takes at most 11 characters, so 64 of them need 704 and the NUL. The text is therefore
    // never cut, and the remaining size cannot wrap.
    for (uint32_t i = 0; i < count; i++)
        at += size_t(snprintf(text + at, sizeof text - at, "$0x%x", sets[i]));
    return lir_metadata_set_string(function->metadata, cmpbepp_targets_key, text);
}

bool cmpbep_variant_needs_split(const lir_function *function, uint32_t flag)
{
    // A function that already implements the flag is never split for it again, which is why the
    // flag is added to marked functions at the end of a pass.
    if ((cmpbepp_current(function) & flag) != 0)
        return false;
    const char *targets = lir_metadata_get_string(function->metadata, cmpbepp_targets_key);
    if (targets == nullptr)
        return false;
    uint64_t sets[CMPBEP_VARIANT_MAX_SETS];
    const uint32_t n = cmpbepp_parse_targets(targets, sets);
    for (uint32_t i = 0; i < n; i++)
        if ((sets[i] & flag) != 0)
            return true;
    return false;
}

// True with a null *clone is a success: there was nothing to divide, and the function itself
// stands for the flag. False means that an allocation, dominator or metadata step failed.
bool cmpbep_variant_split_function(lir_context *context, lir_function *function, lir_function **clone, uint32_t flag)
{
    *clone = nullptr;
    const uint64_t current = cmpbepp_current(function);
    const char *targets = lir_metadata_get_string(function->metadata, cmpbepp_targets_key);
    if (targets == nullptr || targets[0] != '$')
        return true;
    uint64_t sets[CMPBEP_VARIANT_MAX_SETS];
    const uint32_t n = cmpbepp_parse_targets(targets, sets);
    uint32_t moving[CMPBEP_VARIANT_MAX_SETS];
    uint32_t staying[CMPBEP_VARIANT_MAX_SETS];
    uint32_t moved = 0;
    uint32_t stayed = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint64_t set = sets[i];
        // A set moves only if it holds the flag and all the flags the function already implements.
        // With flag 0x100 and current flags 0x4, 0x104 moves, but 0x100 stays.
        if (set == (set | flag | current))
            moving[moved++] = uint32_t(set);
        else
            staying[stayed++] = uint32_t(set);
    }
    // When each set moves, a clone would leave the original without targets, so the function is
    // used as it is.
    if (stayed == 0)
        return true;
    // "_0x", eight digits and the NUL.
    const size_t room = strlen(function->name) + 12;
    auto *name = static_cast<char *>(cmpbep_pool_alloc(context->pool, room));
    if (name == nullptr)
        return false;
    snprintf(name, room, "%s_0x%x", function->name, flag);
    // The clone walks the source's dominator tree.
    if (!lir_function_compute_dominators(context->pool, function))
        return false;
    // The source's targets are rewritten only once the clone exists. Both then hold separate parts
    // of the old list.
    lir_function *copy = lir_function_clone(context, name, function);
    if (copy == nullptr || !lir_function_compute_dominators(context->pool, copy) ||
        !cmpbep_variant_write_targets(function, stayed, staying) ||
        (moved != 0 && !cmpbep_variant_write_targets(copy, moved, moving)))
        return false;
    *clone = copy;
    return true;
}

// Brackets a variant pass together with cmpbep_variant_split_end. In between, the module lists
// only the functions the pass should work on: the clone where one was made, otherwise the function
// itself.
bool cmpbep_variant_split_begin(cmpbep_variant_splitter *splitter, lir_context *context, uint32_t flag)
{
    splitter->context = context;
    splitter->flag = flag;
    if (!cmpbep_ptr_array_init(&splitter->split, context->pool, 4) ||
        !cmpbep_ptr_array_init(&splitter->kept, context->pool, 4))
        return false;
    lir_module *module = context->module;
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next) {
        lir_function *function = e->function;
        if (!cmpbep_variant_needs_split(function, flag)) {
            if (!cmpbep_ptr_array_push(&splitter->kept, function))
                return false;
            continue;
        }
        auto *entry = static_cast<cmpbep_variant_split_entry *>(
            cmpbep_pool_alloc(context->pool, sizeof(cmpbep_variant_split_entry)));
        if (entry == nullptr || !cmpbep_ptr_array_push(&splitter->split, entry))
            return false;
        entry->function = function;
        // Taken before the split shortens the list, so that cmpbep_variant_split_end can put it
        // back if the clone is dropped.
        entry->saved_targets = lir_metadata_get_string(function->metadata, cmpbepp_targets_key);
    }
    // The list is emptied only after the loop above has walked it. Kept functions stay out of it
    // until the end of the pass.
    module->functions = nullptr;
    lir_function_entry **tail = &module->functions;
    for (uint32_t i = 0; i < splitter->split.count; i++) {
        cmpbep_variant_split_entry *entry = cmpbepp_entry(splitter, i);
        if (!cmpbep_variant_split_function(context, entry->function, &entry->clone, flag))
            return false;
        if (!cmpbepp_append(context, &tail, entry->clone != nullptr ? entry->clone : entry->function))
            return false;
    }
    return true;
}

// Records that the pass made the variant in this function; unmarked clones are dropped at the end.
// The argument must be the function as listed in the module during the pass, and null comes back
// for one that was not split.
cmpbep_variant_split_entry *cmpbep_variant_mark_clone(cmpbep_variant_splitter *splitter, const lir_function *function)
{
    for (uint32_t i = 0; i < splitter->split.count; i++) {
        cmpbep_variant_split_entry *entry = cmpbepp_entry(splitter, i);
        const lir_function *listed = entry->clone != nullptr ? entry->clone : entry->function;
        if (listed == function) {
            entry->marked = 1;
            return entry;
        }
    }
    return nullptr;
}

void cmpbep_variant_mark_all(cmpbep_variant_splitter *splitter)
{
    for (uint32_t i = 0; i < splitter->split.count; i++)
        cmpbepp_entry(splitter, i)->marked = 1;
}

bool cmpbep_variant_split_end(cmpbep_variant_splitter *splitter)
{
    lir_context *context = splitter->context;
    lir_module *module = context->module;
    // What the pass added itself stays in front.
    lir_function_entry **tail = &module->functions;
    while (*tail != nullptr) {
        // Unlinks the splitter's own functions, which are appended again below; what remains was
        // added by the pass. The link is not advanced after a removal, since it already points at
        // the next entry.
        if (cmpbepp_owned(splitter, (*tail)->function))
            *tail = (*tail)->next;
        else
            tail = &(*tail)->next;
    }
    for (uint32_t i = 0; i < splitter->split.count; i++) {
        cmpbep_variant_split_entry *entry = cmpbepp_entry(splitter, i);
        // The original returns to the module in every case, ahead of its clone.
        if (!cmpbepp_append(context, &tail, entry->function))
            return false;
        // Without a clone the function was worked on directly, so it takes the flag itself when
        // marked.
        if (entry->clone == nullptr) {
            if (entry->marked && !cmpbepp_add_flag(entry->function, splitter->flag))
                return false;
        } else if (entry->marked) {
            if (!cmpbepp_add_flag(entry->clone, splitter->flag) || !cmpbepp_append(context, &tail, entry->clone))
                return false;
        } else {
            // An unmarked clone is given up, and its sets go back to the original. With flag 0x100
            // and targets "$0x20$0x120", the original was cut to "$0x20" and now covers both
            // again.
            lir_function_destroy_nodes(entry->clone);
            if (entry->saved_targets != nullptr &&
                !lir_metadata_set_string(entry->function->metadata, cmpbepp_targets_key, entry->saved_targets))
                return false;
        }
    }
    // The kept functions come last, so the module's order after a pass is additions, split
    // functions with their clones, then kept ones.
    for (uint32_t i = 0; i < splitter->kept.count; i++)
        if (!cmpbepp_append(context, &tail, static_cast<lir_function *>(splitter->kept.items[i])))
            return false;
    return true;
}
