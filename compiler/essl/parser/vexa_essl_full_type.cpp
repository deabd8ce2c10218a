// Fully specified types: the qualifier sequence with its order and
// duplicate rules, the start of interface blocks, the checks of each
// declaration context, type specifiers with struct definitions, array
// dimensions, and the predicates that tell a declaration from an expression.

#include <string.h>

#include "compiler/essl/parser/vexa_essl_layout_qualifier.h"
#include "compiler/essl/parser/vexa_essl_parserp.h"

namespace {

const uint32_t essl_ptoken_in = 70;
const uint32_t essl_ptoken_out = 82;
const uint32_t essl_ptoken_uniform = 89;
// The three pixel-local codes must stay consecutive. The range tests accept 209 to 211, and both
// the shift in essl_pstorage_bit and the index into pls_formats subtract 209 from the code, so the
// keywords map to 0, 1 and 2.
const uint32_t essl_ptoken_pixel_local = 209;
const uint32_t essl_ptoken_pixel_local_out = 211;
const uint32_t essl_ptoken_buffer = 233;

const uint32_t essl_pstage_fragment = 2;

const uint32_t essl_pio_storage = ESSL_STORAGE_IN | ESSL_STORAGE_OUT;
const uint32_t essl_pinterface_storage =
    ESSL_STORAGE_UNIFORM | ESSL_STORAGE_IN | ESSL_STORAGE_OUT | ESSL_STORAGE_BUFFER;
// The shared bit stands for a format name whose meaning is still open. It becomes the pixel-local
// or the image bit once the block keyword or the type is known, so a check made before that point
// has to test all three bits.
const uint32_t essl_pformat_bits = ESSL_LAYOUT_PLS_FORMAT | ESSL_LAYOUT_IMAGE_FORMAT | ESSL_LAYOUT_SHARED_FORMAT;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Messages come from this file's own texts; the result is the failure.
template <typename... Args> bool essl_pfail(essl_parser *parser, uint32_t code, const char *format, Args... args)
{
    // Messages carry the parser's current position, so a caller that wants to point at an earlier
    // token must set parser->position first. The false result turns into 0 in the int functions,
    // while the pointer functions add a comma and nullptr.
    _essl_error_report(parser->log, code, parser->position, format, args...);
    return false;
}
#pragma GCC diagnostic pop

// Token text comes with a length, so essl_parser_name has to turn it into a string before it can
// fill a '%s'. When that gives null, no message is reported here. The result is false on both
// paths, and the callers in this file ignore it.
bool essl_preport_name(essl_parser *parser, uint32_t code, const char *format, const char *text, int32_t length)
{
    const char *name = essl_parser_name(parser, text, length);
    return name != nullptr && (essl_pfail(parser, code, format, name), false);
}

uint32_t essl_pversion(const essl_parser *parser)
{
    return parser->extensions->version;
}

// This is the condition under which 'inout' may qualify something other than a parameter: a
// fragment shader, a version other than 1.00 and the framebuffer fetch extension. The storage,
// 'yuv' and layout checks all ask it, so they agree on when such variables exist.
bool essl_pfragment_fetch(const essl_parser *parser)
{
    return parser->shader->kind == essl_pstage_fragment && essl_pversion(parser) != ESSL_VERSION_100 &&
           essl_extension_is_enabled(parser->extensions, ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH);
}

uint32_t essl_pbit_count(uint32_t bits)
{
    return static_cast<uint32_t>(__builtin_popcount(bits));
}

bool essl_pis_block_keyword(uint32_t code)
{
    return code == essl_ptoken_in || code == essl_ptoken_out || code == essl_ptoken_uniform ||
           code == essl_ptoken_buffer || (code >= essl_ptoken_pixel_local && code <= essl_ptoken_pixel_local_out);
}

bool essl_pis_pls_keyword(uint32_t code)
{
    return code >= essl_ptoken_pixel_local && code <= essl_ptoken_pixel_local_out;
}

// The storage bit of a storage keyword; the words that are no storage
// qualifier in this version set every bit, so they fail the single-storage
// rule.
uint32_t essl_pstorage_bit(uint32_t code, int32_t value)
{
    if (essl_pis_pls_keyword(code))
        return ESSL_STORAGE_PIXEL_LOCAL << (code - essl_ptoken_pixel_local);
    // A negative table value marks a word that is no storage qualifier here. 0x1fff has 13 bits
    // set, so the "more than one bit" tests reject it even when it stands alone, and it also
    // collides with a storage bit set earlier in the sequence.
    return value < 0 ? 0x1fffu : static_cast<uint32_t>(value);
}

// The keyword opens an interface block: the next name is not declared here,
// or names a block.
bool essl_pstarts_block(essl_parser *parser, uint32_t code)
{
    if (essl_pversion(parser) == ESSL_VERSION_100 || !essl_pis_block_keyword(code))
        return false;
    // The keyword must still be the current token here, because the decision rests on the token
    // after it. In 'in vec4 v' that token is a type keyword, so the answer is no without any
    // lookup.
    essl_token_slot name;
    if (essl_parser_peek_second(parser, &name) != ESSL_TOKEN_IDENTIFIER)
        return false;
    // With S declared as a struct in the current scope, 'uniform S s' is an ordinary variable,
    // while 'uniform Foo' with Foo undeclared opens a block. Just the current scope is searched,
    // so a name declared further out counts as undeclared. A known block name also answers yes,
    // which leaves the redeclaration to the block's own parsing.
    const essl_symbol *symbol = essl_scope_lookup_local(parser->current_scope, name.text, name.length);
    return symbol == nullptr || (symbol->type != nullptr && symbol->type->kind == ESSL_TYPE_INTERFACE_BLOCK);
}

// One entry of a rule table: a layout mask that has at least one of these bits earns the message.
// The message is used as a format string without arguments, so its text must not contain a percent
// sign.
struct essl_pmask_rule {
    uint32_t bits;
    const char *message;
};

// Block-start rules on the mask alone, in their order.
const essl_pmask_rule essl_pblock_mask_rules[] = {
    {ESSL_LAYOUT_EARLY_FRAGMENT_TESTS, "Interface blocks cannot have 'early_fragment_tests' qualifier\n"},
    {ESSL_LAYOUT_BLEND_SUPPORT, "Interface blocks cannot have blend qualifiers\n"},
    {ESSL_LAYOUT_TESS_MODE | ESSL_LAYOUT_INPUT_PRIMITIVE | ESSL_LAYOUT_OUTPUT_PRIMITIVE,
     "Interface blocks cannot have primitive mode qualifiers\n"},
    {ESSL_LAYOUT_SPACING, "Interface blocks cannot have vertex spacing qualifiers\n"},
    {ESSL_LAYOUT_ORDERING, "Interface blocks cannot have ordering qualifiers\n"},
    {ESSL_LAYOUT_POINT_MODE, "Interface blocks cannot have 'point_mode' qualifier\n"},
    {ESSL_LAYOUT_NUM_VIEWS, "Interface blocks cannot have 'num_views' qualifier\n"},
    {ESSL_LAYOUT_LOCAL_SIZE, "Interface blocks cannot have local size qualifier\n"},
    {ESSL_LAYOUT_OFFSET, "Interface blocks cannot have 'offset' qualifier\n"},
    {ESSL_LAYOUT_YUV, "Interface blocks cannot have 'yuv' qualifier\n"},
};

// Layout qualifiers that only standalone declarations take (S0060).
const essl_pmask_rule essl_pstandalone_rules[] = {
    {ESSL_LAYOUT_EARLY_FRAGMENT_TESTS,
     "'early_fragment_tests' layout qualifier is only allowed for standalone interface qualifier 'in'\n"},
    {ESSL_LAYOUT_LOCAL_SIZE,
     "Local size layout qualifier is only allowed in compute shader for standalone interface qualifier 'in'\n"},
    {ESSL_LAYOUT_TESS_MODE | ESSL_LAYOUT_INPUT_PRIMITIVE | ESSL_LAYOUT_OUTPUT_PRIMITIVE,
     "Primitive mode layout qualifiers are only allowed for standalone interface qualifier 'in'\n"},
    {ESSL_LAYOUT_SPACING,
     "Vertex spacing layout qualifiers are only allowed for standalone interface qualifier 'in'\n"},
    {ESSL_LAYOUT_ORDERING, "Ordering layout qualifiers are only allowed for standalone interface qualifier 'in'\n"},
    {ESSL_LAYOUT_POINT_MODE, "'point_mode' layout qualifier is only allowed for standalone interface qualifier 'in'\n"},
    {ESSL_LAYOUT_BLEND_SUPPORT,
     "Blend support layout qualifier is only allowed for standalone interface qualifier 'out'\n"},
    {ESSL_LAYOUT_NUM_VIEWS, "'num_views' layout qualifier is only allowed for standalone interface qualifier 'in'\n"},
};

// The table length is deduced from the array, so entries can be added without touching a count.
// The first matching entry ends the walk, which makes the table order decide the message when
// several forbidden bits are set.
template <size_t N>
bool essl_pmask_rules(essl_parser *parser, uint32_t code, uint32_t mask, const essl_pmask_rule (&rules)[N])
{
    for (const essl_pmask_rule &rule : rules)
        if ((mask & rule.bits) != 0)
            return essl_pfail(parser, code, rule.message);
    return true;
}

// State of one qualifier sequence, created by essl_parse_fully_specified_type and handed through
// the checks. The qualifier set belongs to the caller and is filled in place.
struct essl_psequence {
    essl_qualifiers *q;
    // Records which kinds of layout qualifier were written, while their values go into the
    // qualifier set. The checks read the mask, because a value alone can't tell "not written" from
    // a default.
    uint32_t mask;
    // The storage the caller's set held before the call.
    uint32_t saved_storage;
    // Class of the previous qualifier, for the order rule. It starts at 0 and is updated for each
    // accepted qualifier.
    int32_t last_class;
    // The block keyword is current.
    bool block;
};

// The checks of a storage keyword that opens an interface block.
bool essl_pblock_start(essl_parser *parser, uint32_t context, essl_psequence *s, uint32_t code)
{
    essl_qualifiers *q = s->q;
    uint32_t &mask = s->mask;
    const bool pls = essl_pis_pls_keyword(code);
    if (pls) {
        // In front of a pixel-local block an open format name can only mean a pixel-local format.
        // Settling it first matters: the next test would otherwise replace the written format with
        // the parser's default, and the later format checks would see the wrong bit.
        if ((mask & ESSL_LAYOUT_SHARED_FORMAT) != 0)
            mask = (mask & ~ESSL_LAYOUT_SHARED_FORMAT) | ESSL_LAYOUT_PLS_FORMAT;
        if ((mask & ESSL_LAYOUT_PLS_FORMAT) == 0)
            q->pls_format = parser->pls_formats[code - essl_ptoken_pixel_local];
    }
    // The block keyword is not consumed, so the ordinary storage case never sees it. Uniform and
    // buffer therefore add their bit here, which lets the count below catch mixes: 'const uniform
    // Foo' gives two bits and is refused.
    if (code == essl_ptoken_uniform || code == essl_ptoken_buffer) {
        const uint32_t bit = code == essl_ptoken_uniform ? ESSL_STORAGE_UNIFORM : ESSL_STORAGE_BUFFER;
        if ((q->storage & bit) != 0)
            return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Variable qualifier specified twice\n");
        q->storage = q->storage | bit;
    }
    if (context == ESSL_TYPE_CONTEXT_BLOCK_MEMBER)
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Embedded interface block declaration is not allowed\n");
    if (essl_pbit_count(q->storage) > 1)
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Multiple interface block qualifiers specified\n");
    if (!essl_pmask_rules(parser, ESSL_ERROR_CODE_L0001, mask, essl_pblock_mask_rules))
        return false;
    const bool io = code == essl_ptoken_in || code == essl_ptoken_out;
    // An open format bit can survive to this point only in front of a block that is not
    // pixel-local, since the conversion above removed it for the others. Testing all three format
    // bits covers it.
    if (!pls && (mask & essl_pformat_bits) != 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060,
                          "Format qualifiers are illegal for this type of interface block\n");
    if (code == essl_ptoken_uniform && (mask & ESSL_LAYOUT_LOCATION) != 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Uniform blocks cannot have 'location' qualifier\n");
    // Either of the two extensions is enough to permit input and output blocks. The use report
    // further down names the OES one in both cases.
    if (io && !essl_extension_is_enabled(parser->extensions, ESSL_EXT_OES_SHADER_IO_BLOCKS) &&
        !essl_extension_is_enabled(parser->extensions, ESSL_EXT_EXT_SHADER_IO_BLOCKS))
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Invalid qualifier '%s' for interface block\n",
                          essl_token_kind_name(code));
    if (io && (mask & (ESSL_LAYOUT_BLOCK | ESSL_LAYOUT_MATRIX | ESSL_LAYOUT_BINDING)) != 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001,
                          "Uniform/buffer storage qualifiers are not allowed for input/output blocks\n");
    if (code == essl_ptoken_buffer && (mask & ESSL_LAYOUT_LOCATION) != 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Storage blocks cannot have 'location' qualifier\n");
    if (pls && (mask & ESSL_LAYOUT_IMAGE_FORMAT) != 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060,
                          "Image format layout qualifiers are illegal for local storage blocks\n");
    if (pls && (mask & ESSL_LAYOUT_LOCATION) != 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060, "Local storage blocks cannot have 'location' qualifier\n");
    if (io)
        essl_extension_report_use(parser->extensions, "Extension '%s' used, '%s' interface block declared\n",
                                  ESSL_EXT_OES_SHADER_IO_BLOCKS, essl_token_kind_name(code), nullptr, parser->position);
    if (code == essl_ptoken_uniform || code == essl_ptoken_buffer) {
        const bool buffer = code == essl_ptoken_buffer;
        // Packing and matrix order are filled in separately from the parser's running defaults, so
        // a block that states just one of them still inherits the other. The mask decides, which
        // is why a written value is never overwritten.
        if ((mask & ESSL_LAYOUT_BLOCK) == 0)
            q->block_layout = buffer ? parser->buffer_block_layout : parser->uniform_block_layout;
        if ((mask & ESSL_LAYOUT_MATRIX) == 0)
            q->row_major = buffer ? parser->buffer_matrix_layout : parser->uniform_matrix_layout;
    }
    // Tells the caller's loop to stop with the block keyword unread. The ordinary context and type
    // checks are skipped for blocks, so a rule that must hold for a block's qualifiers belongs in
    // this function.
    s->block = true;
    return true;
}

// One qualifier of the sequence; false after a message that abandons it.
bool essl_pqualifier(essl_parser *parser, uint32_t context, essl_psequence *s, uint32_t code, int32_t token_class)
{
    essl_qualifiers *q = s->q;
    const uint32_t version = essl_pversion(parser);
    // Versions 1.00 and 3.00 fix the order of the qualifier classes.
    if ((version == ESSL_VERSION_100 || version == ESSL_VERSION_300) && token_class < s->last_class)
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001,
                          "Qualifiers specified in incorrect order or the qualifier is not allowed for the "
                          "specified type\n");
    // Equal classes pass the order test, so several storage words or layout groups may follow each
    // other in versions 1.00 and 3.00. The test relies on the class numbers rising in the order
    // the language asks for.
    s->last_class = token_class;
    if (token_class == ESSL_TOKEN_CLASS_LAYOUT) {
        // Repeated layout groups all work on the same qualifier set and mask, so the later checks
        // judge them together and not group by group.
        essl_parser_consume(parser);
        return essl_parser_expect(parser, ESSL_TOKEN_LEFT_PAREN, nullptr) &&
               essl_parse_layout_qualifier_list(parser, q, &s->mask) &&
               essl_parser_expect(parser, ESSL_TOKEN_RIGHT_PAREN, nullptr);
    }
    // This has to come before essl_parse_qualifier_keyword, which consumes the keyword. Afterwards
    // the block name would no longer be the second token, and the keyword would be lost to the
    // code that parses the block.
    if (token_class == ESSL_TOKEN_CLASS_STORAGE && essl_pstarts_block(parser, code))
        return essl_pblock_start(parser, context, s, code);
    int32_t value = 0;
    if (!essl_parse_qualifier_keyword(parser, &value))
        return false;
    switch (token_class) {
    // A repeated 'invariant' is reported but parsing goes on, whereas a use outside global scope
    // abandons the type. 'precise' below treats repetition the same way, and the remaining
    // duplicate tests give up at once.
    case ESSL_TOKEN_CLASS_INVARIANT:
        if (q->invariant)
            essl_pfail(parser, ESSL_ERROR_CODE_L0001, "invariant qualifier specified twice\n");
        if (parser->current_scope != parser->global_scope)
            return essl_pfail(parser, ESSL_ERROR_CODE_S0035, "All uses of invariant must be at global scope\n");
        q->invariant = 1;
        return true;
    case ESSL_TOKEN_CLASS_PRECISE:
        if (q->precise)
            essl_pfail(parser, ESSL_ERROR_CODE_L0001, "precise qualifier specified twice\n");
        q->precise = 1;
        return true;
    case ESSL_TOKEN_CLASS_INTERPOLATION:
        if (q->interpolation != 0)
            return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Interpolation qualifier specified twice\n");
        q->interpolation = static_cast<uint32_t>(value);
        return true;
    case ESSL_TOKEN_CLASS_AUXILIARY:
        // The stored value later indexes the message tables in essl_pcontext_checks: 1 is
        // centroid, 2 is patch and 3 is sample. A new auxiliary word needs an entry in both
        // tables.
        if (q->auxiliary != 0)
            return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Storage qualifier specified twice\n");
        q->auxiliary = static_cast<uint32_t>(value);
        return true;
    case ESSL_TOKEN_CLASS_STORAGE: {
        const uint32_t bit = essl_pstorage_bit(code, value);
        if ((q->storage & bit) != 0)
            return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Variable qualifier specified twice\n");
        // All storage words share one class, so the class order can't catch this. In versions 1.00
        // and 3.00 the parameter 'const in float x' passes, while 'in const float x' arrives with
        // storage already set and fails. Later versions take either order.
        if (context == ESSL_TYPE_CONTEXT_PARAMETER && bit == ESSL_STORAGE_CONST && q->storage != 0 &&
            (version == ESSL_VERSION_100 || version == ESSL_VERSION_300))
            return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "'const' qualifier must be specified first\n");
        q->storage = q->storage | bit;
        return true;
    }
    case ESSL_TOKEN_CLASS_PRECISION:
        if (q->precision != 0)
            return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Precision specified twice\n");
        q->precision = static_cast<uint32_t>(value);
        return true;
    default:
        // What remains within the caller's class range are the memory qualifiers. They are plain
        // flags that may be combined, so repeating one changes nothing and brings no message.
        q->memory = q->memory | static_cast<uint32_t>(value);
        return true;
    }
}

