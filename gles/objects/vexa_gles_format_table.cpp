// The GLES format table: per format the sized internal format, the base
// format and type that upload it unconverted, its capabilities, and the
// hardware format id that stores it.

#include <pthread.h>

#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/objects/vexa_gles_format.h"

namespace {

// Set on rows 1 to 10, ETC1, ASTC, the paletted formats and the two rows GL_SRGB8 and
// GL_SRGB8_ALPHA8. No depth, float or integer row has it, so an ES1 texture lookup finds none of
// those.
constexpr uint32_t T1 = GLES_SPF_CAP_TEX_ES1;
// Tested by renderbuffer_bit for kind 0. Each row that has it also has R2, so a format that ES1
// renderbuffers accept is accepted for ES2 as well.
constexpr uint32_t R1 = GLES_SPF_CAP_RB_ES1;
// Present on each row that has a sized format. The two rows without it, 22 and 140, have a sized
// format of 0.
constexpr uint32_t T2 = GLES_SPF_CAP_TEX_ES2;
// Wider than R1: the float, integer, GL_R8 and GL_RG8 rows that can be rendered to have this bit
// alone. GL_DEPTH_COMPONENT32_OES and GL_BGRA8_EXT have neither, so they can be textures but not
// renderbuffers.
constexpr uint32_t R2 = GLES_SPF_CAP_RB_ES2;
// Among the three-channel formats, GL_RGB16F has this but GL_RGB32F, GL_SRGB8 and the integer ones
// do not. A row with this flag has RT as well.
constexpr uint32_t CR = GLES_SPF_CAP_COLOR_RENDERABLE;
// Set on the same rows as D, so having depth and being depth-renderable coincide in this table.
constexpr uint32_t DR = GLES_SPF_CAP_DEPTH_RENDERABLE;
// Narrower than S: row 22 has stencil data but is not stencil-renderable.
constexpr uint32_t SR = GLES_SPF_CAP_STENCIL_RENDERABLE;
// Wider than CR. The depth and stencil rows have it, and so do GL_ALPHA8_OES, GL_RGB10_EXT and the
// second GL_RGB10_A2 row, none of which is marked colour-renderable.
constexpr uint32_t RT = GLES_SPF_CAP_RENDER_TARGET;
// No row combines this with NF, so the formats with mipmap generation are all filterable ones.
// GL_SRGB8 goes without it while GL_SRGB8_ALPHA8 has it.
constexpr uint32_t MG = GLES_SPF_CAP_MIPMAP_GEN;
// Goes with the rows built by compressed(). gles_format_lookup_tex_image refuses this bit and
// gles_formatp_lookup_compressed requires it, which keeps the two upload paths apart.
constexpr uint32_t CP = GLES_SPF_CAP_COMPRESSED;
// Rows 82 to 91, which have CP too. The compressed lookup therefore accepts them, and
// gles_format_lookup_storage has to refuse them through this separate bit.
constexpr uint32_t PL = GLES_SPF_CAP_PALETTED;
// Marks the second half of the paletted rows, 87 to 91, and appears only together with PL; a
// paletted row without it is one of the GL_PALETTE4 formats.
constexpr uint32_t P8 = GLES_SPF_CAP_PALETTE8;
// GL_ALPHA8_OES is the one row with alpha but without this flag, so alpha must not be taken as a
// sign of colour.
constexpr uint32_t COL = GLES_SPF_CAP_HAS_COLOR;
// Set together with S on the packed depth and stencil rows, 14, 18 and 21.
constexpr uint32_t D = GLES_SPF_CAP_HAS_DEPTH;
// The only flag of row 22; GL_STENCIL_INDEX8 has it without D.
constexpr uint32_t S = GLES_SPF_CAP_HAS_STENCIL;
// Required by gles_format_lookup_copy_tex_image. The depth, stencil and compressed rows lack it,
// and so do GL_BGRA8_EXT and GL_RGB9_E5, so a copy to any of them finds no row.
constexpr uint32_t CT = GLES_SPF_CAP_COPY_TEX_IMAGE;
// The single difference between rows 11 to 14 and their twins 15 to 18, and so the reason why both
// sets exist. It is also set on the 32-bit float rows and on all integer rows.
constexpr uint32_t NF = GLES_SPF_CAP_NOT_FILTERABLE;
// Set only on GL_R32F, GL_RG32F and GL_RGBA32F. GL_RGB32F goes without it but is not
// colour-renderable either.
constexpr uint32_t NB = GLES_SPF_CAP_NO_BLEND;
// Separates the ASTC rows with three-dimensional blocks, 62 to 81, from the flat ones, which
// otherwise have the same flags.
constexpr uint32_t C3D = GLES_SPF_CAP_COMPRESSED_3D;
// Read by gles_format_supports_samples for counts above 1. The integer rows lack it, which leaves
// them with a count of 1 and makes larger requests fail in gles_validate_sample_count.
constexpr uint32_t MS = GLES_SPF_CAP_MULTISAMPLE;
// Also set where alpha is a single bit, as in GL_RGB5_A1 and the punch-through ETC2 formats.
constexpr uint32_t A = GLES_SPF_CAP_HAS_ALPHA;
// Not implied by RT: GL_BGRA8_EXT and the float colour rows are render targets without it, and
// GL_DEPTH_COMPONENT32F has it while GL_DEPTH32F_STENCIL8 does not.
constexpr uint32_t QF = GLES_SPF_CAP_QFBC;

// ES1 and ES2 texture formats that are compressed with an alpha channel.
constexpr uint32_t ASTC = T1 | T2 | CP | COL | A;

// Builds one descriptor at compile time. Sixteen bits hold every enum in the table, and the
// lookups compare these fields with the full 32-bit argument, so a larger value cannot match by
// being cut short.
constexpr gles_format_desc row(uint32_t sized, uint32_t base, uint32_t type, uint32_t flags)
{
    // The values must follow the field order of gles_format_desc. The casts are needed because
    // narrowing a variable inside braces is an error.
    return {0, 0, (uint16_t)sized, (uint16_t)base, (uint16_t)type, 0, flags};
}

// With no base format and no type, such a row matches no client data pair, and
// gles_format_get_type_size returns 0 for it.
constexpr gles_format_desc compressed(uint32_t sized, uint32_t flags)
{
    return row(sized, 0, 0, flags);
}

// The format-id column holds 0 until gles_format_table_init fills it.
gles_format_desc g_rows[GLES_FORMAT_ROW_COUNT] = {
    {},
    /* 1 */ row(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, T1 | R1 | T2 | R2 | CR | RT | MG | COL | CT | MS | QF),
    row(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, T1 | R1 | T2 | R2 | CR | RT | MG | COL | CT | MS | A | QF),
    row(GL_BGRA8_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE, T1 | T2 | CR | RT | MG | COL | MS | A),
    row(GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, T1 | R1 | T2 | R2 | CR | RT | MG | COL | CT | MS | A | QF),
    row(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, T1 | R1 | T2 | R2 | CR | RT | MG | COL | CT | MS | QF),
    row(GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, T1 | R1 | T2 | R2 | CR | RT | MG | COL | CT | MS | A | QF),
    row(GL_LUMINANCE8_OES, GL_LUMINANCE, GL_UNSIGNED_BYTE, T1 | T2 | MG | COL | CT),
    row(GL_ALPHA8_OES, GL_ALPHA, GL_UNSIGNED_BYTE, T1 | T2 | RT | MG | CT | A),
    row(GL_LUMINANCE8_ALPHA8_OES, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, T1 | T2 | MG | COL | CT | A),
    row(GL_LUMINANCE4_ALPHA4_OES, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, T1 | T2 | MG | COL | CT | A),
    /* 11 */
    row(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, R1 | T2 | R2 | DR | RT | D | NF | MS | QF),
    row(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, R1 | T2 | R2 | DR | RT | D | NF | MS | QF),
    row(GL_DEPTH_COMPONENT32_OES, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, T2 | DR | RT | D | NF),
    row(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
        R1 | T2 | R2 | DR | SR | RT | D | S | NF | MS | QF),
    row(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, R1 | T2 | R2 | DR | RT | D | MS | QF),
    row(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, R1 | T2 | R2 | DR | RT | D | MS | QF),
    row(GL_DEPTH_COMPONENT32_OES, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, T2 | DR | RT | D),
    row(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, R1 | T2 | R2 | DR | SR | RT | D | S | MS | QF),
    row(GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, R1 | T2 | R2 | SR | RT | S | NF | MS),
    row(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, T2 | R2 | DR | RT | D | NF | MS | QF),
    /* 21 */
    row(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
        T2 | R2 | DR | SR | RT | D | S | NF | MS),
    row(0, 0, 0, S),
    compressed(GL_ETC1_RGB8_OES, T1 | T2 | CP | COL),
    compressed(GL_COMPRESSED_RGB8_ETC2, T2 | CP | COL),
    compressed(GL_COMPRESSED_SRGB8_ETC2, T2 | CP | COL),
    compressed(GL_COMPRESSED_RGBA8_ETC2_EAC, T2 | CP | COL | A),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, T2 | CP | COL | A),
    compressed(GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, T2 | CP | COL | A),
    compressed(GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, T2 | CP | COL | A),
    compressed(GL_COMPRESSED_R11_EAC, T2 | CP | COL),
    /* 31 */ compressed(GL_COMPRESSED_RG11_EAC, T2 | CP | COL),
    compressed(GL_COMPRESSED_SIGNED_R11_EAC, T2 | CP | COL),
    compressed(GL_COMPRESSED_SIGNED_RG11_EAC, T2 | CP | COL),
    /* 34 */ compressed(GL_COMPRESSED_RGBA_ASTC_4x4_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_5x4_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_5x5_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_6x5_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_6x6_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_8x5_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_8x6_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_8x8_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_10x5_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_10x6_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_10x8_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_10x10_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_12x10_KHR, ASTC),
    compressed(GL_COMPRESSED_RGBA_ASTC_12x12_KHR, ASTC),
    /* 48 */ compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x4_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x5_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x5_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x6_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x5_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x6_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x8_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x10_KHR, ASTC),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, ASTC),
    /* 62 */ compressed(GL_COMPRESSED_RGBA_ASTC_3x3x3_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_RGBA_ASTC_4x3x3_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_RGBA_ASTC_4x4x3_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_RGBA_ASTC_4x4x4_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_RGBA_ASTC_5x4x4_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_RGBA_ASTC_5x5x4_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_RGBA_ASTC_5x5x5_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_RGBA_ASTC_6x5x5_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_RGBA_ASTC_6x6x5_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_RGBA_ASTC_6x6x6_OES, ASTC | C3D),
    /* 72 */ compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_3x3x3_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x3x3_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4x3_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4x4_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x4x4_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5x4_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5x5_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x5x5_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6x5_OES, ASTC | C3D),
    compressed(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6x6_OES, ASTC | C3D),
    /* 82 */ compressed(GL_PALETTE4_RGB8_OES, T1 | T2 | CP | PL | COL),
    compressed(GL_PALETTE4_RGBA8_OES, T1 | T2 | CP | PL | COL | A),
    compressed(GL_PALETTE4_R5_G6_B5_OES, T1 | T2 | CP | PL | COL),
    compressed(GL_PALETTE4_RGBA4_OES, T1 | T2 | CP | PL | COL | A),
    compressed(GL_PALETTE4_RGB5_A1_OES, T1 | T2 | CP | PL | COL | A),
    compressed(GL_PALETTE8_RGB8_OES, T1 | T2 | CP | PL | P8 | COL),
    compressed(GL_PALETTE8_RGBA8_OES, T1 | T2 | CP | PL | P8 | COL | A),
    compressed(GL_PALETTE8_R5_G6_B5_OES, T1 | T2 | CP | PL | P8 | COL),
    compressed(GL_PALETTE8_RGBA4_OES, T1 | T2 | CP | PL | P8 | COL | A),
    compressed(GL_PALETTE8_RGB5_A1_OES, T1 | T2 | CP | PL | P8 | COL | A),
    /* 92 */ row(GL_RGB10_EXT, GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, T2 | RT | MG | COL | CT | QF),
    row(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, T2 | R2 | CR | RT | MG | COL | CT | MS | A | QF),
    row(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, T2 | RT | MG | COL | CT | A | QF),
    row(GL_R8, GL_RED, GL_UNSIGNED_BYTE, T2 | R2 | CR | RT | MG | COL | CT | MS | QF),
    row(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, T2 | R2 | CR | RT | MG | COL | CT | MS | QF),
    row(GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, T2 | COL | CT | A),
    row(GL_RGB8_SNORM, GL_RGB, GL_BYTE, T2 | COL | CT),
    row(GL_RG8_SNORM, GL_RG, GL_BYTE, T2 | COL | CT),
    /* 100 */ row(GL_R8_SNORM, GL_RED, GL_BYTE, T2 | COL | CT),
    row(GL_R16F, GL_RED, GL_HALF_FLOAT, T2 | R2 | CR | RT | MG | COL | CT | MS),
    row(GL_RG16F, GL_RG, GL_HALF_FLOAT, T2 | R2 | CR | RT | MG | COL | CT | MS),
    row(GL_RGB16F, GL_RGB, GL_HALF_FLOAT, T2 | R2 | CR | RT | MG | COL | CT | MS),
    row(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, T2 | R2 | CR | RT | MG | COL | CT | MS | A),
    row(GL_R32F, GL_RED, GL_FLOAT, T2 | R2 | CR | RT | COL | CT | NF | NB | MS),
    row(GL_RG32F, GL_RG, GL_FLOAT, T2 | R2 | CR | RT | COL | CT | NF | NB | MS),
    row(GL_RGB32F, GL_RGB, GL_FLOAT, T2 | COL | CT | NF),
    row(GL_RGBA32F, GL_RGBA, GL_FLOAT, T2 | R2 | CR | RT | COL | CT | NF | NB | MS | A),
    row(GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, T2 | R2 | CR | RT | MG | COL | CT | MS),
    /* 110 */ row(GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, T1 | T2 | COL | CT),
    row(GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, T1 | R1 | T2 | R2 | CR | RT | MG | COL | CT | MS | A | QF),
    row(GL_SR8_EXT, GL_RED, GL_UNSIGNED_BYTE, T2 | COL | CT),
    row(GL_SRG8_EXT, GL_RG, GL_UNSIGNED_BYTE, T2 | COL | CT),
    row(GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, T2 | COL),
    row(GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, T2 | R2 | CR | RT | COL | CT | NF | A),
    row(GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, T2 | R2 | CR | RT | COL | CT | NF | A),
    row(GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, T2 | COL | CT | NF),
    row(GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, T2 | R2 | CR | RT | COL | CT | NF),
    /* 120 */ row(GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, T2 | R2 | CR | RT | COL | CT | NF | A),
    row(GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, T2 | COL | CT | NF),
    row(GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, T2 | R2 | CR | RT | COL | CT | NF | A),
    row(GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE, T2 | COL | CT | NF),
    row(GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, T2 | R2 | CR | RT | COL | CT | NF | A),
    row(GL_RGB32I, GL_RGB_INTEGER, GL_INT, T2 | COL | CT | NF),
    /* 130 */ row(GL_RG32I, GL_RG_INTEGER, GL_INT, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_R32I, GL_RED_INTEGER, GL_INT, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, T2 | R2 | CR | RT | COL | CT | NF | A),
    row(GL_RGB16I, GL_RGB_INTEGER, GL_SHORT, T2 | COL | CT | NF),
    row(GL_RG16I, GL_RG_INTEGER, GL_SHORT, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_R16I, GL_RED_INTEGER, GL_SHORT, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, T2 | R2 | CR | RT | COL | CT | NF | A),
    row(GL_RGB8I, GL_RGB_INTEGER, GL_BYTE, T2 | COL | CT | NF),
    row(GL_RG8I, GL_RG_INTEGER, GL_BYTE, T2 | R2 | CR | RT | COL | CT | NF),
    row(GL_R8I, GL_RED_INTEGER, GL_BYTE, T2 | R2 | CR | RT | COL | CT | NF),
    /* 140 */ row(0, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, CR | RT | COL),
};

