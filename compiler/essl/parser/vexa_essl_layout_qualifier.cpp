// Layout qualifier lists: the five tables of identifiers, the setters with
// their agreement rules, and the standalone layout declarations that fix
// defaults and shader-wide settings.

#include "compiler/essl/parser/vexa_essl_layout_qualifier.h"

#include "compiler/essl/parser/vexa_essl_parserp.h"
#include "compiler/essl/preprocessor/vexa_essl_literal.h"
#include "compiler/interface/support/vexa_ccomp_options.h"

namespace {

// These codes are compared with what essl_parser_peek returns, so they must stay equal to the
// numbers the lexer gives the same keywords.
const uint32_t essl_ptoken_in = 70;
const uint32_t essl_ptoken_out = 82;
const uint32_t essl_ptoken_uniform = 89;
// This code and essl_ptoken_pixel_local_out are the ends of a range: essl_pis_interface_keyword
// accepts 209 to 211, and essl_ppls_declaration subtracts 209 to get an index from 0 to 2.
const uint32_t essl_ptoken_pixel_local = 209;
const uint32_t essl_ptoken_pixel_local_out = 211;
const uint32_t essl_ptoken_atomic_uint = 217;
const uint32_t essl_ptoken_buffer = 233;
const uint32_t essl_ptoken_shared = 234;

// Stage numbers are matched against parser->shader->kind, both in the stage rule tables and in the
// choice between the two meanings of triangles.
const uint32_t essl_pstage_vertex = 1;
const uint32_t essl_pstage_fragment = 2;
const uint32_t essl_pstage_compute = 4;
const uint32_t essl_pstage_tess_control = 5;
const uint32_t essl_pstage_tess_evaluation = 6;
const uint32_t essl_pstage_geometry = 7;

// The count bounds the index into parser->atomic_offsets, so the highest binding accepted there is
// 7.
const uint32_t essl_patomic_bindings = 8;
const uint32_t essl_pmax_geometry_vertices = 256;
const uint32_t essl_pmax_patch_vertices = 32;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Messages come from this file's own texts.
template <typename... Args> void essl_preport(essl_parser *parser, uint32_t code, const char *format, Args... args)
{
    // Callers get no compiler check of arguments against the format, because this template
    // forwards both unchecked. The number and types of args must be matched to the text by hand.
    // The message is placed at the parser's current position.
    _essl_error_report(parser->log, code, parser->position, format, args...);
}
#pragma GCC diagnostic pop

// The three-way rule of settings that must agree within a declaration and
// with earlier declarations; 1 when value may be stored.
int essl_pagree(essl_parser *parser, const char *name, uint32_t current, uint32_t global, uint32_t unset,
                uint32_t value)
{
    // The value already stored in this declaration is looked at first, so vertices = 3, vertices =
    // 4 gives the same-declaration message. Repeating an equal value passes.
    if (current != unset && current != value) {
        essl_preport(parser, ESSL_ERROR_CODE_S0060,
                     "Redeclaration of %s layout qualifier with contradictory value in the same layout "
                     "declaration\n",
                     name);
        return 0;
    }
    // Here global is what earlier declarations left in parser->layout. With 3 recorded there, a
    // new 3 passes and a new 4 is reported below.
    if (global == unset || global == value)
        return 1;
    essl_preport(parser, ESSL_ERROR_CODE_S0060,
                 "Redeclaration of %s layout qualifier with contradictory value between layout declarations\n", name);
    // A 0 travels back through the setter and becomes -1 in the item function, which ends the
    // whole qualifier list.
    return 0;
}

// The setters share one signature so that table rows can point at them. This one and the other
// plain setters ignore the parser and overwrite the field, so the last value written in a
// declaration is the one kept.
int essl_pset_location(essl_parser *, essl_qualifiers *q, uint32_t value)
{
    q->location = value;
    return 1;
}

int essl_pset_binding(essl_parser *, essl_qualifiers *q, uint32_t value)
{
    q->binding = value;
    return 1;
}

int essl_pset_offset(essl_parser *, essl_qualifiers *q, uint32_t value)
{
    q->offset = value;
    return 1;
}

int essl_pset_local_x(essl_parser *, essl_qualifiers *q, uint32_t value)
{
    q->local_size_x = value;
    return 1;
}

int essl_pset_local_y(essl_parser *, essl_qualifiers *q, uint32_t value)
{
    q->local_size_y = value;
    return 1;
}

int essl_pset_local_z(essl_parser *, essl_qualifiers *q, uint32_t value)
{
    q->local_size_z = value;
    return 1;
}

int essl_pset_num_views(essl_parser *, essl_qualifiers *q, uint32_t value)
{
    q->num_views = value;
    return 1;
}

// The row's value is ignored, since a keyword without alternatives only has to leave a 1 behind.
int essl_pset_point_mode(essl_parser *, essl_qualifiers *q, uint32_t)
{
    q->point_mode = 1;
    return 1;
}

int essl_pset_yuv(essl_parser *, essl_qualifiers *q, uint32_t)
{
    q->yuv = 1;
    return 1;
}

// Agreement uses 0 as the unset mark here. Only the declaration's own qualifiers are written;
// parser->layout changes later, in essl_poutput_declaration, once the whole declaration has been
// accepted.
int essl_pset_vertices(essl_parser *parser, essl_qualifiers *q, uint32_t value)
{
    if (!essl_pagree(parser, "'vertices'", q->vertices, parser->layout->output_patch_vertices, 0, value))
        return 0;
    q->vertices = value;
    return 1;
}

// The unset mark is ESSL_QUALIFIER_UNSET instead of 0, so a written 0 still counts as a value when
// it is compared with others.
int essl_pset_invocations(essl_parser *parser, essl_qualifiers *q, uint32_t value)
{
    if (!essl_pagree(parser, "'invocations'", q->invocations, parser->layout->invocations, ESSL_QUALIFIER_UNSET, value))
        return 0;
    q->invocations = value;
    return 1;
}

int essl_pset_max_vertices(essl_parser *parser, essl_qualifiers *q, uint32_t value)
{
    if (!essl_pagree(parser, "'max_vertices'", q->max_vertices, parser->layout->max_vertices, ESSL_QUALIFIER_UNSET,
                     value))
        return 0;
    q->max_vertices = value;
    return 1;
}

// The keyword table numbers its modes from 1, which leaves 0 free as the unset mark. Spacing,
// ordering and the primitive setters rely on an unset 0 in the same way.
int essl_pset_tess_mode(essl_parser *parser, essl_qualifiers *q, uint32_t value)
{
    if (!essl_pagree(parser, "primitive mode", q->tess_mode, parser->layout->tess_mode, 0, value))
        return 0;
    q->tess_mode = value;
    return 1;
}

int essl_pset_spacing(essl_parser *parser, essl_qualifiers *q, uint32_t value)
{
    if (!essl_pagree(parser, "vertex spacing", q->vertex_spacing, parser->layout->vertex_spacing, 0, value))
        return 0;
    q->vertex_spacing = value;
    return 1;
}

int essl_pset_ordering(essl_parser *parser, essl_qualifiers *q, uint32_t value)
{
    if (!essl_pagree(parser, "ordering", q->ordering, parser->layout->ordering, 0, value))
        return 0;
    q->ordering = value;
    return 1;
}

// Besides the table rows, essl_parse_layout_qualifier_list calls this directly for points, once it
// knows which interface the word belongs to.
int essl_pset_input_primitive(essl_parser *parser, essl_qualifiers *q, uint32_t value)
{
    if (!essl_pagree(parser, "input primitive mode", q->input_primitive, parser->layout->input_primitive, 0, value))
        return 0;
    q->input_primitive = value;
    return 1;
}

int essl_pset_output_primitive(essl_parser *parser, essl_qualifiers *q, uint32_t value)
{
    if (!essl_pagree(parser, "output primitive mode", q->output_primitive, parser->layout->output_primitive, 0, value))
        return 0;
    q->output_primitive = value;
    return 1;
}

// Expands to two items, the text and its length without the closing nul, so "location" gives 8.
// The argument must be a string literal, because sizeof on a pointer would give the pointer's
// size.
#define ESSL_PNAME(text) text, sizeof(text) - 1

// Lengths are handed over on both sides, so a name has to match in full: the row r8 does not match
// the token rgba8.
int essl_pis_name(const essl_token_slot &token, const char *name, uint32_t length)
{
    return cmpbep_string_equal(token.text, token.length, name, static_cast<int32_t>(length));
}

// A row with ESSL_EXT_NONE needs no extension and passes at once; the others depend on the
// extension being enabled in this shader.
int essl_pin_force(const essl_parser *parser, uint32_t extension)
{
    return extension == ESSL_EXT_NONE || essl_extension_is_enabled(parser->extensions, extension);
}

// Decides whether std430, early_fragment_tests and the image formats exist for essl_pformat_item.
int essl_plate_version(const essl_parser *parser)
{
    return parser->extensions->version >= ESSL_VERSION_310;
}

// The language-version message of a row newer than the shader.
void essl_pcheck_version(essl_parser *parser, const char *name, uint32_t min_version)
{
    const uint32_t version = parser->extensions->version;
    // This only reports; the caller carries on with the item. For example, binding has a minimum
    // of 3.10, so a 3.00 shader gets the message and its value is still parsed. Version 1.00 is
    // printed without the es suffix.
    if (min_version > version)
        essl_preport(parser, ESSL_ERROR_CODE_S0059, "'%s' qualifier is not allowed in language version %s %s\n", name,
                     essl_parser_version_number(version), version == ESSL_VERSION_100 ? "" : "es");
}

// Rows that belong to the core language have no extension to report, so they are skipped.
void essl_preport_extension_use(essl_parser *parser, uint32_t extension, const char *name)
{
    if (extension != ESSL_EXT_NONE)
        essl_extension_report_use(parser->extensions, "Extension '%s' used, qualifier '%s' referred\n", extension, name,
                                  nullptr, parser->position);
}

uint32_t essl_pviews_limit(const essl_parser *parser)
{
    const essl_compiler_options *options = parser->shader->options;
    // Without options the GPU is unknown and the lower limit of 4 applies; a GPU with the
    // multiview feature raises it to 8.
    return options != nullptr && lir_features_have_multiview_idvs(options->gpu.features) ? 8u : 4u;
}

// S0059 range messages, after which parsing goes on.
void essl_pcheck_range(essl_parser *parser, const essl_layout_value_row &row, uint32_t value)
{
    // The switch goes by bit, and the three local_size names share one, so row.name is what tells
    // the user which of them was wrong. Bindings and max_vertices are not checked here but in the
    // declaration functions, where the interface is known.
    switch (row.bit) {
    case ESSL_LAYOUT_LOCATION:
        // 65534 is the largest value that passes; 65535 is already reported, in line with the
        // message's "smaller than".
        if (value > 65534u)
            essl_preport(parser, ESSL_ERROR_CODE_S0059, "Value for '%s' qualifier should be smaller than %u.\n",
                         row.name, 65535u);
        break;
    case ESSL_LAYOUT_VERTICES:
        if (value < 1 || value > essl_pmax_patch_vertices)
            essl_preport(parser, ESSL_ERROR_CODE_S0059, "Value for '%s' qualifier should be in the range 1 to %u.\n",
                         row.name, essl_pmax_patch_vertices);
        break;
    case ESSL_LAYOUT_NUM_VIEWS: {
        const uint32_t limit = essl_pviews_limit(parser);
        if (value < 1 || value > limit)
            essl_preport(parser, ESSL_ERROR_CODE_S0059, "Value for '%s' qualifier should be in the range 1 to %u.\n",
                         row.name, limit);
        break;
    }
    case ESSL_LAYOUT_LOCAL_SIZE:
    case ESSL_LAYOUT_INVOCATIONS:
        // The values are unsigned, so 0 is the only one below the valid range. No upper limit is
        // applied to these here.
        if (value == 0)
            essl_preport(parser, ESSL_ERROR_CODE_S0059, "Value for '%s' qualifier cannot be 0.\n", row.name);
        break;
    default:
        break;
    }
}

// "=" and an integer literal after a valued name.
int essl_pvalue(essl_parser *parser, uint32_t *value)
{
    essl_token_slot number;
    // The name must already be consumed, because the next token has to be the equals sign.
    if (!essl_parser_expect(parser, ESSL_TOKEN_ASSIGN, nullptr))
        return 0;
    const uint32_t code = essl_parser_peek(parser, &number);
    // Both signed and unsigned literals are taken, so 3 and 3u are equally good. A constant
    // expression or a leading minus is not, as the first token must itself be the literal.
    if (code != ESSL_TOKEN_INT_LITERAL && code != ESSL_TOKEN_UINT_LITERAL) {
        essl_preport(parser, ESSL_ERROR_CODE_L0001, "Expected token '%s', or '%s' found '%s'\n",
                     essl_token_kind_name(ESSL_TOKEN_INT_LITERAL), essl_token_kind_name(ESSL_TOKEN_UINT_LITERAL),
                     essl_token_kind_name(code));
        return 0;
    }
    essl_parser_consume(parser);
    // The literal is converted from the copy in number, which stays usable after the token has
    // been consumed. Its result is passed on, so a failed conversion abandons the item.
    return essl_parse_integer_literal(parser->tree_pool, parser->log, ESSL_ERROR_CODE_L0001,
                                      parser->extensions->version, parser->position, number.text, number.length, value);
}

// What one item does; 1 matched, 0 no table has the name, -1 abandon.
int essl_pvalued_item(essl_parser *parser, const essl_token_slot &name, essl_qualifiers *q, uint32_t *mask)
{
    // The table is tried before the keyword and format tables, so a name found here never reaches
    // them.
    for (const essl_layout_value_row &row : essl_layout_value_qualifiers) {
        if (!essl_pis_name(name, row.name, row.name_length))
            continue;
        // The version is checked before the extension, so a row that is then refused for its
        // extension has already given its version message.
        essl_pcheck_version(parser, row.name, row.min_version);
        // A refused row counts as no match: the name falls through to the other tables and, if
        // they lack it too, ends as an unknown qualifier in the list parser.
        if (!essl_pin_force(parser, row.extension))
            continue;
        essl_preport_extension_use(parser, row.extension, row.name);
        essl_parser_consume(parser);
        uint32_t value = 0;
        if (!essl_pvalue(parser, &value))
            return -1;
        // The range check has no result, so a value out of range is still stored and its bit still
        // set.
        essl_pcheck_range(parser, row, value);
        *mask |= row.bit;
        // The setter's 0 for a contradiction turns into -1, because 0 would mean that no table
        // knows the name.
        return row.setter(parser, q, value) ? 1 : -1;
    }
    return 0;
}

// Works like essl_pvalued_item without a value, but tests the extension before the version, so a
// refused row gives no message. Sets points instead of a mask bit when that word is met.
int essl_pkeyword_item(essl_parser *parser, const essl_token_slot &name, essl_qualifiers *q, uint32_t *mask,
                       bool *points)
{
    const bool geometry = parser->shader->kind == essl_pstage_geometry;
    for (const essl_layout_keyword_row &row : essl_layout_keyword_qualifiers) {
        if (!essl_pis_name(name, row.name, row.name_length) || !essl_pin_force(parser, row.extension))
            continue;
        // In a geometry shader triangles names the input primitive.
        if (geometry && row.bit == ESSL_LAYOUT_TESS_MODE)
            continue;
        // This stands after the geometry test, so a passed-over tessellation row reports neither a
        // version nor an extension for a name that means something else.
        essl_pcheck_version(parser, row.name, row.min_version);
        essl_preport_extension_use(parser, row.extension, row.name);
        essl_parser_consume(parser);
        // Whether points is the input or the output primitive shows after
        // the list.
        if (essl_pis_name(name, ESSL_PNAME("points"))) {
            *points = true;
            // No bit is set and no setter is called yet; essl_parse_layout_qualifier_list does
            // both after the last item.
            return 1;
        }
        *mask |= row.bit;
        return row.setter(parser, q, row.value) ? 1 : -1;
    }
    return 0;
}

// The kind picks the field: block layout, matrix order, or pixel local storage format. Shared
// formats take the last branch with the plain ones, so r32f stores 10 in pls_format.
void essl_pstore_format(essl_qualifiers *q, const essl_layout_format_row &row)
{
    if (row.kind == ESSL_LAYOUT_BLOCK)
        q->block_layout = row.value;
    else if (row.kind == ESSL_LAYOUT_MATRIX)
        q->row_major = row.value;
    else
        q->pls_format = row.value;
}

// One name may match in two tables. In a 3.10 shader, rgba8 stores 7 in pls_format from the first
// table and 5 in image_format from the second, both under ESSL_LAYOUT_SHARED_FORMAT; the
// declaration's use decides which field is read.
int essl_pformat_item(essl_parser *parser, const essl_token_slot &name, essl_qualifiers *q, uint32_t *mask)
{
    const bool late = essl_plate_version(parser);
    // std430, the last row, exists from ESSL 3.10.
    const size_t rows = late ? 18 : 17;
    bool matched = false;
    for (size_t i = 0; i < rows && !matched; i++) {
        const essl_layout_format_row &row = essl_layout_block_and_format_qualifiers[i];
        if (essl_pis_name(name, row.name, row.name_length)) {
            essl_pstore_format(q, row);
            *mask |= row.kind;
            matched = true;
        }
    }
    if (late) {
        if (!matched && essl_pis_name(name, ESSL_PNAME("early_fragment_tests"))) {
            q->early_fragment_tests = 1;
            *mask |= ESSL_LAYOUT_EARLY_FRAGMENT_TESTS;
            matched = true;
        }
        // Shared names are in both tables: the type decides which one holds.
        for (const essl_layout_image_row &row : essl_layout_image_formats) {
            // This search also runs when the first table has matched, since otherwise the shared
            // names would never get an image format.
            if (!essl_pis_name(name, row.name, row.name_length))
                continue;
            *mask |= row.bit;
            // The first image format is kept and a later one only raises the flag. 0 in
            // image_format means that none has been stored yet.
            if (q->image_format != 0)
                parser->duplicate_image_format = 1;
            else
                q->image_format = row.format;
            matched = true;
            break;
        }
    }
    // Without the extension these names stay unmatched and end up reported as unknown.
    if (!matched && essl_extension_is_enabled(parser->extensions, ESSL_EXT_KHR_BLEND_EQUATION_ADVANCED))
        for (const essl_layout_blend_row &row : essl_layout_blend_equations)
            if (essl_pis_name(name, row.name, row.name_length)) {
                *mask |= ESSL_LAYOUT_BLEND_SUPPORT;
                // Equations add up over a list: blend_support_multiply and blend_support_screen
                // together give 0x3.
                q->blend_support = q->blend_support | row.bit;
                matched = true;
                break;
            }
    // The token is consumed once, here at the end, because up to two tables may have matched it.
    if (matched)
        essl_parser_consume(parser);
    return matched ? 1 : 0;
}

bool essl_pis_word(uint32_t code)
{
    // The word shared has a token code of its own and does not arrive as an identifier, yet it
    // names a block layout, so it has to be let through.
    return code == ESSL_TOKEN_IDENTIFIER || code == essl_ptoken_shared;
}

bool essl_pis_interface_keyword(uint32_t code)
{
    // The last test is a range, so it also takes in code 210, which has no constant above.
    return code == essl_ptoken_in || code == essl_ptoken_out || code == essl_ptoken_uniform ||
           code == essl_ptoken_buffer || (code >= essl_ptoken_pixel_local && code <= essl_ptoken_pixel_local_out);
}

} // namespace

