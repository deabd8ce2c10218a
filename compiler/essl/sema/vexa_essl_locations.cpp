// The location rules of interface blocks and fragment outputs, after the
// type checker accepted the shader: implicit locations of block members
// and outputs, the per-stage limits, overlaps, the yuv output and pixel
// local storage blocks.

#include <string.h>

#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace {

// These bounds are exclusive: a member's location must be below the value, and the error text
// prints the value minus one. With 31 for fragment inputs, location 30 passes and location 31 is
// rejected with a maximum of 30.
const uint32_t essl_pfragment_input_locations = 31;
const uint32_t essl_pinterface_locations = 32;
const uint32_t essl_pplain_outputs = 4;
const uint32_t essl_pincreased_outputs = 8;
// Shared by essl_pslots_agree and essl_claim_output_location, which find the same conflict in
// different ways. Both pass it as the argument of a "%s" format, not as the format itself.
const char *const essl_pmultiple_outputs =
    "Multiple output variables defined. Location must be specified for all outputs.\n";

const char *essl_psymbol_name(essl_typecheck_context *context, const essl_symbol *symbol)
{
    return essl_message_name(context, symbol->name, symbol->name_length);
}

bool essl_pis_local_storage(const essl_symbol *symbol)
{
    const uint32_t storage = symbol->qualifiers.storage;
    return storage == ESSL_STORAGE_PIXEL_LOCAL || storage == ESSL_STORAGE_PIXEL_LOCAL_OUT;
}

bool essl_pis_output(const essl_symbol *symbol)
{
    const uint32_t storage = symbol->qualifiers.storage;
    return storage == ESSL_STORAGE_OUT || storage == ESSL_STORAGE_INOUT;
}

// Strips any depth of array, sized or not, before looking at the kind, so an array of blocks is
// treated like the block itself. Null means the symbol is no block, which callers use as the test.
const essl_type *essl_pblock_type(const essl_symbol *symbol)
{
    const essl_type *type = symbol->type;
    while (type != nullptr && (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY))
        type = type->element;
    return type != nullptr && type->kind == ESSL_TYPE_INTERFACE_BLOCK ? type : nullptr;
}

// Written through the block, through a member record, or (for a block
// without instance name) through the globals its members are.
bool essl_pwritten(const essl_typecheck_context *context, const essl_symbol *symbol)
{
    if (symbol->written)
        return true;
    const essl_type *block = essl_pblock_type(symbol);
    if (block == nullptr)
        return false;
    // Maps a member name to the block symbol it belongs to. Without this dictionary no member can
    // be traced to a global, and only the written flags of the symbol and its member records
    // count.
    const cmpbep_dict *names = context->layout->block_member_names;
    for (const essl_var_decl *m = block->members; m != nullptr; m = m->next) {
        if (m->written)
            return true;
        // The name must lead back to this very block. Otherwise a global that merely shares a
        // member's name would make the block count as written.
        if (names == nullptr || cmpbep_dict_lookup(names, m->name.ptr, m->name.len) != symbol)
            continue;
        const essl_symbol *global = essl_scope_lookup_local(context->global_scope, m->name.ptr, m->name.len);
        if (global != nullptr && global->written)
            return true;
    }
    return false;
}

void essl_plocal_storage_clash(essl_typecheck_context *context, const essl_node *declaration, const char *name,
                               const essl_symbol *block)
{
    _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, declaration->source_offset,
                       "It is an error to write to the regular output variable '%s' and the local storage block "
                       "'%s'\n",
                       name, essl_psymbol_name(context, block));
}

// Also the number of entries of output_slots that may be indexed: essl_claim_output_location tests
// a location against it before touching the array, and essl_pslots_agree stops its loop there.
uint32_t essl_poutput_count(const essl_typecheck_context *context)
{
    return essl_extension_is_enabled(context->extensions, ESSL_EXT_QOR_INCREASED_RT) ? essl_pincreased_outputs
                                                                                     : essl_pplain_outputs;
}

// Marks the locations a member covers; only 0 to 31 are represented, one
// bit at a time so that no shift reaches 32. The highest location already
// covered, or -1.
int64_t essl_pcover(uint32_t *mask, uint64_t location, uint64_t count)
{
    int64_t overlap = -1;
    // The distance l - location is compared with count, rather than l with location + count,
    // because that sum could wrap for huge values. Location 30 with count 4 marks bits 30 and 31
    // and drops the rest; a location of 32 or more marks nothing and returns -1.
    for (uint64_t l = location; l < essl_pinterface_locations && l - location < count; l++) {
        const uint32_t bit = 1u << l;
        if ((*mask & bit) != 0)
            overlap = static_cast<int64_t>(l);
        *mask |= bit;
    }
    return overlap;
}

