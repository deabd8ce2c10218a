#ifndef VEXA_ESSL_PARSER_H
#define VEXA_ESSL_PARSER_H

// The parser: the preprocessed token queue of one shader becomes the syntax
// tree, with symbols declared into scopes as it goes. Declarations go by
// recursive descent, expressions by operator precedence over a per-token
// property table, statements by an explicit stack of open constructs, so
// deep nesting in a shader never grows the machine stack.

#include <stdint.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_preprocessor.h"
#include "compiler/essl/types/vexa_essl_layout_state.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_symbol.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"

// Message codes of the parser.
#define ESSL_ERROR_CODE_L0001 12u
#define ESSL_ERROR_CODE_L0002 13u
#define ESSL_ERROR_CODE_L0003 14u
#define ESSL_ERROR_CODE_L0004 15u
#define ESSL_ERROR_CODE_S0001 18u
#define ESSL_ERROR_CODE_S0022 39u
#define ESSL_ERROR_CODE_S0024 41u
#define ESSL_ERROR_CODE_S0028 45u
#define ESSL_ERROR_CODE_S0034 51u
#define ESSL_ERROR_CODE_S0035 52u
#define ESSL_ERROR_CODE_S0045 61u
#define ESSL_ERROR_CODE_S0046 62u
#define ESSL_ERROR_CODE_S0047 63u
#define ESSL_ERROR_CODE_S0059 75u
#define ESSL_ERROR_CODE_S0060 76u
#define ESSL_ERROR_CODE_L0006 17u

// Contexts of a fully specified type.
#define ESSL_TYPE_CONTEXT_PARAMETER 1u
#define ESSL_TYPE_CONTEXT_DECLARATION 2u
#define ESSL_TYPE_CONTEXT_STRUCT_MEMBER 3u
#define ESSL_TYPE_CONTEXT_BLOCK_MEMBER 4u
// Deepest nesting of struct definitions and array dimensions.
#define ESSL_NESTING_MAX 64u

// Identifiers longer than this are refused after ESSL 1.00.
#define ESSL_IDENTIFIER_MAX_LENGTH 1024

// Token classes of the property table.
#define ESSL_TOKEN_CLASS_NONE 0
#define ESSL_TOKEN_CLASS_INVARIANT 1
#define ESSL_TOKEN_CLASS_PRECISE 2
#define ESSL_TOKEN_CLASS_INTERPOLATION 3
#define ESSL_TOKEN_CLASS_LAYOUT 4
#define ESSL_TOKEN_CLASS_AUXILIARY 5
#define ESSL_TOKEN_CLASS_STORAGE 6
#define ESSL_TOKEN_CLASS_PRECISION 7
#define ESSL_TOKEN_CLASS_MEMORY 8
#define ESSL_TOKEN_CLASS_TYPE_NAME 9
#define ESSL_TOKEN_CLASS_OPERATOR 10

// Expression roles; 0 to 16 are operator precedences.
#define ESSL_ROLE_NONE (-8)
#define ESSL_ROLE_SELECT (-7)
#define ESSL_ROLE_IDENTIFIER (-6)
#define ESSL_ROLE_LEFT_PAREN (-5)
#define ESSL_ROLE_RIGHT_PAREN (-4)
#define ESSL_ROLE_LEFT_BRACKET (-3)
#define ESSL_ROLE_RIGHT_BRACKET (-2)
#define ESSL_ROLE_LITERAL (-1)
#define ESSL_ROLE_CONSTRUCTOR 20

// Precedences the parser refers to.
#define ESSL_PREC_COMMA 0
#define ESSL_PREC_ASSIGN 1
#define ESSL_PREC_COLON 2
#define ESSL_PREC_PREFIX 14
#define ESSL_PREC_SELECT_FIELD 15
#define ESSL_PREC_POSTFIX 16
// Entry kinds above the precedences.
#define ESSL_ENTRY_CALL 17
#define ESSL_ENTRY_SUBSCRIPT 18
#define ESSL_ENTRY_LENGTH 19
#define ESSL_ENTRY_CONSTRUCTOR 20
#define ESSL_ENTRY_ARRAY_CONSTRUCTOR 21
#define ESSL_ENTRY_SIZED_ARRAY_CONSTRUCTOR 22