// The columns are name with length, mask bit, minimum version, required extension and setter. The
// names are unique, so the order of the rows does not matter. The three local_size rows share a
// bit but need separate setters.
const essl_layout_value_row essl_layout_value_qualifiers[10] = {
    {ESSL_PNAME("location"), ESSL_LAYOUT_LOCATION, ESSL_VERSION_300, ESSL_EXT_NONE, essl_pset_location},
    {ESSL_PNAME("binding"), ESSL_LAYOUT_BINDING, ESSL_VERSION_310, ESSL_EXT_NONE, essl_pset_binding},
    {ESSL_PNAME("offset"), ESSL_LAYOUT_OFFSET, ESSL_VERSION_310, ESSL_EXT_NONE, essl_pset_offset},
    {ESSL_PNAME("local_size_x"), ESSL_LAYOUT_LOCAL_SIZE, ESSL_VERSION_310, ESSL_EXT_NONE, essl_pset_local_x},
    {ESSL_PNAME("local_size_y"), ESSL_LAYOUT_LOCAL_SIZE, ESSL_VERSION_310, ESSL_EXT_NONE, essl_pset_local_y},
    {ESSL_PNAME("local_size_z"), ESSL_LAYOUT_LOCAL_SIZE, ESSL_VERSION_310, ESSL_EXT_NONE, essl_pset_local_z},
    {ESSL_PNAME("vertices"), ESSL_LAYOUT_VERTICES, ESSL_VERSION_310, ESSL_EXT_OES_TESSELLATION_SHADER,
     essl_pset_vertices},
    {ESSL_PNAME("invocations"), ESSL_LAYOUT_INVOCATIONS, ESSL_VERSION_310, ESSL_EXT_OES_GEOMETRY_SHADER,
     essl_pset_invocations},
    {ESSL_PNAME("max_vertices"), ESSL_LAYOUT_MAX_VERTICES, ESSL_VERSION_310, ESSL_EXT_OES_GEOMETRY_SHADER,
     essl_pset_max_vertices},
    {ESSL_PNAME("num_views"), ESSL_LAYOUT_NUM_VIEWS, ESSL_VERSION_300, ESSL_EXT_OVR_MULTIVIEW2, essl_pset_num_views},
};