// The rules of each context on the qualifiers alone.
bool essl_pcontext_checks(essl_parser *parser, uint32_t context, const essl_psequence &s)
{
    // Runs after the last qualifier and before the type is read, so nothing here may depend on the
    // type. The first broken rule ends the checks, which means the order of the tests also decides
    // which message a declaration with several mistakes gets.
    const essl_qualifiers *q = s.q;
    const uint32_t storage = q->storage;
    const uint32_t mask = s.mask;
    const uint32_t version = essl_pversion(parser);
    const uint32_t code = ESSL_ERROR_CODE_L0001;
    if (context == ESSL_TYPE_CONTEXT_PARAMETER) {
        const uint32_t allowed = ESSL_STORAGE_CONST | ESSL_STORAGE_ATTRIBUTE | ESSL_STORAGE_VARYING |
                                 ESSL_STORAGE_UNIFORM | ESSL_STORAGE_IN | ESSL_STORAGE_OUT | ESSL_STORAGE_INOUT;
        if ((storage & ~allowed) != 0)
            return essl_pfail(parser, code, "Storage qualifier not allowed in parameter declaration\n");
        static const char *const auxiliary[] = {nullptr, "Qualifier 'centroid' not allowed in parameter declaration\n",
                                                "Qualifier 'patch' not allowed in parameter declaration\n",
                                                "Qualifier 'sample' not allowed in parameter declaration\n"};
        // Centroid is tested before 'invariant' and the other auxiliary words after it. The order
        // matters only for the message: 'invariant centroid' complains about centroid, 'invariant
        // patch' about invariant.
        if (q->auxiliary == 1)
            return essl_pfail(parser, code, auxiliary[1]);
        if (q->invariant)
            return essl_pfail(parser, code, "Qualifier 'invariant' not allowed in parameter declaration\n");
        if (q->auxiliary != 0)
            return essl_pfail(parser, code, auxiliary[q->auxiliary]);
        // 'const' may accompany one direction, so it is left out of the count. 'const in' counts
        // as 1 and passes, 'in out' counts as 2 and fails.
        if (essl_pbit_count(storage & ~ESSL_STORAGE_CONST) > 1)
            return essl_pfail(parser, code, "Multiple variable qualifiers specified\n");
    } else {
        if (version == ESSL_VERSION_100 && (storage & (essl_pio_storage | ESSL_STORAGE_INOUT)) != 0)
            return essl_pfail(parser, code, "Storage qualifier not allowed in GLSL ES version 100\n");
        if ((storage & ESSL_STORAGE_INOUT) != 0 && !essl_pfragment_fetch(parser))
            return essl_pfail(parser, code, "Parameter qualifier only allowed in parameter declarations\n");
        // Unlike for parameters, 'const' counts here, so 'const in' outside a parameter list has
        // two bits and fails. After this test the storage holds at most one bit.
        if (essl_pbit_count(storage) > 1)
            return essl_pfail(parser, code, "Multiple variable qualifiers specified\n");
        if (context == ESSL_TYPE_CONTEXT_BLOCK_MEMBER && (storage & ~essl_pinterface_storage) != 0)
            return essl_pfail(parser, code, "Illegal qualifier for an interface block member\n");
    }
    if (context == ESSL_TYPE_CONTEXT_DECLARATION) {
        if (parser->current_scope == parser->global_scope) {
            if ((storage & ESSL_STORAGE_BUFFER) != 0)
                return essl_pfail(parser, code, "Buffer variable declared outside buffer storage block\n");
        } else {
            // Since the storage has at most one bit by now, at most one entry can match and the
            // order of the table has no effect. Each entry brings its own error code. 'const' is
            // missing because it is allowed inside functions.
            static const struct {
                uint32_t bit;
                uint32_t code;
                const char *message;
            } inside[] = {
                {ESSL_STORAGE_ATTRIBUTE, ESSL_ERROR_CODE_S0045, "Attribute declared inside a function\n"},
                {ESSL_STORAGE_IN, ESSL_ERROR_CODE_S0045, "Input variable declared inside a function\n"},
                {ESSL_STORAGE_UNIFORM, ESSL_ERROR_CODE_S0046, "Uniform variable declared inside a function\n"},
                {ESSL_STORAGE_BUFFER, ESSL_ERROR_CODE_S0046, "Buffer variable declared inside a function\n"},
                {ESSL_STORAGE_VARYING, ESSL_ERROR_CODE_S0047, "Varying declared inside a function\n"},
                {ESSL_STORAGE_OUT, ESSL_ERROR_CODE_S0047, "Output variable declared inside a function\n"},
            };
            for (const auto &rule : inside)
                if ((storage & rule.bit) != 0)
                    return essl_pfail(parser, rule.code, rule.message);
        }
    }
    // Reached in each context, including members and parameters. Block starts return earlier and
    // go through their own table, so a layout bit that both must refuse has to be listed twice.
    if (!essl_pmask_rules(parser, ESSL_ERROR_CODE_S0060, mask, essl_pstandalone_rules))
        return false;
    if ((mask & ESSL_LAYOUT_YUV) != 0) {
        const bool fetch = essl_pfragment_fetch(parser);
        if (parser->shader->kind != essl_pstage_fragment)
            return essl_pfail(parser, code, "The 'yuv' layout qualifier can only be used in fragment shaders\n");
        // The accepted storage widens with framebuffer fetch, and the message text follows the
        // same flag, so the two stay in step.
        if ((storage & (ESSL_STORAGE_OUT | (fetch ? ESSL_STORAGE_INOUT : 0u))) == 0)
            return essl_pfail(parser, code, "Only %s variables can be qualified with the 'yuv' layout\n",
                              fetch ? "'out' and 'inout'" : "'out'");
        // 'yuv' has to stand alone: with layout(yuv, location = 0) the location bit remains after
        // yuv is masked out, and the declaration is refused.
        if ((mask & ~ESSL_LAYOUT_YUV) != 0)
            return essl_pfail(parser, code,
                              "'out' variables qualified with 'yuv' may not have multiple layout qualifiers\n");
    }
    if (context != ESSL_TYPE_CONTEXT_BLOCK_MEMBER) {
        if ((storage & ESSL_STORAGE_BUFFER) != 0 && (mask & ESSL_LAYOUT_LOCATION) != 0)
            return essl_pfail(parser, code, "Unexpected location qualifier for storage buffer\n");
        // These bits describe uniform and buffer storage, so inputs and outputs may not carry
        // them. The one exception is 'binding' on an input when structured input buffers are in
        // use, which is why the set is trimmed before the test.
        uint32_t io_bits = ESSL_LAYOUT_BLOCK | ESSL_LAYOUT_MATRIX | ESSL_LAYOUT_BINDING;
        if ((storage & ESSL_STORAGE_IN) != 0 && parser->extensions->use_input_structured_buffer)
            io_bits &= ~ESSL_LAYOUT_BINDING;
        if ((storage & essl_pio_storage) != 0 && (mask & io_bits) != 0)
            return essl_pfail(parser, code, "Unexpected qualifier on input/output variable\n");
    }
    // Struct members keep just 'binding' and the format bits at this stage. Whether they suit the
    // member's type is settled later in essl_ptype_checks, because the type is still unread.
    if (context == ESSL_TYPE_CONTEXT_STRUCT_MEMBER) {
        if ((mask & ~(ESSL_LAYOUT_BINDING | essl_pformat_bits)) != 0)
            return essl_pfail(parser, code, "Unexpected layout qualifier on struct member\n");
        if (storage != 0)
            return essl_pfail(parser, code, "Unexpected storage qualifier for struct member\n");
    } else if (context != ESSL_TYPE_CONTEXT_BLOCK_MEMBER && mask != 0 && (storage & essl_pinterface_storage) == 0 &&
               !((storage & ESSL_STORAGE_INOUT) != 0 && essl_pfragment_fetch(parser)))
        return essl_pfail(parser, code, "Unexpected layout qualifier on non-interface variable\n");
    static const char *const auxiliary[] = {nullptr,
                                            "'centroid' qualifier can be used only with 'in' and 'out' qualifiers\n",
                                            "'patch' qualifier can be used only with 'in' and 'out' qualifiers\n",
                                            "'sample' qualifier can be used only with 'in' and 'out' qualifiers\n"};
    // A member usually has no storage of its own, so what the caller put into the set beforehand
    // counts too. With 'out' handed in, the member 'centroid vec4 c' has own storage 0 but an
    // effective 'out', and it passes.
    const uint32_t effective = storage | s.saved_storage;
    if (q->auxiliary != 0 && (effective & essl_pio_storage) == 0)
        return essl_pfail(parser, code, auxiliary[q->auxiliary]);
    if (context == ESSL_TYPE_CONTEXT_BLOCK_MEMBER) {
        if ((mask & (ESSL_LAYOUT_BLOCK | ESSL_LAYOUT_BINDING)) != 0)
            return essl_pfail(parser, code, "Unexpected layout qualifier for an interface block member\n");
        // Location makes sense for members only where the effective storage is 'in' or 'out'. The
        // storage may come from the member itself or from the caller's set.
        if ((mask & ESSL_LAYOUT_LOCATION) != 0 && (effective & essl_pio_storage) == 0)
            return essl_pfail(parser, code, "Unexpected 'location' qualifier for an interface block member\n");
        // Members of local storage blocks name their formats.
        if ((mask & essl_pformat_bits) != 0 && (effective & essl_pinterface_storage) != 0)
            return essl_pfail(parser, ESSL_ERROR_CODE_S0060,
                              (effective & ESSL_STORAGE_UNIFORM) != 0
                                  ? "Format qualifiers are not allowed for uniform block members\n"
                              : (effective & ESSL_STORAGE_BUFFER) != 0
                                  ? "Format qualifiers are not allowed for storage block members\n"
                                  : "Format qualifiers are not allowed for io block members\n");
    }
    return true;
}