// The format-id column of rows 1-140, in row order.
const uint8_t kFormatIds[GLES_FORMAT_ROW_COUNT - 1] = {
    26,  40,  47,  2,   6,   8,   217, 219, 218, 218,                     // 1-10
    151, 151, 151, 155, 151, 151, 151, 155, 153, 152,                     // 11-20
    157, 225, 158, 158, 159, 162, 163, 160, 161, 164,                     // 21-30
    166, 165, 167,                                                        // 31-33
    168, 170, 172, 174, 176, 178, 180, 182, 184, 186, 188, 190, 192, 194, // 34-47
    169, 171, 173, 175, 177, 179, 181, 183, 185, 187, 189, 191, 193, 195, // 48-61
    196, 198, 200, 202, 204, 206, 208, 210, 212, 214,                     // 62-71
    197, 199, 201, 203, 205, 207, 209, 211, 213, 215,                     // 72-81
    26,  40,  6,   2,   8,   26,  40,  6,   2,   8,                       // 82-91
    63,  70,  70,  12,  19,  41,  27,  20,  13,                           // 92-100
    82,  89,  96,  103, 110, 117, 124, 131, 148, 32,                      // 101-110
    46,  18,  25,  149, 74,  129, 122, 115, 108, 101,                     // 111-120
    94,  87,  80,  44,  30,  23,  16,  130, 123, 116,                     // 121-130
    109, 102, 95,  88,  81,  45,  31,  24,  17,  234,                     // 131-140
};