// Fixes the version and the extension for the tessellation rows; ESSL_PGEOM does the same for
// geometry, so a row states only what differs.
#define ESSL_PTESS(text, bit, value, setter)                                                                           \
    {                                                                                                                  \
        ESSL_PNAME(text), bit, ESSL_VERSION_310, ESSL_EXT_OES_TESSELLATION_SHADER, value, setter                       \
    }
#define ESSL_PGEOM(text, bit, value, setter)                                                                           \
    {                                                                                                                  \
        ESSL_PNAME(text), bit, ESSL_VERSION_310, ESSL_EXT_OES_GEOMETRY_SHADER, value, setter                           \
    }

// Order matters for triangles, which has two rows. Outside geometry shaders the first row whose
// extension is enabled wins, so the tessellation row goes first; inside them that row is skipped
// and the geometry row is reached.
const essl_layout_keyword_row essl_layout_keyword_qualifiers[18] = {
    ESSL_PTESS("point_mode", ESSL_LAYOUT_POINT_MODE, 1, essl_pset_point_mode),
    ESSL_PTESS("triangles", ESSL_LAYOUT_TESS_MODE, 1, essl_pset_tess_mode),
    ESSL_PTESS("quads", ESSL_LAYOUT_TESS_MODE, 2, essl_pset_tess_mode),
    ESSL_PTESS("isolines", ESSL_LAYOUT_TESS_MODE, 3, essl_pset_tess_mode),
    ESSL_PTESS("equal_spacing", ESSL_LAYOUT_SPACING, 1, essl_pset_spacing),
    ESSL_PTESS("fractional_even_spacing", ESSL_LAYOUT_SPACING, 2, essl_pset_spacing),
    ESSL_PTESS("fractional_odd_spacing", ESSL_LAYOUT_SPACING, 3, essl_pset_spacing),
    ESSL_PTESS("cw", ESSL_LAYOUT_ORDERING, 1, essl_pset_ordering),
    ESSL_PTESS("ccw", ESSL_LAYOUT_ORDERING, 2, essl_pset_ordering),
    ESSL_PGEOM("points", ESSL_LAYOUT_INPUT_PRIMITIVE, ESSL_PRIMITIVE_POINTS, essl_pset_input_primitive),
    ESSL_PGEOM("lines", ESSL_LAYOUT_INPUT_PRIMITIVE, ESSL_PRIMITIVE_LINES, essl_pset_input_primitive),
    ESSL_PGEOM("lines_adjacency", ESSL_LAYOUT_INPUT_PRIMITIVE, ESSL_PRIMITIVE_LINES_ADJACENCY,
               essl_pset_input_primitive),
    ESSL_PGEOM("triangles", ESSL_LAYOUT_INPUT_PRIMITIVE, ESSL_PRIMITIVE_TRIANGLES, essl_pset_input_primitive),
    ESSL_PGEOM("triangles_adjacency", ESSL_LAYOUT_INPUT_PRIMITIVE, ESSL_PRIMITIVE_TRIANGLES_ADJACENCY,
               essl_pset_input_primitive),
    ESSL_PGEOM("points", ESSL_LAYOUT_OUTPUT_PRIMITIVE, ESSL_OUTPUT_POINTS, essl_pset_output_primitive),
    ESSL_PGEOM("line_strip", ESSL_LAYOUT_OUTPUT_PRIMITIVE, ESSL_OUTPUT_LINE_STRIP, essl_pset_output_primitive),
    ESSL_PGEOM("triangle_strip", ESSL_LAYOUT_OUTPUT_PRIMITIVE, ESSL_OUTPUT_TRIANGLE_STRIP, essl_pset_output_primitive),
    {ESSL_PNAME("yuv"), ESSL_LAYOUT_YUV, ESSL_VERSION_300, ESSL_EXT_EXT_YUV_TARGET, 1, essl_pset_yuv},
};

