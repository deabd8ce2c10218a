// Interface validation of a link: every declaration of a variable against
// the program-wide entry that merging made of its first one.

#include "programs/link/vexa_cpom_interface.h"

#include <string.h>

#include "cutils/vexa_status.h"
#include "programs/link/vexa_cpom_log.h"

namespace {

// Checks that the declarations of a variable in the stages of a link agree with each other and
// with the program entry. cpom_interface_validate_kind drives it: it takes options for the kind,
// walks the stages' lists, looks up each declaration in the program list and has the pair
// compared. A comparison collects mismatch bits, which the detail table turns into text. It runs
// first without a log, and again with one only after the headline is written, so that details
// follow their headline. Failures do not stop the walk, so one call can report several.
struct cpomp_detail_line {
    uint32_t bits;
    const char *text;
};

// In the order the lines are appended.
constexpr cpomp_detail_line cpomp_detail_lines[] = {
    {CPOM_MISMATCH_TYPE, "\tThe data type does not match.\n"},
    {CPOM_MISMATCH_NAME, "\tThe symbol name does not match.\n"},
    {CPOM_MISMATCH_ARRAYS, "\tArrays do not match.\n"},
    {CPOM_MISMATCH_ARRAY_SIZE, "\tThe array size does not match.\n"},
    {CPOM_MISMATCH_ARRAY_STRIDE, "\tThe array stride does not match.\n"},
    {CPOM_MISMATCH_MEMBER_COUNT, "\tThe table members count does not match.\n"},
    {CPOM_MISMATCH_MATRIX_ELEMENT, "\tThe matrix element type does not match.\n"},
    {CPOM_MISMATCH_MATRIX_COLUMNS, "\tMatrix columns do not match.\n"},
    {CPOM_MISMATCH_MATRIX_ROWS, "\tMatrix rows do not match.\n"},
    {CPOM_MISMATCH_MATRIX_STRIDE, "\tThe matrix stride does not match.\n"},
    {CPOM_MISMATCH_MATRIX_LAYOUT, "\tThe matrix memory layout does not match.\n"},
    {CPOM_MISMATCH_VECTOR_SIZE, "\tThe vector size does not match.\n"},
    {CPOM_MISMATCH_MATRIX_QUALIFIER | CPOM_MISMATCH_QUALIFIER, "\tThe qualifier does not match.\n"},
    {CPOM_MISMATCH_PRECISION, "\tThe precision does not match.\n"},
    {CPOM_MISMATCH_SAMPLER, "\tThe sampler type does not match.\n"},
    {CPOM_MISMATCH_BINDING, "\tThe binding does not match.\n"},
    {CPOM_MISMATCH_LOCATION, "\tThe location does not match.\n"},
    {CPOM_MISMATCH_LAYOUT, "\tThe layout qualifier does not match.\n"},
    {CPOM_MISMATCH_UNKNOWN, "\tUnknown data type.\n"},
    {CPOM_MISMATCH_INSTANCE_NAME, "\tBlock's instance name does not match.\n"},
};

// A value of -1 means not declared and agrees with anything: -1 against 3 passes, 2 against 3
// differs.
bool cpomp_differ(int32_t a, int32_t b)
{
    return a != -1 && b != -1 && a != b;
}

bool cpomp_locations_differ(const cpom_symbol *a, const cpom_symbol *b, const cpom_compare_options *o)
{
    return o->locations && cpomp_differ(a->location, b->location);
}

// Precision is compared only between referenced declarations of different
// stages.
bool cpomp_precision_differs(const cpom_symbol *a, const cpom_symbol *b, const cpom_compare_options *o)
{
    // The masks are compared whole. 0x02 against 0x20 leads to a precision check, whereas equal
    // masks, or a zero one, skip it.
    return o->precision && a->referenced_mask != 0 && b->referenced_mask != 0 &&
           a->referenced_mask != b->referenced_mask && a->precision != b->precision;
}

// Meant for structs and blocks, since other kinds keep different data in c. A null member array
// counts as empty, so loops bounded by this result never index it.
uint32_t cpomp_members(const cpom_symbol *s)
{
    return s->c.members != nullptr ? s->a.member_count : 0;
}

// A null log makes a comparison silent, which lets callers test for a match before deciding to
// report.
void cpomp_append_detail(cpom_log *log, uint32_t bits)
{
    if (log != nullptr)
        cpom_log_append_mismatch_details(log, bits);
}

// Members in order: a count or name difference is logged at once; a member
// type mismatch has logged its own details.
bool cpomp_members_match(const cpom_symbol *a, const cpom_symbol *b, const cpom_compare_options *o, cpom_log *log)
{
    uint32_t n = cpomp_members(a);
    if (n != cpomp_members(b)) {
        cpomp_append_detail(log, CPOM_MISMATCH_MEMBER_COUNT);
        return false;
    }
    for (uint32_t i = 0; i < n; i++) {
        const cpom_symbol *ma = a->c.members[i], *mb = b->c.members[i];
        if (!cpom_names_equal(ma->name, mb->name)) {
            cpomp_append_detail(log, CPOM_MISMATCH_NAME);
            return false;
        }
        // Recurses into nested types. The first member that fails ends the walk, so later members
        // add no details.
        if (!cpom_interface_types_match(ma, mb, o, log))
            return false;
    }
    return true;
}

bool cpomp_starts_gl(const cpom_symbol *s)
{
    return cpom_name_has_prefix(s->name, "gl_");
}

// The mask is tested first because __builtin_ctz is undefined for 0. 0x22 gives slot 1; an empty
// mask gives CPOM_SLOT_COUNT, for which cpom_stage_name returns an empty string.
uint32_t cpomp_lowest_slot(uint8_t mask)
{
    return mask != 0 ? static_cast<uint32_t>(__builtin_ctz(mask)) : CPOM_SLOT_COUNT;
}

// Such a block puts its member names into the global scope, where they can clash with other names.
// The kind is tested first because the member count means something for structs and blocks alone.
bool cpomp_unnamed_block(const cpom_symbol *s)
{
    return s->kind == CPOM_KIND_BLOCK && !s->has_instance_name && cpomp_members(s) != 0;
}

const cpom_symbol *cpomp_member_named(const cpom_symbol *block, const char *name)
{
    for (uint32_t i = 0; i < cpomp_members(block); i++)
        if (cpom_names_equal(block->c.members[i]->name, name))
            return block->c.members[i];
    return nullptr;
}

const char *cpomp_name(const cpom_symbol *s)
{
    return s->name != nullptr ? s->name : "";
}

// Built-in invariance of GLSL ES 1.00: the fragment built-ins may be
// invariant only when their vertex counterparts are.
struct cpomp_builtin_invariance {
    // False until an invariant vertex built-in is met, so an invariant fragment built-in also
    // fails when the vertex one was not listed at all.
    bool position = false;
    bool point_size = false;
};

// Depends on the order of the walk: the vertex built-ins must be visited before the fragment ones
// that are judged by them. The caller keeps one record for the whole walk to carry that state from
// stage to stage.
uint32_t cpomp_check_builtin_invariance(const cpom_symbol *s, cpomp_builtin_invariance *seen, cpom_log *log)
{
    switch (s->semantics) {
    case CPOM_SEMANTICS_POSITION:
        seen->position = s->invariant != 0;
        return 0;
    case CPOM_SEMANTICS_POINT_SIZE:
        seen->point_size = s->invariant != 0;
        return 0;
    case CPOM_SEMANTICS_FRAG_COORD:
        if (!s->invariant || seen->position)
            return 0;
        cpom_log_append_message(log, "L0001",
                                "Builtin fragment shader variable gl_FragCoord is invariant while builtin vertex "
                                "shader variable gl_Position is not.");
        return VEXA_STATUS_EXECUTION_FAILED;
    case CPOM_SEMANTICS_POINT_COORD:
        if (!s->invariant || seen->point_size)
            return 0;
        cpom_log_append_message(log, "L0001",
                                "Builtin fragment shader variable gl_PointCoord is invariant while builtin vertex "
                                "shader variable gl_PointSize is not.");
        return VEXA_STATUS_EXECUTION_FAILED;
    default:
        return 0;
    }
}

uint32_t cpomp_check_duplicate_locations(const cpom_symbol_list *program, cpom_log *log)
{
    uint32_t result = 0;
    for (uint64_t i = 0; i < program->fill; i++) {
        const cpom_symbol *a = program->entries[i].symbol;
        if (a->location == -1)
            continue;
        // Starting at i + 1 reports each pair once. Three variables at the same location give
        // three messages. Only the declared locations are compared, not the ranges that wider
        // types cover.
        for (uint64_t j = i + 1; j < program->fill; j++) {
            const cpom_symbol *b = program->entries[j].symbol;
            if (b->location != a->location)
                continue;
            cpom_log_append_format(log, "L0008",
                                   "The %s variable %s and the %s variable %s are both declared with "
                                   "location %d.",
                                   cpom_symbol_kind_name(a), cpomp_name(a), cpom_symbol_kind_name(b), cpomp_name(b),
                                   a->location);
            result = VEXA_STATUS_EXECUTION_FAILED;
        }
    }
    return result;
}

} // namespace

