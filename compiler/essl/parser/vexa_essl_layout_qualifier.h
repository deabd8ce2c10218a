#ifndef VEXA_ESSL_LAYOUT_QUALIFIER_H
#define VEXA_ESSL_LAYOUT_QUALIFIER_H

// Layout qualifier lists and the declarations made of a layout alone. Every
// identifier the language accepts inside layout(...) is a row of one of five
// tables, with the version and extension that admit it, the bit it sets in
// the mask of qualifiers seen, and what it stores in the qualifier set.

#include <stdint.h>

#include "compiler/essl/parser/vexa_essl_parser.h"

// Bits of the mask of layout qualifiers seen.
#define ESSL_LAYOUT_LOCATION 0x1u
#define ESSL_LAYOUT_MATRIX 0x2u
#define ESSL_LAYOUT_BLOCK 0x4u
#define ESSL_LAYOUT_PLS_FORMAT 0x8u
#define ESSL_LAYOUT_BINDING 0x10u
#define ESSL_LAYOUT_OFFSET 0x20u
#define ESSL_LAYOUT_LOCAL_SIZE 0x40u
#define ESSL_LAYOUT_EARLY_FRAGMENT_TESTS 0x80u
#define ESSL_LAYOUT_IMAGE_FORMAT 0x100u
// A format name that is an image format on image types and a
// pixel-local-storage format elsewhere.
#define ESSL_LAYOUT_SHARED_FORMAT 0x200u
#define ESSL_LAYOUT_BLEND_SUPPORT 0x400u
#define ESSL_LAYOUT_TESS_MODE 0x800u
#define ESSL_LAYOUT_SPACING 0x1000u
#define ESSL_LAYOUT_ORDERING 0x2000u
#define ESSL_LAYOUT_POINT_MODE 0x4000u
#define ESSL_LAYOUT_VERTICES 0x8000u
#define ESSL_LAYOUT_INPUT_PRIMITIVE 0x10000u
#define ESSL_LAYOUT_OUTPUT_PRIMITIVE 0x20000u
#define ESSL_LAYOUT_INVOCATIONS 0x40000u
#define ESSL_LAYOUT_MAX_VERTICES 0x80000u
#define ESSL_LAYOUT_NUM_VIEWS 0x100000u
#define ESSL_LAYOUT_YUV 0x200000u

// Image format codes the type checks group.
#define ESSL_IMAGE_FORMAT_R32F 4u
#define ESSL_IMAGE_FORMAT_R32I 9u
#define ESSL_IMAGE_FORMAT_R32UI 13u

// Stores value in the set; 0 after a message that abandons the declaration.
typedef int (*essl_layout_setter)(essl_parser *parser, essl_qualifiers *qualifiers, uint32_t value);

struct essl_layout_value_row {
    const char *name;
    uint32_t name_length;
    uint32_t bit;
    uint32_t min_version;
    uint32_t extension;
    essl_layout_setter setter;
};

struct essl_layout_keyword_row {
    const char *name;
    uint32_t name_length;
    uint32_t bit;
    uint32_t min_version;
    uint32_t extension;
    uint32_t value;
    essl_layout_setter setter;
};

struct essl_layout_format_row {
    const char *name;
    uint32_t name_length;
    uint32_t value;
    // Also the mask bit.
    uint32_t kind;
};

struct essl_layout_image_row {
    const char *name;
    uint32_t name_length;
    uint32_t format;
    uint32_t bit;
};

struct essl_layout_blend_row {
    const char *name;
    uint32_t name_length;
    uint32_t bit;
};

extern const essl_layout_value_row essl_layout_value_qualifiers[10];
extern const essl_layout_keyword_row essl_layout_keyword_qualifiers[18];
extern const essl_layout_format_row essl_layout_block_and_format_qualifiers[18];
extern const essl_layout_image_row essl_layout_image_formats[14];
extern const essl_layout_blend_row essl_layout_blend_equations[16];

// The items after "layout" "(", leaving the ")" unread; the bits of what was
// named are ORed into *mask. 0 after a message that abandons the declaration.
int essl_parse_layout_qualifier_list(essl_parser *parser, essl_qualifiers *qualifiers, uint32_t *mask);

// The current token is "layout" and the layout lists are followed by an
// interface keyword and ";".
int essl_tokens_are_layout_declaration(essl_parser *parser);
// Such a declaration up to its ";": the parser's defaults and the shader-wide
// layout state take its values, and a layout-declaration node goes to
// collector. 0 when the unit cannot go on.
int essl_parse_layout_declaration(essl_parser *parser, essl_node *collector);

#endif