// std430 must stay last, because shaders before 3.10 search only the first 17 rows. The value 0 is
// a real setting for shared, column_major and r32ui, so whether something was given has to be read
// from the mask and not from the value. The block value 3 is tested by number in
// essl_pblock_declaration.
const essl_layout_format_row essl_layout_block_and_format_qualifiers[18] = {
    {ESSL_PNAME("shared"), 0, ESSL_LAYOUT_BLOCK},          {ESSL_PNAME("packed"), 1, ESSL_LAYOUT_BLOCK},
    {ESSL_PNAME("std140"), 2, ESSL_LAYOUT_BLOCK},          {ESSL_PNAME("row_major"), 1, ESSL_LAYOUT_MATRIX},
    {ESSL_PNAME("column_major"), 0, ESSL_LAYOUT_MATRIX},   {ESSL_PNAME("r11f_g11f_b10f"), 11, ESSL_LAYOUT_PLS_FORMAT},
    {ESSL_PNAME("r32f"), 10, ESSL_LAYOUT_SHARED_FORMAT},   {ESSL_PNAME("rg16f"), 9, ESSL_LAYOUT_PLS_FORMAT},
    {ESSL_PNAME("rgb10_a2"), 8, ESSL_LAYOUT_PLS_FORMAT},   {ESSL_PNAME("rgba8"), 7, ESSL_LAYOUT_SHARED_FORMAT},
    {ESSL_PNAME("rg16"), 6, ESSL_LAYOUT_PLS_FORMAT},       {ESSL_PNAME("rgba8i"), 5, ESSL_LAYOUT_SHARED_FORMAT},
    {ESSL_PNAME("rg16i"), 4, ESSL_LAYOUT_PLS_FORMAT},      {ESSL_PNAME("rgb10_a2ui"), 3, ESSL_LAYOUT_PLS_FORMAT},
    {ESSL_PNAME("rgba8ui"), 2, ESSL_LAYOUT_SHARED_FORMAT}, {ESSL_PNAME("rg16ui"), 1, ESSL_LAYOUT_PLS_FORMAT},
    {ESSL_PNAME("r32ui"), 0, ESSL_LAYOUT_SHARED_FORMAT},   {ESSL_PNAME("std430"), 3, ESSL_LAYOUT_BLOCK},
};

