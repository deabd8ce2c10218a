// The token-property table: what each token is to the declaration and
// expression parsers.

#include "compiler/essl/parser/vexa_essl_parser.h"

namespace {

// Short row lists keyed by token code are expanded into the wide table that the parsers index by
// code. Each list fills only the columns its tokens need: an expression role, an operator's
// precedence and value, a qualifier's class and value, or a type's shape.
// essl_parser_fill_properties resets all rows, applies the lists and then adjusts two rows for the
// language version. No token code stands in two lists, so the order among the lists does not
// matter, but the reset must come first and the adjustment last.
struct essl_poperator_row {
    uint8_t code;
    int8_t precedence;
    int8_t op;
};

// Operators: token, precedence, operator value (-1: none).
const essl_poperator_row essl_poperator_rows[] = {
    {10, 0, 50},  {12, 1, 61},  {27, 1, 62},  {28, 1, 63},  {29, 1, 64},  {30, 1, 65},  {49, 1, 66},  {46, 1, 67},
    {45, 1, 68},  {50, 1, 69},  {51, 1, 71},  {52, 1, 70},  {37, 5, 51},  {43, 6, 55},  {33, 9, 19},  {34, 9, 20},
    {24, 10, 17}, {25, 10, 22}, {31, 10, 18}, {32, 10, 21}, {48, 11, 58}, {47, 11, 59}, {20, 12, 11}, {19, 12, 10},
    {21, 13, 14}, {38, 3, 52},  {39, 4, 53},  {22, 13, 15}, {42, 13, 16}, {18, 14, 5},  {40, 14, 57}, {17, 15, 1},
    {35, 16, 7},  {36, 16, 9},  {26, -7, 72}, {11, 2, -1},  {41, 7, 56},  {44, 8, 54},
};

// value needs 16 bits because one storage flag is 4096, more than int8_t can hold.
struct essl_pqualifier_row {
    uint8_t code;
    int8_t token_class;
    int16_t value;
};

// Storage values (class 6) are separate bits, from 1 up to 4096, so a set of them fits one
// integer; precision values (class 7) are the plain numbers 1 to 3.
const essl_pqualifier_row essl_pqualifier_rows[] = {
    {73, 1, 0},    {242, 2, 0},    {146, 3, 1},  {114, 3, 2},  {173, 3, 3},  {144, 4, 0}, {145, 5, 1}, {174, 5, 2},
    {175, 5, 3},   {60, 6, 1},     {54, 6, 2},   {90, 6, 4},   {89, 6, 8},   {70, 6, 16}, {82, 6, 32}, {71, 6, 64},
    {234, 6, 128}, {233, 6, 4096}, {209, 6, -1}, {210, 6, -1}, {211, 6, -1}, {77, 7, 1},  {81, 7, 2},  {68, 7, 3},
    {214, 8, 2},   {213, 8, 4},    {212, 8, 8},  {215, 8, 16}, {216, 8, 32},
};

// For a matrix, vector_size is the length of one column: row 149 with 3 and 2 means two columns of
// three components. columns is 0 for whatever is not a matrix.
struct essl_ptype_row {
    uint8_t code;
    uint8_t kind;
    uint8_t is_unsigned;
    uint8_t vector_size;
    uint8_t columns;
    int8_t role;
};

// Role 20 is ESSL_ROLE_CONSTRUCTOR, so the token can open a constructor in an expression; -8 is
// ESSL_ROLE_NONE. The reserved words have kind 0 and still get the type-name class, so the class,
// not the kind, tells that a token is a type word.
const essl_ptype_row essl_ptype_rows[] = {
    // Scalars, vectors and matrices construct.
    {66, 1, 0, 1, 0, 20},
    {91, 1, 0, 2, 0, 20},
    {92, 1, 0, 3, 0, 20},
    {93, 1, 0, 4, 0, 20},
    {72, 2, 0, 1, 0, 20},
    {74, 2, 0, 2, 0, 20},
    {75, 2, 0, 3, 0, 20},
    {76, 2, 0, 4, 0, 20},
    {157, 2, 1, 1, 0, 20},
    {158, 2, 1, 2, 0, 20},
    {159, 2, 1, 3, 0, 20},
    {160, 2, 1, 4, 0, 20},
    {120, 2, 1, 1, 0, 20},
    {55, 3, 0, 1, 0, 20},
    {57, 3, 0, 2, 0, 20},
    {58, 3, 0, 3, 0, 20},
    {59, 3, 0, 4, 0, 20},
    {78, 11, 0, 2, 2, 20},
    {79, 11, 0, 3, 3, 20},
    {80, 11, 0, 4, 4, 20},
    {148, 11, 0, 2, 2, 20},
    {149, 11, 0, 3, 2, 20},
    {150, 11, 0, 4, 2, 20},
    {151, 11, 0, 2, 3, 20},
    {152, 11, 0, 3, 3, 20},
    {153, 11, 0, 4, 3, 20},
    {154, 11, 0, 2, 4, 20},
    {155, 11, 0, 3, 4, 20},
    {156, 11, 0, 4, 4, 20},
    {94, 94, 0, 0, 0, 20},
    {244, 96, 0, 1, 0, 20},
    // Samplers.
    {85, 5, 0, 1, 0, -8},
    {86, 7, 0, 1, 0, -8},
    {133, 4, 0, 1, 0, -8},
    {134, 6, 0, 1, 0, -8},
    {135, 27, 0, 1, 0, -8},
    {136, 8, 0, 1, 0, -8},
    {161, 38, 0, 1, 0, -8},
    {162, 29, 0, 1, 0, -8},
    {163, 33, 0, 1, 0, -8},
    {235, 30, 0, 1, 0, -8},
    {236, 34, 0, 1, 0, -8},
    {230, 37, 0, 1, 0, -8},
    {205, 31, 0, 1, 0, -8},
    {202, 86, 0, 1, 0, -8},
    {208, 9, 0, 1, 0, -8},
    {243, 89, 0, 1, 0, -8},
    {194, 28, 0, 1, 0, -8},
    {195, 32, 0, 1, 0, -8},
    {164, 35, 0, 1, 0, -8},
    {165, 39, 0, 1, 0, -8},
    {166, 40, 0, 1, 0, -8},
    {167, 41, 0, 1, 0, -8},
    {168, 36, 0, 1, 0, -8},
    {169, 42, 0, 1, 0, -8},
    {170, 43, 0, 1, 0, -8},
    {171, 44, 0, 1, 0, -8},
    {231, 46, 0, 1, 0, -8},
    {232, 47, 0, 1, 0, -8},
    {206, 61, 0, 1, 0, -8},
    {207, 62, 0, 1, 0, -8},
    {237, 78, 0, 1, 0, -8},
    {238, 79, 0, 1, 0, -8},
    {203, 87, 0, 1, 0, -8},
    {204, 88, 0, 1, 0, -8},
    {196, 90, 0, 1, 0, -8},
    {198, 91, 0, 1, 0, -8},
    {197, 92, 0, 1, 0, -8},
    {199, 93, 0, 1, 0, -8},
    // Images.
    {218, 49, 0, 1, 0, -8},
    {219, 50, 0, 1, 0, -8},
    {220, 51, 0, 1, 0, -8},
    {221, 52, 0, 1, 0, -8},
    {222, 53, 0, 1, 0, -8},
    {223, 54, 0, 1, 0, -8},
    {224, 55, 0, 1, 0, -8},
    {225, 56, 0, 1, 0, -8},
    {226, 57, 0, 1, 0, -8},
    {227, 58, 0, 1, 0, -8},
    {228, 59, 0, 1, 0, -8},
    {229, 60, 0, 1, 0, -8},
    {239, 80, 0, 1, 0, -8},
    {240, 81, 0, 1, 0, -8},
    {241, 82, 0, 1, 0, -8},
    {191, 83, 0, 1, 0, -8},
    {192, 85, 0, 1, 0, -8},
    {193, 84, 0, 1, 0, -8},
    {217, 48, 0, 1, 0, -8},
    // Reserved type words.
    {115, 0, 0, 0, 0, -8},
    {116, 0, 0, 0, 0, -8},
    {117, 0, 0, 0, 0, -8},
    {118, 0, 0, 0, 0, -8},
    {124, 0, 0, 0, 0, -8},
    {125, 0, 0, 0, 0, -8},
    {126, 0, 0, 0, 0, -8},
    {127, 0, 0, 0, 0, -8},
    {128, 0, 0, 0, 0, -8},
    {129, 0, 0, 0, 0, -8},
    {130, 0, 0, 0, 0, -8},
    {131, 0, 0, 0, 0, -8},
    {132, 0, 0, 0, 0, -8},
    {137, 0, 0, 0, 0, -8},
    {138, 0, 0, 0, 0, -8},
    {139, 0, 0, 0, 0, -8},
};

// These tokens get a role only and keep the class NONE.
const struct {
    uint8_t code;
    int8_t role;
} essl_prole_rows[] = {
    {1, -1}, {2, -1}, {3, -1}, {88, -1}, {65, -1}, {53, -6}, {13, -5}, {14, -4}, {15, -3}, {16, -2},
};

} // namespace