// Looks at the location the member starts at, so it must already be filled in; both loops of
// essl_check_block_member_locations see to that first. False ends the check of the whole block.
bool essl_pmember_limit(essl_typecheck_context *context, const essl_var_decl *member, uint32_t locations)
{
    if (member->qualifiers.location < locations)
        return true;
    _essl_error_report(context->log, ESSL_ERROR_CODE_S0059, member->source_offset,
                       "Invalid layout qualifier ('location = %d', maximum allowed value is %d)'\n",
                       static_cast<int>(member->qualifiers.location), static_cast<int>(locations - 1));
    return false;
}

// Reported, and the visit goes on.
void essl_pmember_cover(essl_typecheck_context *context, const essl_var_decl *member, uint32_t *mask)
{
    // The mask is updated even when an overlap is found, so later members are compared with
    // everything before them. An overlap reaches the caller only through the error log, not
    // through a return value.
    const int64_t overlap = essl_pcover(mask, member->qualifiers.location, essl_type_get_slot_count(member->type));
    if (overlap >= 0)
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0059, member->source_offset,
                           "Invalid layout qualifier ('location = %u' specified earlier in the block).'\n",
                           static_cast<unsigned>(overlap));
}

bool essl_pcheck_blocks(essl_typecheck_context *context, const cmpbep_ptr_array *declarations, uint32_t locations)
{
    for (uint32_t i = 0; i < declarations->count; i++) {
        essl_symbol *symbol = static_cast<essl_node *>(declarations->items[i])->op.symbol;
        // Plain variables in the list are passed over, since only blocks have members to place.
        // The first block that fails ends the loop, and later blocks keep their unset member
        // locations.
        if (symbol != nullptr && essl_pblock_type(symbol) != nullptr &&
            !essl_check_block_member_locations(context, symbol, locations))
            return false;
    }
    return true;
}

// The implicit and explicit slots of the first outputs: more than one
// implicit, or an implicit next to an explicit one, leave some output
// without a location of its own.
bool essl_pslots_agree(essl_typecheck_context *context, const essl_node *declaration)
{
    uint32_t explicit_slots = 0;
    uint32_t implicit_slots = 0;
    const uint32_t count = essl_poutput_count(context);
    for (uint32_t i = 0; i < count; i++) {
        explicit_slots += context->output_slots[i].state == ESSL_OUTPUT_SLOT_EXPLICIT;
        implicit_slots += context->output_slots[i].state == ESSL_OUTPUT_SLOT_IMPLICIT;
    }
    // Two explicit slots pass, and so does a single implicit one. One implicit beside one explicit
    // fails, because the implicit output took location 0 without asking for it.
    if (implicit_slots >= 2 || (implicit_slots == 1 && explicit_slots != 0)) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0060, declaration->source_offset, "%s",
                           essl_pmultiple_outputs);
        return false;
    }
    return true;
}

bool essl_pclaim_output(essl_typecheck_context *context, essl_node *declaration)
{
    essl_symbol *v = declaration->op.symbol;
    // Remembered before anything is claimed, because the end of the function overwrites an unset
    // location with 0 and the distinction would be lost.
    const bool given = v->qualifiers.location != ESSL_QUALIFIER_UNSET;
    const uint32_t kind = given ? ESSL_OUTPUT_SLOT_EXPLICIT : ESSL_OUTPUT_SLOT_IMPLICIT;
    // An output without a location starts at 0, so two such outputs collide on slot 0 and the
    // second claim reports the conflict.
    const uint64_t first = given ? v->qualifiers.location : 0;
    const essl_type *block = essl_pblock_type(v);
    if (block != nullptr) {
        // For a block the members claim slots under their own names, and members without a
        // location claim none. The kind still comes from the block symbol, so a block without a
        // location makes implicit claims.
        for (const essl_var_decl *m = block->members; m != nullptr; m = m->next)
            if (m->qualifiers.location != ESSL_QUALIFIER_UNSET &&
                !essl_claim_output_location(context, declaration, m->name.ptr, m->name.len,
                                            static_cast<uint32_t>(m->qualifiers.location), kind))
                return false;
    } else {
        // An array takes one slot per element. Three elements at location 2 with four outputs
        // claim 2 and 3, then fail at 4.
        const uint64_t count = v->type->kind == ESSL_TYPE_ARRAY ? v->type->size.count : 1;
        // Claims past the limit fail at the first one, so the loop ends
        // there whatever the count.
        for (uint64_t i = 0; i < count; i++) {
            const uint64_t location = first + i;
            // Clamped rather than truncated: a location of 4294967296 would otherwise become 0 and
            // claim a valid slot, while UINT32_MAX is refused by the limit.
            const uint32_t at = location > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(location);
            if (!essl_claim_output_location(context, declaration, v->name, v->name_length, at, kind))
                return false;
        }
    }
    // Skipped for a lone output, since an implicit array of three elements legitimately fills
    // three implicit slots and essl_pslots_agree would refuse it. The check runs after each
    // claimed output, so the error names the declaration that brought the conflict in.
    if (context->outputs.count > 1 && !essl_pslots_agree(context, declaration))
        return false;
    if (!given)
        v->qualifiers.location = 0;
    return true;
}