// A name that also stands in the format table above must carry ESSL_LAYOUT_SHARED_FORMAT in both.
// With differing bits, one word would set two bits in the mask and be rejected where only one of
// them is allowed.
const essl_layout_image_row essl_layout_image_formats[14] = {
    {ESSL_PNAME("r8"), 1, ESSL_LAYOUT_IMAGE_FORMAT},
    {ESSL_PNAME("rgba32f"), 2, ESSL_LAYOUT_IMAGE_FORMAT},
    {ESSL_PNAME("rgba16f"), 3, ESSL_LAYOUT_IMAGE_FORMAT},
    {ESSL_PNAME("r32f"), ESSL_IMAGE_FORMAT_R32F, ESSL_LAYOUT_SHARED_FORMAT},
    {ESSL_PNAME("rgba8"), 5, ESSL_LAYOUT_SHARED_FORMAT},
    {ESSL_PNAME("rgba8_snorm"), 6, ESSL_LAYOUT_IMAGE_FORMAT},
    {ESSL_PNAME("rgba32i"), 7, ESSL_LAYOUT_IMAGE_FORMAT},
    {ESSL_PNAME("rgba16i"), 8, ESSL_LAYOUT_IMAGE_FORMAT},
    {ESSL_PNAME("rgba8i"), 10, ESSL_LAYOUT_SHARED_FORMAT},
    {ESSL_PNAME("r32i"), ESSL_IMAGE_FORMAT_R32I, ESSL_LAYOUT_IMAGE_FORMAT},
    {ESSL_PNAME("rgba32ui"), 11, ESSL_LAYOUT_IMAGE_FORMAT},
    {ESSL_PNAME("rgba16ui"), 12, ESSL_LAYOUT_IMAGE_FORMAT},
    {ESSL_PNAME("rgba8ui"), 14, ESSL_LAYOUT_SHARED_FORMAT},
    // Also a pixel-local-storage format, like the other shared names.
    {ESSL_PNAME("r32ui"), ESSL_IMAGE_FORMAT_R32UI, ESSL_LAYOUT_SHARED_FORMAT},
};

// Each equation has its own bit, fifteen in all, and the last row is their union: 0x7fff has the
// bits 0x1 to 0x4000 set.
const essl_layout_blend_row essl_layout_blend_equations[16] = {
    {ESSL_PNAME("blend_support_multiply"), 0x1},          {ESSL_PNAME("blend_support_screen"), 0x2},
    {ESSL_PNAME("blend_support_overlay"), 0x4},           {ESSL_PNAME("blend_support_darken"), 0x8},
    {ESSL_PNAME("blend_support_lighten"), 0x10},          {ESSL_PNAME("blend_support_colordodge"), 0x20},
    {ESSL_PNAME("blend_support_colorburn"), 0x40},        {ESSL_PNAME("blend_support_hardlight"), 0x80},
    {ESSL_PNAME("blend_support_softlight"), 0x100},       {ESSL_PNAME("blend_support_difference"), 0x200},
    {ESSL_PNAME("blend_support_exclusion"), 0x400},       {ESSL_PNAME("blend_support_hsl_hue"), 0x800},
    {ESSL_PNAME("blend_support_hsl_saturation"), 0x1000}, {ESSL_PNAME("blend_support_hsl_color"), 0x2000},
    {ESSL_PNAME("blend_support_hsl_luminosity"), 0x4000}, {ESSL_PNAME("blend_support_all_equations"), 0x7fff},
};

// Reads the items between the parentheses, which the caller handles. Values and bits are added to
// what qualifiers and mask already hold, so several lists can build up one declaration. Returns 0
// when parsing cannot go on, and 1 also after problems that were merely reported.
int essl_parse_layout_qualifier_list(essl_parser *parser, essl_qualifiers *qualifiers, uint32_t *mask)
{
    bool points = false;
    for (;;) {
        essl_token_slot name;
        const uint32_t code = essl_parser_peek(parser, &name);
        // The wrong token is reported but not skipped yet; it then runs through the tables like a
        // name and is dealt with as an unmatched one below.
        if (!essl_pis_word(code))
            essl_preport(parser, ESSL_ERROR_CODE_L0001, "Expected token '%s', found '%s'\n",
                         essl_token_kind_name(ESSL_TOKEN_IDENTIFIER), essl_token_kind_name(code));
        // The tables are tried in turn for as long as the answer is 0. A 1 or a -1 stops the
        // search.
        int matched = essl_pvalued_item(parser, name, qualifiers, mask);
        if (matched == 0)
            matched = essl_pkeyword_item(parser, name, qualifiers, mask, &points);
        if (matched == 0)
            matched = essl_pformat_item(parser, name, qualifiers, mask);
        if (matched < 0)
            return 0;
        if (matched == 0) {
            // The token's text comes with a length, while the message needs a plain string, hence
            // the conversion. If it yields null, the list is given up.
            const char *text = essl_parser_name(parser, name.text, name.length);
            if (text == nullptr)
                return 0;
            essl_preport(parser, ESSL_ERROR_CODE_S0059, "Expected layout qualifier identifier, got '%s'\n", text);
            // Words are passed over; anything else ends the list below, so
            // the loop always moves on.
            if (code == ESSL_TOKEN_IDENTIFIER || code >= ESSL_TOKEN_FIRST_WORD)
                essl_parser_consume(parser);
        }
        if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_COMMA)
            essl_parser_consume(parser);
        // The list goes on for as long as a word follows. The closing parenthesis is left in place
        // for the caller to check.
        if (!essl_pis_word(essl_parser_peek(parser, nullptr)))
            break;
    }
    if (!points)
        return 1;
    // The closing parenthesis is still the current token here, so the interface keyword is the
    // second one. With layout(points) in, that is the in keyword and points becomes the input
    // primitive; with out it becomes the output primitive.
    const bool input = essl_parser_peek(parser, nullptr) == ESSL_TOKEN_RIGHT_PAREN &&
                       essl_parser_peek_second(parser, nullptr) == essl_ptoken_in;
    if (input) {
        *mask |= ESSL_LAYOUT_INPUT_PRIMITIVE;
        // The usual agreement check applies, so points after an earlier, different input primitive
        // fails here.
        return essl_pset_input_primitive(parser, qualifiers, ESSL_PRIMITIVE_POINTS);
    }
    *mask |= ESSL_LAYOUT_OUTPUT_PRIMITIVE;
    return essl_pset_output_primitive(parser, qualifiers, ESSL_OUTPUT_POINTS);
}