// Format codes 2 to 6 suit floating-point images, 7 to 10 signed and 11 to 14
// unsigned ones.
bool essl_pimage_format_checks(essl_parser *parser, const essl_type *type, const essl_qualifiers *q)
{
    // An image format of 0 means that no format was written. Testing it first keeps the range
    // tests below from reporting a missing format as a wrong one.
    if (q->image_format == 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0001, "Image must specify a format layout qualifier.\n");
    // The type name tells the three image families apart: 'iimage2D' starts with two i's,
    // 'uimage2D' with u, and 'image2D' with a single i. With format 3, image2D passes because 3
    // lies in 2 to 6, while iimage2D fails because it needs 7 to 10.
    const char *name = essl_type_get_name(type->kind);
    const char first = name[0];
    const uint32_t format = q->image_format;
    if (first == 'i' && name[1] == 'i' && (format < 7 || format > 10))
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060, "Invalid format qualifier used with integer image type\n");
    if (first == 'u' && (format < 11 || format > 14))
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060,
                          "Invalid format qualifier used with unsigned integer image type\n");
    if (first == 'i' && name[1] != 'i' && (format < 2 || format > 6))
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060,
                          "Invalid format qualifier used with floating-point image type\n");
    // The three single-channel 32-bit formats may be both read and written through one image
    // variable. Each other format needs at least one of 'readonly' and 'writeonly'.
    const bool single =
        format == ESSL_IMAGE_FORMAT_R32F || format == ESSL_IMAGE_FORMAT_R32I || format == ESSL_IMAGE_FORMAT_R32UI;
    if (!single && (q->memory & (ESSL_MEMORY_READONLY | ESSL_MEMORY_WRITEONLY)) == 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0001,
                          "Image has to be qualified as 'readonly', 'writeonly' or both.\n");
    return true;
}

