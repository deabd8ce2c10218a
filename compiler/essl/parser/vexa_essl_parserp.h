#ifndef VEXA_ESSL_PARSERP_H
#define VEXA_ESSL_PARSERP_H

// Shared inside the parser's files only.

#include "compiler/essl/parser/vexa_essl_parser.h"

// An open construct of a function body; the newest is the parser's head.
struct essl_statement_entry {
    essl_statement_entry *link;
    // It opened a scope, restored when it closes.
    uint8_t scope_flag;
    // The opening keyword's token code, "{", or ESSL_STATEMENT_FUNCTION_BODY.
    uint32_t kind;
    essl_node *parts[4];
    // The part the construct waits for has arrived (for do: the body).
    uint8_t filled;
    uint8_t condition_filled;
    essl_scope *saved_scope;
    // Set while a statement that is not a block is parsed for an if, else
    // or do: the scope to return to when it is handed over.
    essl_scope *statement_scope;
    // Block, switch body or label node.
    essl_node *collector;
    uint32_t position[3];
};

struct essl_switch_record {
    essl_switch_record *link;
    uint32_t default_count;
    uint32_t case_count;
    // The switch's own entry.
    essl_statement_entry *entry;
};

// "100", "300", "310" or "320", without the "es" suffix.
const char *essl_parser_version_number(uint32_t version);
// A struct's or block's members after its "{", up to and with the "}";
// context 3 for structs, 4 for blocks, whose members start from the block's
// qualifiers.
int essl_parse_member_list(essl_parser *parser, essl_type *owner, uint32_t context, const essl_qualifiers *block);
// The declarators after the first name (already consumed, at its position)
// up to the ";"; an interface block's instance takes one declarator only.
int essl_parse_init_declarators(essl_parser *parser, essl_node *collector, essl_token_slot name, essl_type *type,
                                const essl_qualifiers *qualifiers, uint32_t at, int is_block);
// The block keyword consumed and the type of kind 45 with its block kind:
// the name, members and, for blocks without instance name, their globals.
// *has_instance tells that the instance name is left for the declarators.
int essl_parse_interface_block(essl_parser *parser, essl_node *collector, essl_type *block, essl_qualifiers *qualifiers,
                               int *has_instance);

void essl_parser_fill_properties(essl_token_properties *table, uint32_t version);
// The name as a NUL-terminated string of the tree pool, for messages; NULL
// after marking the log out of memory.
const char *essl_parser_name(essl_parser *parser, const char *text, int32_t length);
// A message with one name of the source in it, at a position; always 0, so
// that callers can return it (also when memory ran out for the name).
int essl_parser_report_name(essl_parser *parser, uint32_t code, uint32_t at, const char *format, const char *text,
                            int32_t length);
// Appends a declaration node made by the caller (NULL: memory ran out) with
// its position; 0 after marking the log.
int essl_parser_append_declaration(essl_parser *parser, essl_node *collector, essl_node *node, uint32_t at);
// essl_parser_skip_statement, telling whether what it skipped was a whole
// statement (up to its ";" or the "}" of a block it opened).
int essl_parser_skip_whole_statement(essl_parser *parser);
// A function definition after its prototype; 0 when the unit loop must stop.
int essl_parse_function_definition(essl_parser *parser, essl_node *declaration);

#endif