// Tells a standalone declaration such as layout(std140) uniform; from one that declares something,
// such as layout(location = 0) in vec4 a;. It reads ahead through the token queue without
// consuming anything, so either parser can still start at the layout token.
int essl_tokens_are_layout_declaration(essl_parser *parser)
{
    if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_LAYOUT)
        return 0;
    // The current token sits in a slot; when it is the pushed-back one, the
    // peek slot holds the next; the rest wait in the lexer's queue.
    const essl_token_record *record = parser->lexer->tokens;
    uint32_t code = ESSL_TOKEN_UNKNOWN;
    // With both slots filled, the queue's head is the third token. Otherwise the head is the
    // second, and record has to move one further so that it again points behind code.
    if (parser->pushback.code != ESSL_TOKEN_UNKNOWN && parser->peek.code != ESSL_TOKEN_UNKNOWN)
        code = parser->peek.code;
    else if (record != nullptr) {
        code = record->code;
        record = record->next;
    }
    bool found = false;
    while (code != ESSL_TOKEN_UNKNOWN) {
        const uint32_t next = record != nullptr ? record->code : ESSL_TOKEN_UNKNOWN;
        // The token right after the interface keyword settles it: a semicolon means a standalone
        // declaration, and anything else means that a type or a name follows.
        if (found)
            return code == ESSL_TOKEN_SEMICOLON;
        // The search stops at the end of the declaration, which keeps it
        // linear over a unit.
        if (code == ESSL_TOKEN_SEMICOLON || code == ESSL_TOKEN_LEFT_BRACE)
            return 0;
        if (essl_pis_interface_keyword(code)) {
            found = true;
            // uniform atomic_uint counts as one keyword.
            if (code == essl_ptoken_uniform && next == essl_ptoken_atomic_uint && record != nullptr)
                record = record->next;
        }
        // Past the end of the queue the code becomes ESSL_TOKEN_UNKNOWN, which ends the loop with
        // the answer 0.
        code = record != nullptr ? record->code : ESSL_TOKEN_UNKNOWN;
        record = record != nullptr ? record->next : nullptr;
    }
    return 0;
}