// The rules that need the type.
bool essl_ptype_checks(essl_parser *parser, uint32_t context, essl_psequence *s, const essl_type *type)
{
    essl_qualifiers *q = s->q;
    uint32_t &mask = s->mask;
    // The flag is cleared when the type starts and is acted on only here, after the type has been
    // read. A wrong type name is therefore reported before a doubled format.
    if (parser->duplicate_image_format)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060, "Duplicate image format qualifier\n");
    const bool image = essl_type_kind_is_image(type->kind) != 0;
    // The type settles what an open format name meant. One of the two format bits replaces the
    // shared bit, and the value of the other meaning is reset to 0. This must come before the
    // tests below: a plain float ends up with the pixel-local bit, which the non-block test then
    // reports.
    if ((mask & ESSL_LAYOUT_SHARED_FORMAT) != 0) {
        mask &= ~ESSL_LAYOUT_SHARED_FORMAT;
        if (image) {
            mask |= ESSL_LAYOUT_IMAGE_FORMAT;
            q->pls_format = 0;
        } else {
            mask |= ESSL_LAYOUT_PLS_FORMAT;
            q->image_format = 0;
        }
    }
    if ((mask & ESSL_LAYOUT_IMAGE_FORMAT) != 0 && !image)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060, "Image format qualifiers can't be used for non-image types\n");
    if (image && (mask & ~(ESSL_LAYOUT_LOCATION | ESSL_LAYOUT_BINDING | ESSL_LAYOUT_IMAGE_FORMAT)) != 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060, "Invalid layout qualifier for image type\n");
    // The result is ignored on purpose of flow: the message is reported, but the remaining checks
    // still run and the type can still be accepted.
    if (context != ESSL_TYPE_CONTEXT_BLOCK_MEMBER &&
        (mask & (ESSL_LAYOUT_MATRIX | ESSL_LAYOUT_BLOCK | ESSL_LAYOUT_PLS_FORMAT)) != 0)
        essl_pfail(parser, ESSL_ERROR_CODE_S0060,
                   "Interface block layout qualifiers can't be used for non-block declarations\n");
    // The kind is separate from the vector size, so this also covers the boolean vectors.
    if (type->kind == ESSL_TYPE_BOOL && q->precision != 0)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0028, "Boolean variable can't have a precision qualifier\n");
    if (type->kind == ESSL_TYPE_ATOMIC_UINT && q->precision != 0 && q->precision != ESSL_PRECISION_HIGH)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0028, "'atomic_uint' type requires 'highp' precision qualifier.\n");
    if (context == ESSL_TYPE_CONTEXT_STRUCT_MEMBER && (mask & ESSL_LAYOUT_BINDING) != 0 && !image &&
        !essl_type_kind_is_sampler(type->kind))
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001,
                          "Inside structures, 'binding' qualifier can be used only for samplers and image "
                          "variables.\n");
    if ((mask & ESSL_LAYOUT_OFFSET) != 0 && type->kind != ESSL_TYPE_ATOMIC_UINT)
        return essl_pfail(parser, ESSL_ERROR_CODE_S0060,
                          "'offset' layout qualifier is only allowed for 'atomic_uint' type\n");
    // Format and access rules apply to uniform image declarations. Image parameters and members
    // leave by the return below without them, so they may omit the format.
    if (image && context == ESSL_TYPE_CONTEXT_DECLARATION && (q->storage & ESSL_STORAGE_UNIFORM) != 0)
        return essl_pimage_format_checks(parser, type, q);
    return true;
}