const char *cpom_stage_name(uint32_t slot)
{
    // The order is that of the slot numbers, so index 1 is the vertex stage and index 5 the
    // fragment stage.
    static const char *const names[CPOM_SLOT_COUNT] = {
        "compute", "vertex", "tessellation control", "tessellation evaluation", "geometry", "fragment",
    };
    return slot < CPOM_SLOT_COUNT ? names[slot] : "";
}

cpom_compare_options cpom_interface_kind_options(uint32_t kind, uint32_t language)
{
    // Everything starts cleared, so a check is off unless a case below turns it on.
    cpom_compare_options o = {};
    // Six bytes are the five characters and the terminating zero.
    memcpy(o.code, "L0001", 6);
    o.types = 1;
    switch (kind) {
    case CPOM_MERGE_DEFAULT_UNIFORMS:
        o.precision = o.locations = 1;
        break;
    case CPOM_MERGE_UNIFORM_BLOCKS:
    case CPOM_MERGE_STORAGE_BLOCKS:
        o.layout = o.bindings = 1;
        break;
    case CPOM_MERGE_ATOMIC_COUNTERS:
        o.precision = o.bindings = 1;
        break;
    case CPOM_MERGE_IMAGES:
        o.precision = o.locations = o.bindings = o.image = 1;
        break;
    case CPOM_MERGE_SAMPLERS:
        o.precision = o.locations = o.bindings = 1;
        break;
    case CPOM_MERGE_STAGE_PAIR:
        memcpy(o.code, "L0008", 6);
        o.locations = o.pair_mode = 1;
        break;
    // A kind without rules gets cleared options, dropping the code and type flag set above, so no
    // type comparison takes place.
    default:
        return cpom_compare_options{};
    }
    // With all_declarations set, validation also compares variables that a stage declares but does
    // not use. Language 1 gets this, and the invariance check, for stage pairs alone; any other
    // language compares just the used ones.
    if (language == 2 || language == 4 || language == 8)
        o.all_declarations = 1;
    else if (language == 1 && kind == CPOM_MERGE_STAGE_PAIR)
        o.all_declarations = o.invariance = 1;
    return o;
}