namespace {

// One row ties a mask bit to the single stage in which it may appear.
struct essl_pstage_rule {
    uint32_t bit;
    uint32_t stage;
    // The text is used directly as the format and without arguments, so it must not contain a
    // percent sign.
    const char *message;
};

// Only the first broken rule is reported, so the order of the rows decides the message. In a
// vertex shader, a mask with both local sizes and early_fragment_tests gives the work-group text.
// A bit newly allowed for in declarations needs a row here if it is tied to a stage.
const essl_pstage_rule essl_pinput_rules[] = {
    {ESSL_LAYOUT_LOCAL_SIZE, essl_pstage_compute, "Work-group size qualifiers are allowed only in compute shaders\n"},
    {ESSL_LAYOUT_EARLY_FRAGMENT_TESTS, essl_pstage_fragment,
     "'early_fragment_tests' layout qualifier is allowed only in fragment shaders\n"},
    {ESSL_LAYOUT_TESS_MODE, essl_pstage_tess_evaluation,
     "Primitive mode layout qualifiers are allowed only in tessellation evaluation shaders\n"},
    {ESSL_LAYOUT_SPACING, essl_pstage_tess_evaluation,
     "Vertex spacing layout qualifiers are allowed only in tessellation evaluation shaders\n"},
    {ESSL_LAYOUT_ORDERING, essl_pstage_tess_evaluation,
     "Ordering layout qualifiers are allowed only in tessellation evaluation shaders\n"},
    {ESSL_LAYOUT_POINT_MODE, essl_pstage_tess_evaluation,
     "'point_mode' layout qualifier is allowed only in tessellation evaluation shaders\n"},
    {ESSL_LAYOUT_INPUT_PRIMITIVE, essl_pstage_geometry,
     "Primitive mode layout qualifiers are allowed only in geometry shaders\n"},
    {ESSL_LAYOUT_INVOCATIONS, essl_pstage_geometry,
     "'invocations' layout qualifiers are allowed only in geometry shaders\n"},
    {ESSL_LAYOUT_NUM_VIEWS, essl_pstage_vertex, "'num_views' layout qualifiers are allowed only in vertex shaders\n"},
};

const essl_pstage_rule essl_poutput_rules[] = {
    {ESSL_LAYOUT_BLEND_SUPPORT, essl_pstage_fragment,
     "Blend support layout qualifier is allowed only in fragment shaders\n"},
    {ESSL_LAYOUT_VERTICES, essl_pstage_tess_control,
     "'vertices' layout qualifier is allowed only in tessellation control shaders\n"},
    {ESSL_LAYOUT_MAX_VERTICES, essl_pstage_geometry,
     "'max_vertices' layout qualifier is allowed only in geometry shaders\n"},
    {ESSL_LAYOUT_OUTPUT_PRIMITIVE, essl_pstage_geometry,
     "Output primitive mode layout qualifiers are allowed only in geometry shaders\n"},
};

// The first stage rule the mask breaks, reported; false then.
template <size_t N> bool essl_pstage_rules(essl_parser *parser, uint32_t mask, const essl_pstage_rule (&rules)[N])
{
    // A rule applies only if its bit is in the mask, so qualifiers that were not written are never
    // held against the stage.
    for (const essl_pstage_rule &rule : rules)
        if ((mask & rule.bit) != 0 && parser->shader->kind != rule.stage) {
            essl_preport(parser, ESSL_ERROR_CODE_S0060, rule.message);
            return false;
        }
    return true;
}

// Accepts the result of a node constructor as it is: null is taken as a failed allocation and
// handled here, so the callers need no check of their own. The position is set before the node
// joins the tree.
bool essl_pappend_layout(essl_parser *parser, essl_node *collector, essl_node *node)
{
    if (node == nullptr)
        return essl_parser_out_of_memory(parser) != 0;
    essl_parser_set_position(parser, node);
    return essl_node_append_child(parser->log, collector, node, parser->tree_pool) != 0;
}

bool essl_plocal_sizes_agree(essl_parser *parser, const essl_qualifiers *q)
{
    const essl_node *earlier = parser->layout->input_layout;
    // With no earlier input declaration there is nothing to disagree with, and the first one sets
    // the sizes.
    if (earlier == nullptr)
        return true;
    const struct {
        int64_t now;
        int64_t before;
        const char *name;
    } sizes[] = {{q->local_size_x, earlier->decl_data.local_size_x, "local_size_x"},
                 {q->local_size_y, earlier->decl_data.local_size_y, "local_size_y"},
                 {q->local_size_z, earlier->decl_data.local_size_z, "local_size_z"}};
    // All three sizes are compared, including those not written this time, which still hold their
    // initial value. After local_size_x = 8, local_size_y = 4, a later declaration with only
    // local_size_x = 8 is reported for local_size_y.
    for (const auto &size : sizes)
        if (size.now != size.before) {
            essl_preport(parser, ESSL_ERROR_CODE_S0060,
                         "%s qualifier was not set in the first declaraton or had a different value\n", size.name);
            return false;
        }
    return true;
}

// Returns 1 after a reported misuse, so that parsing continues without the declaration taking
// effect, and 0 only if the node cannot be created or appended. Every check comes before the first
// change to parser->layout.
int essl_pinput_declaration(essl_parser *parser, essl_node *collector, const essl_qualifiers *q, uint32_t mask)
{
    const uint32_t allowed = ESSL_LAYOUT_LOCAL_SIZE | ESSL_LAYOUT_EARLY_FRAGMENT_TESTS | ESSL_LAYOUT_TESS_MODE |
                             ESSL_LAYOUT_SPACING | ESSL_LAYOUT_ORDERING | ESSL_LAYOUT_POINT_MODE |
                             ESSL_LAYOUT_INPUT_PRIMITIVE | ESSL_LAYOUT_INVOCATIONS | ESSL_LAYOUT_NUM_VIEWS;
    if ((mask & ~allowed) != 0) {
        essl_preport(parser, ESSL_ERROR_CODE_L0001, "Unexpected layout qualifier(s) found for 'in' interface\n");
        return 1;
    }
    // The stage is checked first, so sizes are compared only in a compute shader.
    if (!essl_pstage_rules(parser, mask, essl_pinput_rules) ||
        ((mask & ESSL_LAYOUT_LOCAL_SIZE) != 0 && !essl_plocal_sizes_agree(parser, q)))
        return 1;
    essl_node *node = essl_node_new_input_layout_decl(parser->tree_pool, q->local_size_x, q->local_size_y,
                                                      q->local_size_z, q->invocations, q->input_primitive);
    if (!essl_pappend_layout(parser, collector, node))
        return 0;
    essl_shader_layout_state *layout = parser->layout;
    // The newest node replaces the earlier one and is what essl_plocal_sizes_agree compares with
    // next time.
    layout->input_layout = node;
    layout->early_fragment_tests |= q->early_fragment_tests;
    // Combining with OR is right only because essl_pagree has let through nothing but equal or
    // unset values: 2 with 2 stays 2, and 0 with 2 gives 2. Without that check, 1 and 2 would
    // merge into 3, which is another mode.
    layout->tess_mode |= q->tess_mode;
    layout->vertex_spacing |= q->vertex_spacing;
    layout->ordering |= q->ordering;
    layout->point_mode |= q->point_mode;
    layout->input_primitive |= q->input_primitive;
    // The unset value is not 0 here, so OR would not work. The mask decides, and a declaration
    // without invocations leaves the earlier number alone.
    if ((mask & ESSL_LAYOUT_INVOCATIONS) != 0)
        layout->invocations = q->invocations;
    if ((mask & ESSL_LAYOUT_NUM_VIEWS) != 0)
        layout->num_views = q->num_views;
    return 1;
}

// Built like essl_pinput_declaration: allowed bits, then stage, then limits, then the node, and
// the shared state last.
int essl_poutput_declaration(essl_parser *parser, essl_node *collector, const essl_qualifiers *q, uint32_t mask)
{
    const uint32_t allowed =
        ESSL_LAYOUT_BLEND_SUPPORT | ESSL_LAYOUT_VERTICES | ESSL_LAYOUT_OUTPUT_PRIMITIVE | ESSL_LAYOUT_MAX_VERTICES;
    if ((mask & ~allowed) != 0) {
        essl_preport(parser, ESSL_ERROR_CODE_L0001, "Unexpected layout qualifier(s) found for 'out' interface\n");
        return 1;
    }
    if (!essl_pstage_rules(parser, mask, essl_poutput_rules))
        return 1;
    // The limit is inclusive, so 256 passes and 257 is reported. The mask test keeps the unset
    // value out of the comparison.
    if ((mask & ESSL_LAYOUT_MAX_VERTICES) != 0 && q->max_vertices > essl_pmax_geometry_vertices) {
        essl_preport(parser, ESSL_ERROR_CODE_S0060,
                     "Value of 'max_vertices' layout qualifier not allowed to exceed gl_MaxGeometryOutputVertices\n");
        return 1;
    }
    // The node carries only the blend support and the patch vertices; the output primitive and
    // max_vertices are kept in parser->layout alone.
    essl_node *node = essl_node_new_output_layout_decl(parser->tree_pool, q->blend_support, q->vertices);
    if (!essl_pappend_layout(parser, collector, node))
        return 0;
    essl_shader_layout_state *layout = parser->layout;
    layout->output_primitive |= q->output_primitive;
    layout->blend_support |= q->blend_support;
    // Storing only when the bit is set keeps an earlier vertex count from being overwritten by a
    // declaration that does not mention it.
    if ((mask & ESSL_LAYOUT_VERTICES) != 0)
        layout->output_patch_vertices = q->vertices;
    if ((mask & ESSL_LAYOUT_MAX_VERTICES) != 0)
        layout->max_vertices = q->max_vertices;
    return 1;
}

// Called with uniform still unconsumed. It takes that token and then atomic_uint even after a
// reported mistake, so the parser ends behind both keywords. No node is made; the result is an
// entry in parser->atomic_offsets.
int essl_patomic_declaration(essl_parser *parser, const essl_qualifiers *q, uint32_t mask)
{
    essl_parser_consume(parser);
    if ((mask & ~(ESSL_LAYOUT_BINDING | ESSL_LAYOUT_OFFSET)) != 0)
        essl_preport(parser, ESSL_ERROR_CODE_L0001,
                     "Unexpected layout qualifier(s) found for uniform atomic_uint layout declaration\n");
    else if ((mask & ESSL_LAYOUT_BINDING) == 0)
        essl_preport(parser, ESSL_ERROR_CODE_L0001,
                     "binding layout qualifier has to be specifed for uniform atomic_uint layout declaration\n");
    else if (q->binding >= essl_patomic_bindings)
        essl_preport(parser, ESSL_ERROR_CODE_S0059,
                     "Binding point in layout declaration (binding = %lld) exceeds the number of atomic counter "
                     "bindings (maximum allowed is %d)\n",
                     static_cast<long long>(q->binding), static_cast<int>(essl_patomic_bindings - 1));
    else
        parser->atomic_offsets[q->binding] = (mask & ESSL_LAYOUT_OFFSET) != 0 ? q->offset : 0;
    return essl_parser_expect(parser, essl_ptoken_atomic_uint, nullptr);
}

// Sets the defaults for later blocks, kept separately for uniform and buffer, and also records
// them as a node. Misuse returns 1 and leaves the defaults as they were.
int essl_pblock_declaration(essl_parser *parser, essl_node *collector, uint32_t keyword, const essl_qualifiers *q,
                            uint32_t mask)
{
    if ((mask & ~(ESSL_LAYOUT_BLOCK | ESSL_LAYOUT_MATRIX)) != 0) {
        essl_preport(parser, ESSL_ERROR_CODE_L0001,
                     "Unexpected layout qualifier(s) found for uniform block layout declaration\n");
        return 1;
    }
    const bool buffer = keyword == essl_ptoken_buffer;
    // The 3 is the value of the std430 row in the format table, so the two must change together.
    if ((mask & ESSL_LAYOUT_BLOCK) != 0 && q->block_layout == 3 && !buffer) {
        essl_preport(parser, ESSL_ERROR_CODE_L0001,
                     "std430 layout qualifier can only be used in storage buffer layout declaration\n");
        return 1;
    }
    // Each default changes only if it was written: layout(row_major) uniform; leaves the block
    // layout as it was.
    if ((mask & ESSL_LAYOUT_BLOCK) != 0)
        (buffer ? parser->buffer_block_layout : parser->uniform_block_layout) = q->block_layout;
    if ((mask & ESSL_LAYOUT_MATRIX) != 0)
        (buffer ? parser->buffer_matrix_layout : parser->uniform_matrix_layout) = q->row_major;
    essl_node *node = buffer ? essl_node_new_buffer_layout_decl(parser->tree_pool, q->block_layout, q->row_major)
                             : essl_node_new_uniform_layout_decl(parser->tree_pool, q->block_layout, q->row_major);
    return essl_pappend_layout(parser, collector, node);
}

int essl_ppls_declaration(essl_parser *parser, essl_node *collector, uint32_t keyword, const essl_qualifiers *q,
                          uint32_t mask)
{
    // Two conditions must hold: nothing but format bits, and at least one format that is known to
    // pixel local storage. A pure image format such as rgba32f therefore fails the second one.
    if ((mask & ~(ESSL_LAYOUT_PLS_FORMAT | ESSL_LAYOUT_SHARED_FORMAT | ESSL_LAYOUT_IMAGE_FORMAT)) != 0 ||
        (mask & (ESSL_LAYOUT_PLS_FORMAT | ESSL_LAYOUT_SHARED_FORMAT)) == 0) {
        essl_preport(parser, ESSL_ERROR_CODE_S0060,
                     "Unexpected layout qualifiers(s) found for local storage block layout declaration\n");
        return 1;
    }
    // The caller lets only codes 209 to 211 get here, so the index lies between 0 and 2, one entry
    // for each keyword.
    parser->pls_formats[keyword - essl_ptoken_pixel_local] = q->pls_format;
    return essl_pappend_layout(parser, collector, essl_node_new_pls_layout_decl(parser->tree_pool, q->pls_format));
}

} // namespace