// One control object guards the one writable table, so the ids are filled once per process however
// many contexts start.
pthread_once_t g_once = PTHREAD_ONCE_INIT;

// The id list has no entry for row 0, so row i takes entry i - 1: row 1, GL_RGB8, gets the first,
// 26. Ids are not unique, since row 82, GL_PALETTE4_RGB8_OES, gets 26 too, so an id cannot be
// turned back into a row.
void fill_ids()
{
    g_rows[0].format_id = 0;
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i)
        g_rows[i].format_id = kFormatIds[i - 1];
}

} // namespace

void gles_format_table_init(void)
{
    // A thread that arrives while another is filling the table waits until that is done, so no
    // caller goes on with half the ids. Later calls change nothing.
    pthread_once(&g_once, fill_ids);
}

// The pointer leads into static storage, so it stays valid for the life of the process and the
// caller must not free it.
const gles_format_desc *gles_format_desc_get(uint32_t spf)
{
    // Only numbers past the end give null. Row 0 is inside the range and yields an empty
    // descriptor, so a null test does not detect it; the searches skip it by starting at 1.
    if (spf >= GLES_FORMAT_ROW_COUNT)
        return nullptr;
    // A lookup before the first context reads the filled table, never the
    // placeholders.
    gles_format_table_init();
    return &g_rows[spf];
}