// Adds up the length first and reserves it in one go, so either all the lines are appended or,
// when memory runs out, none. The struct and block bits have no line in the table; with nothing to
// print the function returns 0 without touching the log.
uint32_t cpom_log_append_mismatch_details(cpom_log *log, uint32_t bits)
{
    size_t total = 0;
    for (const cpomp_detail_line &line : cpomp_detail_lines)
        if ((bits & line.bits) != 0)
            total += strlen(line.text);
    if (total == 0)
        return 0;
    if (cpom_log_reserve(log, total) != 0)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    for (const cpomp_detail_line &line : cpomp_detail_lines)
        if ((bits & line.bits) != 0)
            cpom_log_append_reserved(log, line.text, strlen(line.text));
    return 0;
}

bool cpom_interface_types_match(const cpom_symbol *a, const cpom_symbol *b, const cpom_compare_options *o,
                                cpom_log *log)
{
    uint32_t bits = 0;
    bool failed = false;
    // The fields read below depend on the kind, so nothing further is compared when the kinds
    // differ.
    if (a->kind != b->kind) {
        bits = CPOM_MISMATCH_TYPE;
    } else {
        switch (a->kind) {
        case CPOM_KIND_FLOAT:
        case CPOM_KIND_INT:
        case CPOM_KIND_BOOL:
        case CPOM_KIND_UINT:
            if (a->b != b->b)
                bits |= CPOM_MISMATCH_VECTOR_SIZE;
            if (cpomp_locations_differ(a, b, o))
                bits |= CPOM_MISMATCH_LOCATION;
            if (cpomp_precision_differs(a, b, o))
                bits |= CPOM_MISMATCH_PRECISION;
            // Only the low three bits count: 9 and 1 differ in bit 3 and still match.
            if (((a->c.basic.aux_qualifier ^ b->c.basic.aux_qualifier) & 7) != 0)
                bits |= CPOM_MISMATCH_QUALIFIER;
            break;
        case CPOM_KIND_SAMPLER:
            if (a->sampler_type != b->sampler_type)
                bits |= CPOM_MISMATCH_SAMPLER;
            // Sampler bindings are compared whatever o->bindings says, while the block case below
            // asks for that option.
            if (cpomp_differ(a->binding, b->binding))
                bits |= CPOM_MISMATCH_BINDING;
            if (cpomp_locations_differ(a, b, o))
                bits |= CPOM_MISMATCH_LOCATION;
            break;
        case CPOM_KIND_STRUCT:
            if (cpomp_locations_differ(a, b, o))
                bits |= CPOM_MISMATCH_LOCATION;
            // The member walk has already logged its own details, so the failure is kept in a flag
            // that adds no line. Struct names are compared only once the members agree.
            if (!cpomp_members_match(a, b, o, log))
                failed = true;
            else if (!cpom_names_equal(a->struct_name, b->struct_name))
                bits |= CPOM_MISMATCH_STRUCT;
            break;
        case CPOM_KIND_MATRIX:
            if (a->b != b->b)
                bits |= CPOM_MISMATCH_MATRIX_COLUMNS;
            if (a->a.column_kind != b->a.column_kind)
                bits |= CPOM_MISMATCH_MATRIX_ELEMENT;
            if (a->c.rows != b->c.rows)
                bits |= CPOM_MISMATCH_MATRIX_ROWS;
            if (a->d != b->d)
                bits |= CPOM_MISMATCH_MATRIX_STRIDE;
            if (a->f.matrix.row_major != b->f.matrix.row_major)
                bits |= CPOM_MISMATCH_MATRIX_LAYOUT;
            if (cpomp_locations_differ(a, b, o))
                bits |= CPOM_MISMATCH_LOCATION;
            if (cpomp_precision_differs(a, b, o))
                bits |= CPOM_MISMATCH_PRECISION;
            if (((a->f.matrix.aux_qualifier ^ b->f.matrix.aux_qualifier) & 7) != 0)
                bits |= CPOM_MISMATCH_MATRIX_QUALIFIER;
            break;
        case CPOM_KIND_ARRAY:
            if (a->c.array_size != b->c.array_size || a->d != b->d)
                bits |= CPOM_MISMATCH_ARRAY_SIZE;
            if (cpomp_differ(a->binding, b->binding))
                bits |= CPOM_MISMATCH_BINDING;
            if (cpomp_locations_differ(a, b, o))
                bits |= CPOM_MISMATCH_LOCATION;
            // The element comparison logs its details first, and this bit then adds the line about
            // arrays after them. Arrays of arrays are unwrapped one level per call.
            if (!cpom_interface_types_match(a->a.element, b->a.element, o, log))
                bits |= CPOM_MISMATCH_ARRAYS;
            break;
        case CPOM_KIND_BLOCK:
            if (o->layout && a->block_layout != b->block_layout)
                bits |= CPOM_MISMATCH_LAYOUT;
            if (o->bindings && cpomp_differ(a->binding, b->binding))
                bits |= CPOM_MISMATCH_BINDING;
            // The presence of an instance name counts only if both sides have instance_flag set.
            if (a->instance_flag && b->instance_flag && a->has_instance_name != b->has_instance_name)
                bits |= CPOM_MISMATCH_INSTANCE_NAME;
            // A member mismatch fails the block through this bit. The members' details are already
            // in the log at that point.
            if (!cpomp_members_match(a, b, o, log))
                bits |= CPOM_MISMATCH_BLOCK;
            break;
        default:
            break;
        }
    }
    // The bits are logged together at the end, so their lines come in the table's order rather
    // than in the order of the checks.
    bool match = bits == 0 && !failed;
    if (!match)
        cpomp_append_detail(log, bits);
    return match;
}