// Expects the layout token to be current, as essl_tokens_are_layout_declaration has it, and stops
// behind the interface keyword; the semicolon is not read here.
int essl_parse_layout_declaration(essl_parser *parser, essl_node *collector)
{
    essl_qualifiers q;
    essl_qualifiers_init(&q);
    uint32_t mask = 0;
    // The flag lives in the parser, so it has to be cleared or a repeat from an earlier
    // declaration would still show.
    parser->duplicate_image_format = 0;
    // Several lists in a row fill the same qualifiers and mask, so layout(std140)
    // layout(row_major) uniform; acts like a single list. Contradictions between them count as
    // being within one declaration.
    while (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LAYOUT) {
        essl_parser_consume(parser);
        if (!essl_parser_expect(parser, ESSL_TOKEN_LEFT_PAREN, nullptr) ||
            !essl_parse_layout_qualifier_list(parser, &q, &mask) ||
            !essl_parser_expect(parser, ESSL_TOKEN_RIGHT_PAREN, nullptr))
            return 0;
    }
    essl_token_slot keyword;
    const uint32_t code = essl_parser_peek(parser, &keyword);
    if (!essl_pis_interface_keyword(code)) {
        essl_preport(parser, ESSL_ERROR_CODE_L0001, "Interface qualifier expected, got '%s'\n",
                     essl_token_kind_name(code));
        return 0;
    }
    // This must be tested before the keyword is consumed: the atomic function takes uniform
    // itself, and the general uniform path would treat the declaration as a block default.
    if (code == essl_ptoken_uniform && essl_parser_peek_second(parser, nullptr) == essl_ptoken_atomic_uint)
        return essl_patomic_declaration(parser, &q, mask);
    essl_parser_consume(parser);
    if (code == essl_ptoken_in)
        return essl_pinput_declaration(parser, collector, &q, mask);
    if (code == essl_ptoken_out)
        return essl_poutput_declaration(parser, collector, &q, mask);
    if (code == essl_ptoken_uniform || code == essl_ptoken_buffer)
        return essl_pblock_declaration(parser, collector, code, &q, mask);
    // After the keyword check above and the branches before this line, only the pixel local codes
    // are left.
    return essl_ppls_declaration(parser, collector, code, &q, mask);
}