// Parameter directions leave the storage; an empty storage takes back the
// caller's.
void essl_pfinish(uint32_t context, essl_psequence *s)
{
    // Must run after the context checks, which still need the direction bits in the storage. A
    // parse that fails returns before this step, so the caller's storage is then not put back.
    essl_qualifiers *q = s->q;
    if (context == ESSL_TYPE_CONTEXT_PARAMETER) {
        const uint32_t storage = q->storage;
        // Directions are 1 for 'in', 2 for 'out' and 3 for 'inout'. A parameter without a
        // direction word also gets 1, the language's default. 'const' is kept in the storage, so
        // 'const in' leaves direction 1 and storage const.
        q->param_direction = (storage & ESSL_STORAGE_INOUT) != 0 ? 3 : (storage & ESSL_STORAGE_OUT) != 0 ? 2 : 1;
        q->storage = storage & ~(ESSL_STORAGE_IN | ESSL_STORAGE_OUT | ESSL_STORAGE_INOUT);
    }
    if (q->storage == 0)
        q->storage = s->saved_storage;
}

// Opens one level of struct or array nesting; false after the message.
bool essl_penter(essl_parser *parser)
{
    // Bounds the recursion that nested input can cause. The counter is raised only on success, so
    // a caller must lower it exactly once after a true result and not at all after a false one.
    if (parser->nesting >= ESSL_NESTING_MAX)
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Declaration nested too deeply\n");
    parser->nesting++;
    return true;
}