// Fills the table for the parser's language version.
void essl_parser_fill_properties(essl_token_properties *table, uint32_t version)
{
    // table must have room for ESSL_TOKEN_KIND_COUNT rows. The reset defines the rows of tokens
    // that stand in no list, and the loops below rely on it for the columns they leave alone.
    for (uint32_t code = 0; code < ESSL_TOKEN_KIND_COUNT; code++)
        table[code] = essl_token_properties{ESSL_TOKEN_CLASS_NONE, ESSL_ROLE_NONE, 0, 0, 0, 0, 0};
    for (const auto &row : essl_prole_rows)
        table[row.code].role = row.role;
    // The precedence goes into role. Token 12, for example, gets role 1 (ESSL_PREC_ASSIGN) and
    // value 61, while token 26 has no precedence but the negative role ESSL_ROLE_SELECT.
    for (const essl_poperator_row &row : essl_poperator_rows) {
        table[row.code].token_class = ESSL_TOKEN_CLASS_OPERATOR;
        table[row.code].role = row.precedence;
        table[row.code].value = row.op;
    }
    // role stays ESSL_ROLE_NONE, so a qualifier has no part in an expression.
    for (const essl_pqualifier_row &row : essl_pqualifier_rows) {
        table[row.code].token_class = row.token_class;
        table[row.code].value = row.value;
    }
    for (const essl_ptype_row &row : essl_ptype_rows) {
        essl_token_properties &p = table[row.code];
        p.token_class = ESSL_TOKEN_CLASS_TYPE_NAME;
        p.role = row.role;
        p.type_kind = row.kind;
        p.is_unsigned = row.is_unsigned;
        p.vector_size = row.vector_size;
        p.columns = row.columns;
    }
    // attribute and varying are gone after ESSL 1.00; -1 sets every storage
    // bit, so a declaration with them fails the single-storage rule.
    if (version != ESSL_VERSION_100) {
        // The qualifier loop has just written 2 and 4 into these rows, so this has to come after
        // it.
        table[54].value = -1;
        table[90].value = -1;
    }
}