uint32_t cpom_interface_compare_declarations(const cpom_symbol *p, const cpom_symbol *s, const cpom_compare_options *o,
                                             uint32_t slot, cpom_log *log)
{
    // The program entry can be this very symbol, and then there is nothing to compare.
    if (p == s)
        return 0;
    uint32_t result = 0;
    // Names starting with gl_ skip the type comparison but still reach the invariance check below.
    // The null log keeps details out until the headline has been written.
    if (o->types && !cpomp_starts_gl(s) && !cpom_interface_types_match(p, s, o, nullptr)) {
        // Names the earlier stage by the lowest slot that uses the variable, or by the lowest one
        // with storage if none does. A mask of 0x22 names the vertex stage; if both masks are 0,
        // the general wording is used.
        uint8_t mask = p->used_mask != 0 ? p->used_mask : p->storage_mask;
        if (mask != 0)
            cpom_log_append_format(log, o->code, "The %s %s variable %s does not match the %s variable %s.",
                                   cpom_stage_name(slot), cpom_symbol_kind_name(s), cpomp_name(s),
                                   cpom_stage_name(cpomp_lowest_slot(mask)), cpomp_name(p));
        else
            cpom_log_append_format(log, o->code,
                                   "The %s %s variable %s does not match the %s variable declared in earlier shader "
                                   "stages.",
                                   cpom_stage_name(slot), cpom_symbol_kind_name(s), cpomp_name(s), cpomp_name(p));
        // Repeats the comparison for its log output; the result is already known.
        cpom_interface_types_match(p, s, o, log);
        result = VEXA_STATUS_EXECUTION_FAILED;
    }
    // Independent of the type check, so one declaration can produce both messages.
    if (o->invariance && p->invariant != s->invariant) {
        cpom_log_append_format(log, "L0008", "The variable %s %s is declared with inconsistent invariant qualifiers.\n",
                               cpom_symbol_kind_name(s), cpomp_name(s));
        result = VEXA_STATUS_EXECUTION_FAILED;
    }
    return result;
}