// Two passes over the same list. The first puts a written local storage block into slot 0 and
// handles yuv; the second claims locations and relies on slot 0 being settled, because
// essl_claim_output_location reads it to find clashes.
bool essl_pfragment_outputs(essl_typecheck_context *context)
{
    const cmpbep_ptr_array &outputs = context->outputs;
    for (uint32_t i = 0; i < outputs.count; i++) {
        essl_node *declaration = static_cast<essl_node *>(outputs.items[i]);
        essl_symbol *v = declaration->op.symbol;
        if (essl_pis_local_storage(v)) {
            // Slot 0 serves as the marker for the block. An unwritten block leaves it free, and
            // regular outputs are then placed as if the block were not there.
            if (essl_pwritten(context, v))
                context->output_slots[0] = {ESSL_OUTPUT_SLOT_EXPLICIT, v};
            // Ends only this first pass; the claims below still run for the regular outputs.
            break;
        }
        if (!essl_pis_output(v) || !v->qualifiers.yuv)
            continue;
        // The count covers every entry in the list, and an array with more than one element counts
        // as several outputs on its own. An array of one element is accepted.
        if (outputs.count >= 2 || (v->type->kind == ESSL_TYPE_ARRAY && v->type->size.count > 1)) {
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0060, declaration->source_offset,
                               "Illegal to declare multiple fragment outputs when using the 'yuv' layout "
                               "qualifier.\n");
            return false;
        }
        context->layout->yuv_output = 1;
    }
    for (uint32_t i = 0; i < outputs.count; i++) {
        essl_node *declaration = static_cast<essl_node *>(outputs.items[i]);
        if (essl_pis_output(declaration->op.symbol) && !essl_pclaim_output(context, declaration))
            return false;
    }
    return true;
}

} // namespace

// Gives a printable, terminated copy of a name that comes with a length. The result is never null,
// so it can go straight into a "%s"; when the copy fails, the log records the lack of memory and a
// placeholder is returned.
const char *essl_message_name(essl_typecheck_context *context, const char *name, int32_t length)
{
    const char *text = cmpbep_string_to_cstr(context->pool, name, length);
    if (text != nullptr)
        return text;
    _essl_error_set_out_of_memory(context->log);
    return "<unknown>";
}

// Returns 1 to go on and 0 after a failure that stopped the check. Overlapping block members are
// reported without stopping it, so 1 alone does not mean that the log is empty. Compute shaders
// are not checked, and other stages than fragment have just their output blocks checked.
int essl_check_interface_locations(essl_typecheck_context *context)
{
    const uint32_t shader = context->target->kind;
    if (shader == LIR_SHADER_COMPUTE)
        return 1;
    if (shader != LIR_SHADER_FRAGMENT)
        return essl_pcheck_blocks(context, &context->outputs, essl_pinterface_locations);
    // The order matters on failure: when an input block is refused, no output slot is claimed and
    // yuv_output stays as it was.
    return essl_pcheck_blocks(context, &context->inputs, essl_pfragment_input_locations) &&
           essl_pfragment_outputs(context);
}