essl_type *essl_pstruct_specifier(essl_parser *parser, uint32_t context)
{
    if (context == ESSL_TYPE_CONTEXT_BLOCK_MEMBER)
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001,
                          "Structure definition is not allowed inside an interface block\n"),
               nullptr;
    // Only reported: the inner definition is still parsed to its end, so the tokens after it are
    // read in the right place.
    if (parser->in_struct)
        essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Embedded structure definition is not allowed\n");
    essl_parser_consume(parser);
    // Parsing the members moves the parser's position on. This copy is what lets the redeclaration
    // message, the hiding warning and the new symbol still point at the start of the definition.
    const uint32_t at = parser->position;
    // A null text marks an unnamed struct. The slot is reset when the next token is no identifier,
    // because the peek may have filled it with that token's text.
    essl_token_slot name{ESSL_TOKEN_IDENTIFIER, nullptr, 0};
    if (essl_parser_peek(parser, &name) == ESSL_TOKEN_IDENTIFIER) {
        essl_parser_consume(parser);
        if (!essl_identifier_is_legal(parser, name.text, name.length))
            essl_preport_name(parser, ESSL_ERROR_CODE_L0006, "Illegal identifier name '%s'\n", name.text, name.length);
    } else
        name = essl_token_slot{ESSL_TOKEN_IDENTIFIER, nullptr, 0};
    if (!essl_parser_expect(parser, ESSL_TOKEN_LEFT_BRACE, nullptr))
        return nullptr;
    essl_type *type = essl_type_alloc(parser->tree_pool);
    if (type == nullptr)
        return essl_parser_out_of_memory(parser), nullptr;
    type->kind = ESSL_TYPE_STRUCT;
    type->size.name = name.text;
    // For a struct this field holds the length of the name, and size.name holds its text. Code
    // that reads the precision of a type must look at the kind first.
    type->precision = static_cast<uint32_t>(name.length);
    type->vector_size = 1;
    type->scope = parser->current_scope;
    if (!essl_penter(parser))
        return nullptr;
    const int listed = essl_parse_member_list(parser, type, ESSL_TYPE_CONTEXT_STRUCT_MEMBER, nullptr);
    // The level is closed before the result is looked at, so a failed member list leaves the
    // counter balanced as well.
    parser->nesting--;
    if (!listed)
        return nullptr;
    if (type->members == nullptr)
        essl_preport_name(parser, ESSL_ERROR_CODE_L0001, "Struct '%s' has no members\n",
                          name.text != nullptr ? name.text : "", name.length);
    if (name.text == nullptr)
        return type;
    // The name is entered only after the members are parsed, so it can't be used as a type inside
    // its own braces. A clash in the same scope is an error, yet the new type is still returned
    // and the declaration can continue. The old symbol stays in place.
    if (essl_scope_lookup_local(parser->current_scope, name.text, name.length) != nullptr) {
        parser->position = at;
        essl_preport_name(parser, ESSL_ERROR_CODE_S0024, "Symbol '%s' redeclared\n", name.text, name.length);
        return type;
    }
    // A clash with an outer scope is legal hiding, so it earns a warning and the symbol is still
    // entered. The local test above has to come first, since this lookup would find local names
    // too.
    if (essl_scope_lookup(parser->current_scope, name.text, name.length) != nullptr) {
        const char *text = essl_parser_name(parser, name.text, name.length);
        if (text == nullptr)
            return nullptr;
        _essl_error_report_warning(parser->log, ESSL_ERROR_CODE_S0024, at,
                                   "Symbol '%s' hides declaration in the outer scope\n", text);
    }
    essl_symbol *symbol = essl_symbol_new_struct(parser->tree_pool, name.text, name.length, type, at);
    if (symbol == nullptr || !essl_scope_insert_symbol(parser->current_scope, name.text, name.length, symbol))
        return essl_parser_out_of_memory(parser), nullptr;
    return type;
}

// Callback for the struct copy in essl_parse_struct_type_name. It hands back each member's type
// unchanged, so the members keep the types from the struct's definition.
essl_type *essl_pkeep_member_type(essl_type_store *, const essl_var_decl *member, void *)
{
    return member->type;
}

// Picks the parser by the first token and consumes nothing itself. In the block member context a
// struct definition is refused, but the name of an existing struct is accepted.
essl_type *essl_ptype_specifier(essl_parser *parser, uint32_t context)
{
    const uint32_t code = essl_parser_peek(parser, nullptr);
    if (code == ESSL_TOKEN_STRUCT)
        return essl_pstruct_specifier(parser, context);
    if (code == ESSL_TOKEN_IDENTIFIER)
        return essl_parse_struct_type_name(parser);
    return essl_parse_type_keyword(parser);
}

} // namespace