// Token codes the parser refers to by name.
#define ESSL_TOKEN_COLON 11u
#define ESSL_TOKEN_ASSIGN 12u
#define ESSL_TOKEN_QUESTION 26u
#define ESSL_TOKEN_BREAK 56u
#define ESSL_TOKEN_CONTINUE 61u
#define ESSL_TOKEN_DISCARD 62u
#define ESSL_TOKEN_DO 63u
#define ESSL_TOKEN_ELSE 64u
#define ESSL_TOKEN_FOR 67u
#define ESSL_TOKEN_IF 69u
#define ESSL_TOKEN_INVARIANT 73u
#define ESSL_TOKEN_PRECISION 83u
#define ESSL_TOKEN_RETURN 84u
#define ESSL_TOKEN_STRUCT 87u
#define ESSL_TOKEN_VOID 94u
#define ESSL_TOKEN_WHILE 95u
#define ESSL_TOKEN_SWITCH 105u
#define ESSL_TOKEN_DEFAULT 106u
#define ESSL_TOKEN_LAYOUT 144u
#define ESSL_TOKEN_CASE 147u
// The statement stack's entry for a function body; no token has it.
#define ESSL_STATEMENT_FUNCTION_BODY 248u

// Expression contexts.
#define ESSL_EXPRESSION_PLAIN 0u
// Initialisers and declaration conditions: a type name that does not open a
// constructor ends the expression.
#define ESSL_EXPRESSION_INITIALISER 1u

struct essl_token_properties {
    int32_t token_class;
    int32_t role;
    int32_t value;
    uint32_t type_kind;
    uint32_t is_unsigned;
    uint32_t vector_size;
    uint32_t columns;
};

// A token slot: code ESSL_TOKEN_UNKNOWN when empty.
struct essl_token_slot {
    uint32_t code;
    const char *text;
    int32_t length;
};

struct essl_expression_operator;
struct essl_expression_item;
struct essl_expression_selection;
struct essl_statement_entry;
struct essl_switch_record;
struct essl_builtin_entry;

struct essl_parser {
    cmpbep_pool *symbol_pool;
    cmpbep_pool *tree_pool;
    // The lexer's queue; the parser takes records from its head.
    essl_preprocessor *lexer;
    essl_error_log *log;
    essl_type_store *types;
    essl_token_slot peek;
    essl_token_slot pushback;
    essl_scope *global_scope;
    essl_scope *current_scope;
    // The stage is its kind.
    const lir_target *shader;
    // The declaration node of the function whose body is parsed.
    essl_node *current_function;
    uint32_t loop_depth;
    essl_extension_state *extensions;
    // 248 rows, made by essl_parse_translation_unit.
    essl_token_properties *properties;
    // The expression parser's work lists.
    essl_expression_operator *operators;
    essl_expression_item *output_first;
    essl_expression_item *output_last;
    essl_expression_selection *selections;
    // The statement stack and the open switch records.
    essl_statement_entry *statements;
    essl_switch_record *switches;
    cmpbep_dict *block_names[5];
    uint8_t in_struct;
    // Struct definitions and array dimensions open now; bounded so that
    // hostile nesting cannot exhaust the machine stack.
    uint32_t nesting;
    uint8_t duplicate_image_format;
    uint32_t position;
    uint32_t position_a;
    uint32_t position_b;
    uint32_t uniform_block_layout;
    uint32_t buffer_block_layout;
    uint32_t uniform_matrix_layout;
    uint32_t buffer_matrix_layout;
    uint32_t pls_formats[3];
    uint32_t atomic_offsets[8];
    uint8_t return_in_main;
    essl_shader_layout_state *layout;
    // Reset after every external declaration; statement entries live here.
    cmpbep_pool temporary;
    essl_node *unit;
    // The built-in function rows of the shader's version and extensions.
    const essl_builtin_entry *builtin_rows;
    uint32_t builtin_row_count;
};

// 0 after marking the log out of memory.
int essl_parser_init(essl_parser *parser, cmpbep_pool *symbol_pool, cmpbep_pool *tree_pool, essl_preprocessor *lexer,
                     essl_error_log *log, essl_type_store *types, const lir_target *shader,
                     essl_extension_state *extensions, essl_shader_layout_state *layout);