// Members of a block without an instance name share the global scope with plain uniforms. A clash
// is reported when name, kind and type all match under the given options. The first one found ends
// the search.
uint32_t cpom_interface_check_unnamed_block_members(const cpom_symbol *uniform, const cpom_link_iter *blocks,
                                                    const cpom_compare_options *o, cpom_log *log)
{
    const cpom_symbol_list *list = cpom_link_iter_program_list(blocks);
    for (uint64_t i = 0; list != nullptr && i < list->fill; i++) {
        const cpom_symbol *block = list->entries[i].symbol;
        if (!cpomp_unnamed_block(block))
            continue;
        for (uint32_t m = 0; m < cpomp_members(block); m++) {
            const cpom_symbol *member = block->c.members[m];
            if (!cpom_names_equal(member->name, uniform->name) || member->kind != uniform->kind ||
                !cpom_interface_types_match(member, uniform, o, nullptr))
                continue;
            cpom_log_append_format(log, "Validate: ",
                                   "Shaders use a uniform variable %s that conflicts with the member of the uniform "
                                   "block %s which have no instance object.",
                                   cpomp_name(uniform), cpomp_name(block));
            return VEXA_STATUS_EXECUTION_FAILED;
        }
    }
    return 0;
}

// Compares the members of one unnamed block with those of the others in the program list. A named
// or empty block passes at once.
uint32_t cpom_interface_check_unnamed_blocks(const cpom_symbol *block, const cpom_link_iter *blocks,
                                             const cpom_compare_options *o, cpom_log *log)
{
    if (!cpomp_unnamed_block(block))
        return 0;
    const cpom_symbol_list *list = cpom_link_iter_program_list(blocks);
    for (uint64_t i = 0; list != nullptr && i < list->fill; i++) {
        const cpom_symbol *other = list->entries[i].symbol;
        // An entry with the block's own name is the same block as merged for the program, and its
        // members would match themselves.
        if (!cpomp_unnamed_block(other) || cpom_names_equal(other->name, block->name))
            continue;
        for (uint32_t m = 0; m < cpomp_members(block); m++) {
            const cpom_symbol *mine = block->c.members[m];
            const cpom_symbol *theirs = cpomp_member_named(other, mine->name);
            if (theirs == nullptr || !cpom_interface_types_match(mine, theirs, o, nullptr))
                continue;
            cpom_log_append_format(log, "Validate: ",
                                   "Shaders use a uniform block with no instance object %s that conflicts with the "
                                   "member of the uniform block %s which have no instance object.",
                                   cpomp_name(block), cpomp_name(other));
            return VEXA_STATUS_EXECUTION_FAILED;
        }
    }
    return 0;
}