// The meaning of the value depends on the token class: a storage bit, a precision, an auxiliary
// number or a memory flag. It is written only on success. A reserved word is consumed before the
// failure, so the parser doesn't meet it again.
int essl_parse_qualifier_keyword(essl_parser *parser, int32_t *value)
{
    const uint32_t code = essl_parser_peek(parser, nullptr);
    if (essl_scanner_is_reserved(parser->lexer->scanner, code)) {
        essl_parser_consume(parser);
        return essl_pfail(parser, ESSL_ERROR_CODE_L0003, "Keyword '%s' is reserved\n", essl_token_kind_name(code));
    }
    essl_extension_report_use(parser->extensions, "Extension '%s' used, qualifier '%s' referred\n",
                              essl_scanner_keyword_extension(parser->lexer->scanner, code), essl_token_kind_name(code),
                              nullptr, parser->position);
    *value = essl_parser_properties(parser, code)->value;
    essl_parser_consume(parser);
    return 1;
}

int essl_identifier_is_legal(essl_parser *parser, const char *name, int32_t length)
{
    // The length test comes first because the name is not treated as a terminated string: with
    // fewer than three characters the comparison could read past its end.
    if (length < 3 || strncmp(name, "gl_", 3) != 0)
        return 1;
    if (parser->shader->kind != essl_pstage_fragment)
        return 0;
    const essl_extension_state *e = parser->extensions;
    // Built-in names that a fragment shader may declare again, each tied to the extension that
    // permits it. gl_LastFragData also needs version 1.00. In the other shader stages no name
    // starting with gl_ is legal.
    const struct {
        const char *name;
        bool in_force;
    } exceptions[] = {
        {"gl_LastFragData", essl_pversion(parser) == ESSL_VERSION_100 &&
                                essl_extension_is_enabled(e, ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH)},
        {"gl_LastFragColorQOR", essl_extension_is_enabled(e, ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH) != 0},
        {"gl_LastFragDepthQOR", essl_extension_is_enabled(e, ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL) != 0},
        {"gl_LastFragStencilQOR",
         essl_extension_is_enabled(e, ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL) != 0},
        {"gl_FragCoord", essl_extension_is_enabled(e, ESSL_EXT_OES_SHADER_IO_BLOCKS) != 0},
        {"gl_FragDepth", essl_extension_is_enabled(e, ESSL_EXT_OES_SHADER_IO_BLOCKS) != 0},
    };
    // The comparison uses both lengths, so the whole name must match: gl_FragCoord can be
    // accepted, gl_FragCoordX cannot.
    for (const auto &exception : exceptions)
        if (exception.in_force &&
            cmpbep_string_equal(name, length, exception.name, static_cast<int32_t>(strlen(exception.name))))
            return 1;
    return 0;
}

int essl_tokens_start_type(essl_parser *parser)
{
    essl_token_slot token;
    const uint32_t code = essl_parser_peek(parser, &token);
    if (essl_scanner_is_reserved(parser->lexer->scanner, code)) {
        // Although this is a question about the next tokens, a reserved word is reported and
        // consumed here. After a 0 the caller may thus face a different token than before.
        essl_parser_consume(parser);
        return essl_pfail(parser, ESSL_ERROR_CODE_L0003, "Keyword '%s' is reserved\n", essl_token_kind_name(code));
    }
    if (code == ESSL_TOKEN_STRUCT)
        return 1;
    switch (essl_parser_properties(parser, code)->token_class) {
    case ESSL_TOKEN_CLASS_TYPE_NAME:
    case ESSL_TOKEN_CLASS_INTERPOLATION:
    case ESSL_TOKEN_CLASS_AUXILIARY:
    case ESSL_TOKEN_CLASS_STORAGE:
    case ESSL_TOKEN_CLASS_PRECISION:
        return 1;
    default:
        break;
    }
    if (code != ESSL_TOKEN_IDENTIFIER)
        return 0;
    // Searches the outer scopes too, since a struct may be used anywhere below its definition. A
    // variable that hides the struct name is found first and makes the answer no.
    const essl_symbol *symbol = essl_scope_lookup(parser->current_scope, token.text, token.length);
    return symbol != nullptr && essl_symbol_is_struct_type(symbol);
}

int essl_tokens_start_declaration(essl_parser *parser)
{
    const uint32_t code = essl_parser_peek(parser, nullptr);
    if (code == ESSL_TOKEN_PRECISION || code == ESSL_TOKEN_INVARIANT || code == ESSL_TOKEN_PRECISE)
        return 1;
    if (!essl_tokens_start_type(parser))
        return 0;
    const uint32_t next = essl_parser_peek_second(parser, nullptr);
    // A struct name declares only before a name or brackets, so that an
    // expression misusing it is reported as one.
    if (code == ESSL_TOKEN_IDENTIFIER)
        return next == ESSL_TOKEN_IDENTIFIER || next == ESSL_TOKEN_LEFT_BRACKET;
    // A type keyword followed by a parenthesis is a constructor call: 'vec4(1.0)' is an
    // expression, 'vec4 v' a declaration. A struct name before a parenthesis is turned down by the
    // test above in the same way.
    return next != ESSL_TOKEN_LEFT_PAREN;
}

essl_type *essl_parse_struct_type_name(essl_parser *parser)
{
    essl_token_slot token;
    const uint32_t code = essl_parser_peek(parser, &token);
    essl_symbol *symbol =
        code == ESSL_TOKEN_IDENTIFIER ? essl_scope_lookup(parser->current_scope, token.text, token.length) : nullptr;
    if (symbol == nullptr || !essl_symbol_is_struct_type(symbol)) {
        // On failure the token is left unread for the caller's recovery. A null text means that no
        // message is reported here, and the result is null either way.
        const char *text = essl_parser_name(parser, token.text, token.length);
        if (text != nullptr)
            essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Typename expected, found '%s'\n", text);
        return nullptr;
    }
    essl_parser_consume(parser);
    // The mark is set when the name is used as a type, even if the copy that follows fails.
    symbol->used = 1;
    essl_type *type = essl_type_copy_with_member_types(parser->types, symbol->type, essl_pkeep_member_type, nullptr);
    if (type == nullptr)
        essl_parser_out_of_memory(parser);
    return type;
}