// NULL only when memory ran out; syntax errors stay in the log and the unit
// parsed so far is returned.
essl_node *essl_parse_translation_unit(essl_parser *parser);

// ---- token primitives ----

// text may be NULL.
uint32_t essl_parser_next_token(essl_parser *parser, essl_token_slot *text);
uint32_t essl_parser_peek(essl_parser *parser, essl_token_slot *text);
// The token after the next one.
uint32_t essl_parser_peek_second(essl_parser *parser, essl_token_slot *text);
void essl_parser_consume(essl_parser *parser);
// Consumes the next token; 0 after reporting when it is not code.
int essl_parser_expect(essl_parser *parser, uint32_t code, essl_token_slot *text);
// Error recovery: to the end of the statement or the block.
void essl_parser_skip_statement(essl_parser *parser);
// The "Expected token" message for the next token.
void essl_parser_report_expected(essl_parser *parser, uint32_t expected);
int essl_parser_out_of_memory(essl_parser *parser);
const essl_token_properties *essl_parser_properties(const essl_parser *parser, uint32_t code);
// Node position from the parser's current token.
void essl_parser_set_position(const essl_parser *parser, essl_node *node);

void essl_symbol_assign_address_space(essl_symbol *symbol, const lir_target *shader, int invariant_all);

// ---- expressions ----

// The tree of an expression that ends at terminator (outside brackets) or
// ";" (ESSL_TOKEN_UNKNOWN: no terminator of its own); neither is consumed.
// NULL after a message.
essl_node *essl_parse_expression(essl_parser *parser, uint32_t context, uint32_t terminator);

// ---- statements ----

// The body of the current function; NULL after the body was abandoned.
essl_node *essl_parse_function_body(essl_parser *parser);
// A condition up to terminator: an expression or a declaration with an
// initialiser.
essl_node *essl_parse_condition(essl_parser *parser, uint32_t terminator);

// ---- declarations ----

// The next tokens begin a type, or a declaration rather than an
// expression; a reserved keyword is consumed and reported, giving 0.
int essl_tokens_start_type(essl_parser *parser);
int essl_tokens_start_declaration(essl_parser *parser);
// A name starting with "gl_" is illegal but for a few of the fragment
// shader's extension names.
int essl_identifier_is_legal(essl_parser *parser, const char *name, int32_t length);
// A declaration up to (not including) its ";" or a function body's "{";
// nodes go to collector. *function receives the declaration node of a
// prototype. 0 after a message.
int essl_parse_declaration(essl_parser *parser, essl_node *collector, essl_node **function);
// Internal symbols (anonymous variables) have names beginning with "<";
// they are never entered into a scope.
int essl_symbol_name_is_internal(const essl_symbol *symbol);
// A struct type's own symbol; interface-block types have symbols too, but
// name no type a declaration can use.
int essl_symbol_is_struct_type(const essl_symbol *symbol);
// Qualifiers into the caller's set (initialised by the caller; block members
// start from their block's), a type specifier and, after ESSL 1.00, array
// dimensions. Context is one of ESSL_TYPE_CONTEXT_*. A type of kind unknown
// with the block keyword current opens an interface block. NULL after a
// message.
essl_type *essl_parse_fully_specified_type(essl_parser *parser, uint32_t context, essl_qualifiers *qualifiers);
// Zero or more "[" size "]" groups applied to type.
int essl_parse_array_dimensions(essl_parser *parser, essl_type **type);
// A type name or a struct; *type NULL after a message.
int essl_parse_type_specifier(essl_parser *parser, essl_type **type);
// A built-in type name, and an identifier naming a struct type; NULL after a
// message (a type of kind unknown for a name of an extension not in force).
essl_type *essl_parse_type_keyword(essl_parser *parser);
essl_type *essl_parse_struct_type_name(essl_parser *parser);
// One qualifier keyword, its value from the property table; 0 after
// reporting a reserved keyword.
int essl_parse_qualifier_keyword(essl_parser *parser, int32_t *value);

#endif