// Works in one of three ways: the block has a location and members continue from it; neither the
// block nor its first member has one, and then no member may; or the first member has one, and
// then every member must. Only the first way writes locations into the members.
int essl_check_block_member_locations(essl_typecheck_context *context, essl_symbol *block, uint32_t locations)
{
    const essl_type *type = essl_pblock_type(block);
    essl_var_decl *first = type != nullptr ? type->members : nullptr;
    if (first == nullptr)
        return 1;
    uint32_t mask = 0;
    const uint64_t base = block->qualifiers.location;
    if (base != ESSL_QUALIFIER_UNSET) {
        uint64_t running = base;
        // A member's own location moves the running one. With a block at 4, a first member of four
        // slots gets 4 and the next gets 8; if a one-slot member after that says 20, its successor
        // gets 21.
        for (essl_var_decl *m = first; m != nullptr; m = m->next) {
            if (m->qualifiers.location == ESSL_QUALIFIER_UNSET)
                m->qualifiers.location = running;
            if (!essl_pmember_limit(context, m, locations))
                return 0;
            essl_pmember_cover(context, m, &mask);
            const uint64_t count = essl_type_get_slot_count(m->type);
            // A sum smaller than count has wrapped. It is pinned to the maximum so that the next
            // unplaced member fails the limit instead of landing on a low location.
            running = m->qualifiers.location + count < count ? UINT64_MAX : m->qualifiers.location + count;
        }
        return 1;
    }
    if (first->qualifiers.location == ESSL_QUALIFIER_UNSET) {
        for (const essl_var_decl *m = first->next; m != nullptr; m = m->next) {
            if (m->qualifiers.location == ESSL_QUALIFIER_UNSET)
                continue;
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0060, m->source_offset,
                               "Location must not be specified for any of the member because the first member does "
                               "not have a location specified.\n");
            return 0;
        }
        // No location anywhere is valid, and the members stay unset.
        return 1;
    }
    for (const essl_var_decl *m = first; m != nullptr; m = m->next) {
        if (m->qualifiers.location == ESSL_QUALIFIER_UNSET) {
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0060, m->source_offset,
                               "Location must be specified for all members because the first member has a location "
                               "specified.\n");
            return 0;
        }
        if (!essl_pmember_limit(context, m, locations))
            return 0;
        essl_pmember_cover(context, m, &mask);
    }
    return 1;
}

// Takes one slot for one name and returns 0 once an error is reported. The checks run from the
// limit, which guards the array index, through an occupied slot, to a local storage block held in
// slot 0.
int essl_claim_output_location(essl_typecheck_context *context, essl_node *declaration, const char *name,
                               int32_t length, uint32_t location, uint32_t claim)
{
    const essl_symbol *v = declaration->op.symbol;
    const char *text = essl_message_name(context, name, length);
    const uint32_t count = essl_poutput_count(context);
    if (location >= count) {
        // A location above INT32_MAX is printed as INT32_MAX, since "%d" would show it as a
        // negative number.
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0059, declaration->source_offset,
                           "Invalid layout qualifier ('location = %d', maximum allowed value is %d) for variable "
                           "'%s'\n",
                           static_cast<int>(location > INT32_MAX ? INT32_MAX : location), static_cast<int>(count - 1),
                           text);
        return 0;
    }
    essl_output_slot &slot = context->output_slots[location];
    if (slot.state != ESSL_OUTPUT_SLOT_FREE) {
        if (essl_pis_local_storage(slot.variable) && essl_pwritten(context, v)) {
            essl_plocal_storage_clash(context, declaration, text, slot.variable);
        } else if (slot.state != ESSL_OUTPUT_SLOT_IMPLICIT && claim != ESSL_OUTPUT_SLOT_IMPLICIT) {
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0059, declaration->source_offset,
                               "Invalid layout qualifier ('location = %d') for variable '%s'. Same location value "
                               "was used earlier\n",
                               static_cast<int>(location), text);
        } else {
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0060, declaration->source_offset, "%s",
                               essl_pmultiple_outputs);
        }
        return 0;
    }
    const essl_output_slot &zero = context->output_slots[0];
    // Reached only when the wanted slot is free, which means another location than 0 here. A
    // written local storage block excludes every written output wherever it is placed; an
    // unwritten one is accepted without taking its slot.
    if (zero.state != ESSL_OUTPUT_SLOT_FREE && essl_pis_local_storage(zero.variable)) {
        if (!essl_pwritten(context, v))
            return 1;
        essl_plocal_storage_clash(context, declaration, text, zero.variable);
        return 0;
    }
    // A name beginning with '<' passes the checks but leaves the slot free, so another output may
    // still take it and essl_pslots_agree does not count it. The length is tested first so that an
    // empty name is never read.
    if (length == 0 || name[0] != '<')
        slot = {static_cast<uint8_t>(claim), const_cast<essl_symbol *>(v)};
    return 1;
}