essl_type *essl_parse_type_keyword(essl_parser *parser)
{
    const uint32_t code = essl_parser_peek(parser, nullptr);
    const essl_token_properties *p = essl_parser_properties(parser, code);
    // A type keyword without a known kind is treated like a reserved word and consumed. The
    // failures below leave the token unread instead.
    if (essl_scanner_is_reserved(parser->lexer->scanner, code) ||
        (p->token_class == ESSL_TOKEN_CLASS_TYPE_NAME && p->type_kind == ESSL_TYPE_UNKNOWN)) {
        essl_parser_consume(parser);
        return essl_pfail(parser, ESSL_ERROR_CODE_L0003, "Keyword '%s' is reserved\n", essl_token_kind_name(code)),
               nullptr;
    }
    if (p->token_class != ESSL_TOKEN_CLASS_TYPE_NAME)
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Typename expected, found '%s'\n", essl_token_kind_name(code)),
               nullptr;
    cmpbep_pool *pool = parser->tree_pool;
    const uint32_t extension = essl_scanner_keyword_extension(parser->lexer->scanner, code);
    // A type of an extension not in force is no type name here; left unread.
    if (extension != ESSL_EXT_NONE && !essl_extension_is_enabled(parser->extensions, extension))
        return essl_pfail(parser, ESSL_ERROR_CODE_L0001, "Typename expected, found '%s'\n", essl_token_kind_name(code)),
               nullptr;
    essl_parser_consume(parser);
    essl_type *result;
    // Matrices are built from their column vector. For mat2x3 the column has 3 components and
    // there are 2 columns. The matrix test comes before the kind comparison so that a matrix is
    // never built as a plain vector.
    if (p->type_kind == ESSL_TYPE_MATRIX) {
        essl_type *column = essl_type_new_basic(pool, ESSL_TYPE_FLOAT, p->vector_size, 0, 0);
        result = column != nullptr ? essl_type_new_matrix(pool, column, p->columns) : nullptr;
    } else if (p->type_kind <= ESSL_TYPE_BOOL)
        result = essl_type_new_basic(pool, p->type_kind, p->vector_size, 0, p->is_unsigned);
    else
        result = essl_type_new_opaque(parser->types, p->type_kind, 0);
    if (result == nullptr)
        essl_parser_out_of_memory(parser);
    return result;
}

// Entry for callers that expect a bare type without qualifiers. It uses the declaration context,
// so a struct definition is accepted. On failure the output may be null or of unknown kind, so
// callers must go by the result.
int essl_parse_type_specifier(essl_parser *parser, essl_type **type)
{
    *type = essl_ptype_specifier(parser, ESSL_TYPE_CONTEXT_DECLARATION);
    return *type != nullptr && (*type)->kind != ESSL_TYPE_UNKNOWN;
}

int essl_parse_array_dimensions(essl_parser *parser, essl_type **type)
{
    // Collected first: the first dimension written is the outermost one.
    essl_node *sizes[8];
    // Tells '[n]' from '[]' for each dimension, parallel to the size expressions.
    uint8_t sized[8];
    uint32_t count = 0;
    while (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LEFT_BRACKET) {
        essl_parser_consume(parser);
        // Tested before the arrays are written, so the eighth dimension still fits at index 7 and
        // a ninth opening bracket is refused.
        if (count == 8)
            return essl_pfail(parser, ESSL_ERROR_CODE_S0001, "Too many array dimensions\n");
        sizes[count] = nullptr;
        sized[count] = 0;
        if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_RIGHT_BRACKET) {
            // The size expression may itself contain brackets or further nesting, so it takes one
            // level of the shared limit. The level is given back right after the expression,
            // before its result is tested.
            if (!essl_penter(parser))
                return 0;
            sizes[count] = essl_parse_expression(parser, ESSL_EXPRESSION_PLAIN, ESSL_TOKEN_RIGHT_BRACKET);
            parser->nesting--;
            if (sizes[count] == nullptr)
                return 0;
            sized[count] = 1;
        }
        if (!essl_parser_expect(parser, ESSL_TOKEN_RIGHT_BRACKET, nullptr))
            return 0;
        count++;
    }
    // Wrapping starts with the last dimension. For float[2][3] the sizes are collected as 2, 3;
    // the float is first wrapped in an array of 3 and that in one of 2, so the outer type has 2
    // elements. A written size is passed on as an unevaluated expression, and empty brackets pass
    // 0. Without brackets the type stays as it was.
    while (count > 0) {
        count--;
        *type = sized[count] ? essl_type_new_unsized_array(parser->tree_pool, *type, sizes[count])
                             : essl_type_new_array(parser->tree_pool, *type, 0);
        if (*type == nullptr)
            return essl_parser_out_of_memory(parser);
    }
    return 1;
}

// Qualifiers are read until another token class appears, checked against the context, and only
// then is the type read and checked with them. A block start leaves the loop early. The caller's
// set is filled in place, and its storage on entry serves as the default for a type that names
// none.
essl_type *essl_parse_fully_specified_type(essl_parser *parser, uint32_t context, essl_qualifiers *qualifiers)
{
    // The caller's storage is remembered and then cleared, so the duplicate and count tests see
    // just the words of this sequence. Otherwise a member repeating the storage handed in would be
    // reported as a duplicate.
    essl_psequence s{qualifiers, 0, qualifiers->storage, 0, false};
    qualifiers->storage = 0;
    parser->duplicate_image_format = 0;
    for (;;) {
        const uint32_t code = essl_parser_peek(parser, nullptr);
        const int32_t token_class = essl_parser_properties(parser, code)->token_class;
        // Relies on the qualifier classes forming one unbroken range from invariant to memory. A
        // class placed outside it would end the sequence and be taken for the type.
        if (token_class < ESSL_TOKEN_CLASS_INVARIANT || token_class > ESSL_TOKEN_CLASS_MEMORY)
            break;
        if (!essl_pqualifier(parser, context, &s, code, token_class))
            return nullptr;
        // The caller gets an empty type node to fill and must read on from the block keyword. This
        // path skips essl_pfinish, so the storage holds just what the sequence set.
        if (s.block) {
            essl_type *block = essl_type_alloc(parser->tree_pool);
            if (block == nullptr)
                essl_parser_out_of_memory(parser);
            return block;
        }
    }
    if (!essl_pcontext_checks(parser, context, s))
        return nullptr;
    essl_type *type = essl_ptype_specifier(parser, context);
    // The checks run before the array brackets are parsed, so they see the element type:
    // image2D[2] is still judged as an image. Afterwards the kind would be that of the array.
    if (type == nullptr || type->kind == ESSL_TYPE_UNKNOWN || !essl_ptype_checks(parser, context, &s, type))
        return nullptr;
    // Version 1.00 has no brackets between type and name, so there they are left unread. Elsewhere
    // 'float[3] a' gets its dimensions here, and brackets after the name are left to the caller.
    if (essl_pversion(parser) != ESSL_VERSION_100 && !essl_parse_array_dimensions(parser, &type))
        return nullptr;
    essl_pfinish(context, &s);
    return type;
}