// Returns 0 when the declarations of this kind agree in the given stages, and
// VEXA_STATUS_EXECUTION_FAILED when any check fails or there is no program list. Merging must have
// built that list already.
uint32_t cpom_interface_validate_kind(cpom_link_input *input, uint32_t kind, uint8_t stage_mask, cpom_log *log)
{
    if (kind == CPOM_MERGE_PROGRAM_INPUTS || kind == CPOM_MERGE_PROGRAM_OUTPUTS)
        return 0;
    cpom_compare_options o = cpom_interface_kind_options(kind, input->language);
    bool builtin_invariance = input->language == 1 && kind == CPOM_MERGE_STAGE_PAIR;
    cpom_link_iter iter;
    cpom_link_iter_init(&iter, input, kind, stage_mask);
    const cpom_symbol_list *program = cpom_link_iter_program_list(&iter);
    if (program == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    // Just the program list of this iterator is read, by the two block conflict checks.
    cpom_link_iter blocks;
    cpom_link_iter_init(&blocks, input, CPOM_MERGE_UNIFORM_BLOCKS, stage_mask);

    // The lowest stage taking part counts as the producer and the later ones as consumers. For
    // vertex and fragment, mask 0x22, it is slot 1.
    uint32_t producer = cpomp_lowest_slot(iter.mask);
    cpomp_builtin_invariance seen;
    uint32_t result = 0;
    while (cpom_link_iter_valid(&iter)) {
        uint32_t slot;
        const cpom_symbol_list *list = cpom_link_iter_next(&iter, &slot);
        for (uint64_t i = 0; i < list->fill; i++) {
            const cpom_symbol *s = list->entries[i].symbol;
            if (!cpom_link_iter_filter(&iter, s))
                continue;
            // Unless the options ask for all declarations, one that this stage does not use is
            // passed over.
            if (!o.all_declarations && (s->used_mask & (1u << slot)) == 0)
                continue;
            // Across a stage pair an output and an input may be joined by location under different
            // names, so the search accepts either. Other kinds go by name alone.
            int64_t at =
                cpom_symbol_list_find(program, s, o.pair_mode ? CPOM_FIND_BY_NAME_OR_LOCATION : CPOM_FIND_BY_NAME);
            if (at < 0)
                continue;
            const cpom_symbol *p = program->entries[at].symbol;
            uint32_t status = cpom_interface_compare_declarations(p, s, &o, slot, log);
            // Conflicts with unnamed blocks are looked for only while nothing has failed in this
            // call, so at most one such conflict is reported.
            if (status == 0 && result == 0) {
                if (kind == CPOM_MERGE_DEFAULT_UNIFORMS)
                    status = cpom_interface_check_unnamed_block_members(s, &blocks, &o, log);
                else if (kind == CPOM_MERGE_UNIFORM_BLOCKS)
                    status = cpom_interface_check_unnamed_blocks(s, &blocks, &o, log);
            }
            // Catches an input without an output: a consumer stage uses the entry, but the
            // producer never declared it. With producer 1 and slot 5, bit 0x20 is set in used_mask
            // and bit 0x02 is clear in declared_mask. Built-in names are exempt, as they need no
            // declaration.
            if (o.pair_mode && slot != producer && (p->used_mask & (1u << slot)) != 0 &&
                (p->declared_mask & (1u << producer)) == 0 && !cpomp_starts_gl(s)) {
                if (slot == CPOM_SLOT_FRAGMENT && producer == CPOM_SLOT_VERTEX)
                    cpom_log_append_format(log, "L0007",
                                           "Fragment shader uses a varying %s that has not been declared in the vertex "
                                           "shader.",
                                           cpomp_name(s));
                else
                    cpom_log_append_format(log, "L0008",
                                           "The %s input variable %s does not have a matching %s output variable.",
                                           cpom_stage_name(slot), cpomp_name(s), cpom_stage_name(producer));
                status = VEXA_STATUS_EXECUTION_FAILED;
            }
            // Runs even if the declaration has failed already, because it also records the vertex
            // built-ins' invariance that later stages are judged by.
            if (builtin_invariance && cpomp_starts_gl(s) && cpomp_check_builtin_invariance(s, &seen, log) != 0)
                status = VEXA_STATUS_EXECUTION_FAILED;
            if (status != 0)
                result = VEXA_STATUS_EXECUTION_FAILED;
        }
    }
    // Runs once after the walk, since it looks at the merged entries and not at single
    // declarations.
    if (o.locations && cpomp_check_duplicate_locations(program, log) != 0)
        result = VEXA_STATUS_EXECUTION_FAILED;
    return result;
}

// A silent yes or no for two variables, with no log written. It uses the checks of a stage pair
// and compares precision as well.
bool cpom_interface_variables_match(const cpom_symbol *v, const cpom_symbol *w, uint32_t language)
{
    if (v == w)
        return true;
    cpom_compare_options o = {};
    memcpy(o.code, "L0008", 6);
    o.types = o.precision = o.locations = o.pair_mode = 1;
    o.all_declarations = language == 1 || language == 2 || language == 4 || language == 8;
    o.invariance = language == 1;
    // The name of w alone decides whether the type comparison is skipped as built-in. Such a
    // variable must still agree on invariance in language 1.
    if (!cpomp_starts_gl(w) && !cpom_interface_types_match(v, w, &o, nullptr))
        return false;
    return !o.invariance || v->invariant == w->invariant;
}
