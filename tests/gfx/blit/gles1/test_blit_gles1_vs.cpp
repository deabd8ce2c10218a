// The OpenGL ES 1.1 vertex shader linker: the piece table, the selection a
// key makes and the binary it produces.

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/backend/drovane/clause/vexa_drovane_code_concatenator.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/blit/gles1/vexa_gles1_vs.h"
#include "gfx/blit/gles1/vexa_gles1_vs_code.h"
#include "gfx/blit/gles1/vexa_gles1_vs_state.h"
#include "tests/support/vexa_drovane_clause_decoder.h"

namespace {

// The generator and the pool allocator take callbacks with a 32-bit size, so malloc is wrapped
// instead of passed directly.
void *Malloc(uint32_t size)
{
    return malloc(size);
}

void Free(void *p)
{
    free(p);
}

// Fails the allocation numbered fail_at (from 0) and counts live blocks.
int g_calls = 0;
// Calls are numbered from 0, so -1 matches none of them and lets every allocation through.
int g_fail_at = -1;
int g_live = 0;
void *CountingAlloc(uint32_t size)
{
    // The counter advances on the failing call too, so exactly one allocation fails and later ones
    // succeed again.
    if (g_calls++ == g_fail_at)
        return nullptr;
    g_live++;
    return malloc(size);
}
// Freeing null is allowed and must not lower the count, or a leak elsewhere could be hidden by it.
void CountingFree(void *p)
{
    if (p != nullptr)
        g_live--;
    free(p);
}

// Bit position of the two-bit light class in word 0 of the key; a class is written as class << 9.
const uint32_t kLightClass = 9;

// A generated binary, parsed back.
struct Linked {
    std::vector<uint8_t> bytes;
    // Starts as all ones so that a mask the generator did not write cannot pass for an expected
    // one.
    uint32_t mask = 0xFFFFFFFFu;
    cmpbep_allocator allocator;
    cmpbep_pool pool;
    // The parsed tree is allocated from the pool, so it is valid only while this object lives. It
    // stays null until a binary has been read.
    cmpbe_chunk_VBS2 *root = nullptr;

    Linked()
    {
        // The pool is built on the allocator and has to be initialised after it. The check is an
        // EXPECT because the fatal ASSERT macros cannot be used in a constructor.
        cmpbep_allocator_init(&allocator, Malloc, Free);
        EXPECT_EQ(cmpbep_pool_init(&pool, 0, &allocator), 1);
    }
    ~Linked() { cmpbep_pool_destroy(&pool); }

    // Runs the generator on the two key words, keeps a copy of the binary, and parses that copy
    // into root. False means that no binary came back or that it did not parse into a vertex
    // shader. Without a gpu_id the default model's code is used.
    bool generate(uint32_t w0, uint32_t w1, uint32_t gpu_id = 0)
    {
        const uint32_t key[2] = {w0, w1};
        uint32_t length = 0;
        void *binary = gles1_generate_vertex_shader(key, &length, &mask, gpu_id, nullptr, Malloc, Free);
        if (binary == nullptr)
            return false;
        // The copy lets the generator's block be freed at once, with free because Malloc handed it
        // out.
        bytes.assign(static_cast<uint8_t *>(binary), static_cast<uint8_t *>(binary) + length);
        free(binary);
        vbs2_stream reader;
        memset(&reader, 0, sizeof(reader));
        // The pool reaches gles1_vs_pool_alloc as the stream's user data, which is how the parsed
        // chunks end up in it.
        reader.user_data = &pool;
        vbs2_stream_init_reader(&reader, gles1_vs_pool_alloc, nullptr, nullptr, bytes.data(),
                                static_cast<uint32_t>(bytes.size()));
        return vbs2_read_binary(&reader, &root) == VBS2_STATUS_OK && root != nullptr && root->cver != nullptr;
    }
    // Checks nothing itself: call it only after a successful read.
    const cmpbe_chunk_EBIN &ebin() const { return root->cver->cmmn.ebin[0]; }
    // "" when the code is the pieces' code in order, each trimmed of its
    // trailing empty words, every joint's header continued into the next
    // piece and the last piece's not, then the 112 zero bytes of the end;
    // else where it differs. The pieces' code is the table's, or that of
    // `codes` (a GPU model's) when given.
    std::string joins(const std::vector<uint32_t> &ids, const gles1p_vs_code *codes = nullptr) const
    {
        const cmpbe_chunk_OBJC &o = ebin().objc;
        vexa::DrovaneCodeConcatenator measure;
        // Offset in the linked code where the current piece begins.
        uint32_t at = 0;
        for (size_t k = 0; k < ids.size(); k++) {
            // Identifiers count from 1, the table from 0. The piece is taken by value so that its
            // code can be swapped for a model's without touching the shared table.
            gles1_vs_piece p = gles1_vs_pieces[ids[k] - 1];
            if (codes != nullptr) {
                p.code = codes[ids[k] - 1].code;
                p.code_size = codes[ids[k] - 1].size;
            }
            // Yields the length without the trailing empty words and the offset of the last clause
            // header, the one that a joint rewrites.
            const vexa::CodePieceRef ref = measure.measure(p.code, p.code_size);
            if (ref.usedLength == 0 || ref.lastHeaderOffset == vexa::DrovaneNoClauseHeader)
                return "piece " + std::to_string(ids[k]) + " has no clause";
            // Must come before the byte comparison, which reads usedLength bytes of the linked
            // code from this offset.
            if (at + ref.usedLength > o.size)
                return "the code ends inside piece " + std::to_string(ids[k]);
            const uint32_t header = ref.lastHeaderOffset;
            // Only a piece with a successor is joined; the zero bytes after the last piece do not
            // count as one.
            const bool joined = k + 1 < ids.size();
            for (uint32_t b = 0; b < ref.usedLength; b++) {
                // The joint's patched bytes of the last header.
                const bool patched = joined && b >= header && b < header + 16 &&
                                     (b - header == 11 || b - header == 12 || b - header == 15);
                // Bytes 11, 12 and 15 of a joined piece's last header may differ from the source.
                // Every other byte has to match exactly, including all the headers before it.
                if (!patched && o.data[at + b] != p.code[b])
                    return "piece " + std::to_string(ids[k]) + " differs at its byte " + std::to_string(b);
            }
            // The top two bits of header byte 11 carry the continuation. Both are set at a joint,
            // while the last piece keeps the bits of its own code.
            const uint8_t continued = o.data[at + header + 11] & 0xC0u;
            if (continued != (joined ? 0xC0u : (p.code[header + 11] & 0xC0u)))
                return "the joint after piece " + std::to_string(ids[k]) + " is " + (joined ? "not " : "") +
                       "continued";
            at += ref.usedLength;
        }
        // The end is seven 16-byte words. Two pieces with used lengths of 64 and 32 bytes, for
        // example, must give 64 + 32 + 112 = 208 bytes.
        if (o.size != at + 112)
            return "code of " + std::to_string(o.size) + " bytes, " + std::to_string(at + 112) + " expected";
        for (uint32_t b = at; b < o.size; b++)
            if (o.data[b] != 0)
                return "trailer byte " + std::to_string(b) + " is not zero";
        return "";
    }
    // The clauses of the linked code up to its end.
    size_t clauses() const
    {
        // The code must hold at least the 112 bytes of the end, because they are subtracted from
        // an unsigned size before decoding.
        const cmpbe_chunk_OBJC &o = ebin().objc;
        std::vector<vexa_test::DecodedClause> decoded;
        std::string error;
        EXPECT_TRUE(vexa_test::decode_code(o.data, o.size - 112, &decoded, &error)) << error;
        return decoded.size();
    }
};

// The clauses of a piece's code up to its last non-empty word.
size_t piece_clauses(const gles1_vs_piece &p)
{
    // The same trimming as in joins, so that the sum over the pieces can be compared with the
    // clause count of the linked code.
    vexa::DrovaneCodeConcatenator measure;
    std::vector<vexa_test::DecodedClause> decoded;
    std::string error;
    EXPECT_TRUE(vexa_test::decode_code(p.code, measure.measure(p.code, p.code_size).usedLength, &decoded, &error))
        << error;
    return decoded.size();
}

// Looks a piece up by name and returns its identifier, which is its index plus one. An unknown
// name fails the test and returns 0, which is no piece's identifier.
uint32_t id_of(const char *name)
{
    for (uint32_t i = 0; i < GLES1_VS_PIECE_COUNT; i++)
        if (strcmp(gles1_vs_piece_names[i], name) == 0)
            return i + 1;
    ADD_FAILURE() << "no piece " << name;
    return 0;
}

TEST(Gles1VsTable, RowsCellsAndPieces)
{
    // A row has one column for each combination of its key bits: four bits make the 16 transforms,
    // seven the 128 lighting cells, two the four point size cells. Rows 5 to 28 are three groups
    // of eight texture units with eight matrix slots each, and the last three rows have one column
    // per unit.
    const uint32_t columns[GLES1_VS_ROWS] = {16, 128, 4, 2, 2, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
                                             8,  8,   8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    // Several cells may share a piece, so identifiers are collected in a set and duplicates merge.
    std::set<uint32_t> used;
    for (uint32_t r = 0; r < GLES1_VS_ROWS; r++) {
        EXPECT_EQ(gles1_vs_piece_table[r].columns, columns[r]) << r;
        for (uint32_t c = 0; c < columns[r]; c++) {
            const gles1_vs_piece *p = gles1_vs_get_piece(r, c);
            ASSERT_NE(p, nullptr) << r << "," << c;
            used.insert(p->identifier);
        }
        EXPECT_EQ(gles1_vs_get_piece(r, columns[r]), nullptr) << r;
        // The value 7 and the null selection show that a refused add leaves the count alone and
        // stores nothing.
        uint32_t count = 7;
        EXPECT_EQ(gles1_vs_add_piece(r, columns[r], &count, nullptr), 0u);
        EXPECT_EQ(count, 7u);
    }
    // Row 32 is the first past the table. The largest value catches a bounds check that wraps or
    // treats the row as signed.
    EXPECT_EQ(gles1_vs_get_piece(32, 0), nullptr);
    EXPECT_EQ(gles1_vs_get_piece(0xFFFFFFFFu, 0), nullptr);
    EXPECT_EQ(used.size(), GLES1_VS_PIECE_COUNT) << "every piece has a cell";

    std::set<std::string> names;
    for (uint32_t i = 0; i < GLES1_VS_PIECE_COUNT; i++) {
        const gles1_vs_piece &p = gles1_vs_pieces[i];
        // Other code finds a piece at identifier - 1, so the table order must follow the
        // identifiers without gaps.
        EXPECT_EQ(p.identifier, i + 1);
        names.insert(gles1_vs_piece_names[i]);
        const bool empty = p.code_size == 0;
        // No code means no registers, and the reverse: a piece with code must declare its register
        // count.
        EXPECT_EQ(p.register_count == 0, empty) << i;
        if (!empty) {
            // Whole 16-byte words opened by a clause header.
            EXPECT_EQ(p.code_size % 16, 0u) << i;
            ASSERT_NE(p.code, nullptr) << i;
            EXPECT_TRUE(vexa::drovane_code_word_is_clause_header(p.code)) << i;
            EXPECT_TRUE(p.register_count == 32 || p.register_count == 64) << i;
        }
    }
    EXPECT_EQ(names.size(), GLES1_VS_PIECE_COUNT) << "names are distinct";
    // Names the pieces without code, so that one losing its code by accident is noticed.
    std::set<std::string> empties;
    for (uint32_t i = 0; i < GLES1_VS_PIECE_COUNT; i++)
        if (gles1_vs_pieces[i].code_size == 0)
            empties.insert(gles1_vs_piece_names[i]);
    EXPECT_EQ(empties, (std::set<std::string>{"pointsize__copy_off__attenuation_all", "fog__dist_off",
                                              "clipplane__plane0_off"}));

    // Empty pieces are accepted but not selected.
    const gles1_vs_piece *selection[2] = {};
    uint32_t count = 0;
    // Returns 1 because the cell exists, yet the count stays 0: fog off needs no code. A return of
    // 0 is kept for a cell that does not exist.
    EXPECT_EQ(gles1_vs_add_piece(GLES1_VS_ROW_FOG, 0, &count, selection), 1u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(gles1_vs_add_piece(GLES1_VS_ROW_FOG, 1, &count, selection), 1u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(selection[0], gles1_vs_get_piece(GLES1_VS_ROW_FOG, 1));
    EXPECT_STREQ(gles1_vs_piece_names[selection[0]->identifier - 1], "fog__dist_on");
}

// Row 0 uses bit 0 for unit normals, 1 for the eye normal, 2 for the eye position and 3 for
// skinning. Column 6, binary 110, is thus eye position and eye normal without unit normals.
// Columns 0 and 3 give the same piece, since without skinning and eye position the normal bits do
// not matter.
TEST(Gles1VsTable, NamedCells)
{
    struct Cell {
        uint32_t row, column;
        const char *name;
    } cells[] = {
        {0, 0, "transform__skinning_off__eyeposition_off__eyenormal_all__unitnormal_all"},
        {0, 3, "transform__skinning_off__eyeposition_off__eyenormal_all__unitnormal_all"},
        {0, 5, "transform__skinning_off__eyeposition_on__eyenormal_off__unitnormal_all"},
        {0, 6, "transform__skinning_off__eyeposition_on__eyenormal_on__unitnormal_off"},
        {0, 7, "transform__skinning_off__eyeposition_on__eyenormal_on__unitnormal_on"},
        {0, 13, "transform__skinning_on__eyeposition_all__eyenormal_off__unitnormal_all"},
        {0, 14, "transform__skinning_on__eyeposition_all__eyenormal_on__unitnormal_off"},
        {0, 11, "transform__skinning_on__eyeposition_all__eyenormal_on__unitnormal_on"},
        {2, 1, "pointsize__copy_off__attenuation_all"},
        {2, 2, "pointsize__copy_on__attenuation_off"},
        {2, 3, "pointsize__copy_on__attenuation_on"},
        {4, 1, "clipplane__plane0_on"},
        {5 + 3, 6, "texcoordtransformreflect3__6"},
        {13 + 7, 0, "texcoordtransformnormal7__0"},
        {21 + 2, 1, "texcoordtransformnongen2__1"},
        {29, 4, "texcoordwritenormal__4"},
        {30, 5, "texcoordwritereflect__5"},
        {31, 7, "texcoordcopy__7"},
    };
    for (const Cell &c : cells)
        EXPECT_STREQ(gles1_vs_piece_names[gles1_vs_get_piece(c.row, c.column)->identifier - 1], c.name)
            << c.row << "," << c.column;
    // Attribute bits: position, normal, skinning, colour, point size, units.
    EXPECT_EQ(gles1_vs_get_piece(0, 0)->attribute_bits, 0x4u);
    // 0x5 is position (bit 2) plus normal (bit 0): the eye-space normal adds the normal attribute
    // to the plain transform's input.
    EXPECT_EQ(gles1_vs_get_piece(0, 6)->attribute_bits, 0x5u);
    // 0x35 adds bits 4 and 5, the two skinning attributes, and skinning also raises the register
    // count to 64.
    EXPECT_EQ(gles1_vs_get_piece(0, 15)->attribute_bits, 0x35u);
    EXPECT_EQ(gles1_vs_get_piece(0, 15)->register_count, 64u);
    EXPECT_EQ(gles1_vs_get_piece(2, 2)->attribute_bits, 0x2u);
    // With attenuation on, the point size attribute is not read, unlike in the cell before it.
    EXPECT_EQ(gles1_vs_get_piece(2, 3)->attribute_bits, 0x0u);
    // Texture coordinate attributes start at bit 6, so unit 5 is bit 11. The matrix slot, here 2,
    // has no influence on it.
    EXPECT_EQ(gles1_vs_get_piece(21 + 5, 2)->attribute_bits, 1u << (6 + 5));
    EXPECT_EQ(gles1_vs_get_piece(31, 7)->attribute_bits, 1u << 13);
    EXPECT_EQ(gles1_vs_get_piece(5 + 5, 2)->attribute_bits, 0u) << "generated coordinates read no attribute";
}

// Class 0 ignores the other bits and class 1 looks only at colour material. For example, column 68
// is 2 * 32 + 4, class 2 with specular, and selects piece 13. In classes 2 and 3 the two-sided bit
// leaves only pieces 22 and 23, chosen by colour material.
TEST(Gles1VsTable, LightingColumns)
{
    // Column bits: 0 colour material, 1 attenuation, 2 specular, 3 spot,
    // 4 two-sided, 5-6 light count class.
    // clang-format off
    const uint32_t expected[128] = {
    // light count class 0
    8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8,
    // light count class 1
    9, 10, 9, 10, 9, 10, 9, 10,
    9, 10, 9, 10, 9, 10, 9, 10,
    9, 10, 9, 10, 9, 10, 9, 10,
    9, 10, 9, 10, 9, 10, 9, 10,
    // light count class 2
    11, 12, 19, 21, 13, 14, 15, 16,
    20, 21, 20, 21, 20, 21, 20, 21,
    22, 23, 22, 23, 22, 23, 22, 23,
    22, 23, 22, 23, 22, 23, 22, 23,
    // light count class 3
    17, 18, 19, 21, 17, 18, 20, 21,
    20, 21, 20, 21, 20, 21, 20, 21,
    22, 23, 22, 23, 22, 23, 22, 23,
    22, 23, 22, 23, 22, 23, 22, 23,
    };
    // clang-format on
    for (uint32_t c = 0; c < 128; c++)
        EXPECT_EQ(gles1_vs_get_piece(GLES1_VS_ROW_LIGHTING, c)->identifier, expected[c]) << c;
    EXPECT_EQ(
        id_of("lighting__numlights_off__twosided_all__spotlight_all__specular_all__attenuation_all__colormaterial_all"),
        8u);
    // The pieces that follow the vertex colour read it.
    for (uint32_t id = 8; id <= 23; id++) {
        // Piece 8, lighting off, reads the vertex colour although its name ends in
        // colormaterial_all, so it needs its own condition.
        const bool colour = id == 8 || strstr(gles1_vs_piece_names[id - 1], "colormaterial_on") != nullptr;
        EXPECT_EQ(gles1_vs_pieces[id - 1].attribute_bits, colour ? 0x8u : 0u) << id;
        EXPECT_EQ(strncmp(gles1_vs_piece_names[id - 1], "lighting__", 10), 0) << id;
    }
}

TEST(Gles1VsTemplate, DeclaresTheFixedFunctionInterface)
{
    uint32_t words = 0;
    const uint32_t *data = gles1_vs_get_template(&words);
    ASSERT_NE(data, nullptr);
    ASSERT_GT(words, 0u);
    // Used here for its pool and root only; nothing is generated.
    Linked t;
    vbs2_stream reader;
    memset(&reader, 0, sizeof(reader));
    reader.user_data = &t.pool;
    vbs2_stream_init_reader(&reader, gles1_vs_pool_alloc, nullptr, nullptr, data, words * 4);
    ASSERT_EQ(vbs2_read_binary(&reader, &t.root), 0u);
    // The template's size is given in 32-bit words, the stream's position in bytes.
    EXPECT_EQ(reader.position, words * 4) << "the count covers the binary exactly";
    EXPECT_EQ(t.root->vehw.core, 17u);
    EXPECT_EQ(t.root->vehw.major, 1);
    EXPECT_EQ(t.root->vehw.minor, 0);
    ASSERT_NE(t.root->cver, nullptr);
    const cmpbe_chunk_CMMN &c = t.root->cver->cmmn;
    // Finds a symbol by name and returns its location, or -1 when the set has no such symbol.
    auto location = [](const cmpbe_chunk_SSYM &set, const char *name) -> int {
        for (uint32_t i = 0; i < set.count; i++)
            if (strcmp(reinterpret_cast<const char *>(set.symb[i].name.data), name) == 0)
                return set.symb[i].location;
        return -1;
    };
    EXPECT_EQ(c.sinp.count, 14u);
    // These locations are the bit numbers of a piece's attribute_bits: normal 0, position 2,
    // skinning weights 5, texture unit 7 at 13.
    EXPECT_EQ(location(c.sinp, "attr_Normal"), 0);
    EXPECT_EQ(location(c.sinp, "attr_Position"), 2);
    EXPECT_EQ(location(c.sinp, "attr_SkinningWeights"), 5);
    EXPECT_EQ(location(c.sinp, "attr_TexCoord7"), 13);
    EXPECT_EQ(c.sout.count, 14u);
    EXPECT_EQ(location(c.sout, "var_ClipPlaneSignedDist"), 0);
    EXPECT_EQ(location(c.sout, "var_PrimaryColorTwosided"), 3);
    EXPECT_EQ(location(c.sout, "var_TexCoord0"), 5);
    EXPECT_EQ(location(c.sout, "gl_Position"), 13);
    // Location 14 in a set of 14 symbols: output locations are not a dense index into the set.
    EXPECT_EQ(location(c.sout, "gl_PointSize"), 14);
    EXPECT_EQ(c.suni.count, 26u);
    for (const char *u : {"FogFactor", "LightSpotDirection", "TextureMatrices", "SkinningMatrices", "NormalMatrix"})
        EXPECT_GE(location(c.suni, u), 0) << u;
    ASSERT_EQ(c.nof_ebin, 1u);
    ASSERT_NE(c.ebin[0].fnmd, nullptr);
    // The return labels are the piece names in table order, which ties the template to the table.
    // Must be fatal, since the loop indexes the labels up to this count.
    ASSERT_EQ(c.ebin[0].fnmd->nof_rt, GLES1_VS_PIECE_COUNT);
    for (uint32_t i = 0; i < GLES1_VS_PIECE_COUNT; i++)
        EXPECT_STREQ(reinterpret_cast<const char *>(c.ebin[0].fnmd->ret_labels[i].data), gles1_vs_piece_names[i]);
}

// The draw path fills the pieces' block at the offsets the header gives:
// they are the template's uniform addresses, member by member, and the
// block ends where the last member does.
TEST(Gles1VsTemplate, StateBlockOffsetsAreTheTemplatesAddresses)
{
    uint32_t words = 0;
    const uint32_t *data = gles1_vs_get_template(&words);
    Linked t;
    vbs2_stream reader;
    memset(&reader, 0, sizeof(reader));
    reader.user_data = &t.pool;
    vbs2_stream_init_reader(&reader, gles1_vs_pool_alloc, nullptr, nullptr, data, words * 4);
    ASSERT_EQ(vbs2_read_binary(&reader, &t.root), 0u);
    const cmpbe_chunk_SSYM &u = t.root->cver->cmmn.suni;
    // Listed in the template's symbol order, because the loop below compares by position and not
    // by lookup.
    const struct {
        const char *name;
        uint32_t offset;
    } members[] = {
        {"FogFactor", GLES1_VS_STATE_FOG_FACTOR},
        {"NumLights", GLES1_VS_STATE_NUM_LIGHTS},
        {"LightAttenuation", GLES1_VS_STATE_LIGHT_ATTENUATION},
        {"LightSpotCosCutoffAngle", GLES1_VS_STATE_LIGHT_SPOT_COS_CUTOFF},
        {"LightSpotExponent", GLES1_VS_STATE_LIGHT_SPOT_EXPONENT},
        {"LightSpotDirection", GLES1_VS_STATE_LIGHT_SPOT_DIRECTION},
        {"LightPosition", GLES1_VS_STATE_LIGHT_POSITION},
        {"LightSpecular", GLES1_VS_STATE_LIGHT_SPECULAR},
        {"LightDiffuse", GLES1_VS_STATE_LIGHT_DIFFUSE},
        {"LightAmbient", GLES1_VS_STATE_LIGHT_AMBIENT},
        {"SceneColor", GLES1_VS_STATE_SCENE_COLOR},
        {"SceneAmbient", GLES1_VS_STATE_SCENE_AMBIENT},
        {"MaterialSpecularExponent", GLES1_VS_STATE_SPECULAR_EXPONENT},
        {"MaterialEmissive", GLES1_VS_STATE_MATERIAL_EMISSIVE},
        {"MaterialDiffuseAlpha", GLES1_VS_STATE_DIFFUSE_ALPHA},
        {"PointSizeAttenuationCoefs", GLES1_VS_STATE_POINT_ATTENUATION},
        {"PointSizeParameters", GLES1_VS_STATE_POINT_PARAMETERS},
        {"TextureMatrices", GLES1_VS_STATE_TEXTURE_MATRICES},
        {"ClipPlaneCoefficients", GLES1_VS_STATE_CLIP_PLANE},
        {"SkinningMatrices", GLES1_VS_STATE_SKINNING_MATRICES},
        {"NumBones", GLES1_VS_STATE_NUM_BONES},
        {"ViewportTransform", GLES1_VS_STATE_VIEWPORT_TRANSFORM},
        {"ProjViewport", GLES1_VS_STATE_PROJ_VIEWPORT},
        {"ModelViewProjViewport", GLES1_VS_STATE_MVP_VIEWPORT},
        {"ModelView", GLES1_VS_STATE_MODELVIEW},
        {"NormalMatrix", GLES1_VS_STATE_NORMAL_MATRIX},
    };
    // Fatal, so that the loop cannot run past the members when the template has more uniforms.
    ASSERT_EQ(u.count, sizeof members / sizeof members[0]);
    for (uint32_t i = 0; i < u.count; i++) {
        EXPECT_STREQ(reinterpret_cast<const char *>(u.symb[i].name.data), members[i].name);
        EXPECT_EQ(u.symb[i].address, members[i].offset) << members[i].name;
    }
    // The normal matrix is the last member: three 16-byte columns.
    EXPECT_EQ(GLES1_VS_STATE_NORMAL_MATRIX + 3 * GLES1_VS_STATE_STRIDE, GLES1_VS_STATE_SIZE);
}

const char *const kLightingOff =
    "lighting__numlights_off__twosided_all__spotlight_all__specular_all__attenuation_all__colormaterial_all";
const char *const kPlainTransform = "transform__skinning_off__eyeposition_off__eyenormal_all__unitnormal_all";

// A key, the pieces it must select in link order, the attribute mask that results and the smallest
// register count the shader may declare.
struct SelectionCase {
    const char *what;
    uint32_t w0, w1;
    std::vector<const char *> pieces;
    uint32_t mask;
    uint32_t registers;
};

TEST(Gles1VsGenerate, SelectsAndLinksThePieces)
{
    // The transform always comes first and lighting last, with the optional pieces between them.
    // The mask is the union of the pieces' attribute bits: the zero key gives 0xC, position for
    // the transform and colour for lighting off. Units with a matrix get slots in order of use, so
    // unit 2 takes slot 1 when unit 1 is off. Copy pieces take no slot and are numbered by unit.
    const SelectionCase cases[] = {
        {"zero key", 0, 0, {kPlainTransform, kLightingOff}, 0xC, 32},
        {"units 0 and 2 with matrices take slots 0 and 1",
         0,
         0x5u | 0x500u,
         {kPlainTransform, "texcoordtransformnongen0__0", "texcoordtransformnongen2__1", kLightingOff},
         0xC | (1u << 6) | (1u << 8),
         32},
        {"a generated unit forces eye-space position and normal",
         0,
         0x2u | (1u << 17) | (1u << 25),
         {"transform__skinning_off__eyeposition_on__eyenormal_on__unitnormal_off", "texcoordwritenormal__1",
          kLightingOff},
         0xD,
         32},
        {"generated with a matrix, reflection then normal map",
         1u,
         0x3u | 0x300u | 0x30000u | (1u << 25),
         {"transform__skinning_off__eyeposition_on__eyenormal_on__unitnormal_on", "texcoordtransformreflect0__0",
          "texcoordtransformnormal1__1", kLightingOff},
         0xD,
         32},
        {"light class 1 forces nothing",
         1u << kLightClass,
         0,
         {kPlainTransform,
          "lighting__numlights_none__twosided_all__spotlight_all__specular_all__attenuation_all__colormaterial_off"},
         0x4,
         32},
        {"one light forces eye-space position and normal",
         (2u << kLightClass) | GLES1_VK_SPECULAR,
         0,
         {"transform__skinning_off__eyeposition_on__eyenormal_on__unitnormal_off",
          "lighting__numlights_one__twosided_off__spotlight_off__specular_on__attenuation_off__colormaterial_off"},
         0x5,
         32},
        {"fog distance forces the eye-space position",
         GLES1_VK_FOG_DISTANCE,
         0x80u,
         {"transform__skinning_off__eyeposition_on__eyenormal_off__unitnormal_all", "fog__dist_on", "texcoordcopy__7",
          kLightingOff},
         0xC | (1u << 13),
         32},
        {"point size, clip plane and skinning",
         GLES1_VK_SKINNING | GLES1_VK_POINT_SIZE_OUTPUT | GLES1_VK_CLIP_PLANE,
         0,
         {"transform__skinning_on__eyeposition_all__eyenormal_off__unitnormal_all",
          "pointsize__copy_on__attenuation_off", "clipplane__plane0_on", kLightingOff},
         0x3E,
         64},
        {"point size attenuation without output is empty",
         GLES1_VK_POINT_SIZE_ATTENUATION,
         0,
         {"transform__skinning_off__eyeposition_on__eyenormal_off__unitnormal_all", kLightingOff},
         0xC,
         32},
    };
    uint32_t template_words = 0;
    const uint32_t *data = gles1_vs_get_template(&template_words);
    // A snapshot of the shared template, compared after all the cases to show that linking works
    // on a copy.
    const std::vector<uint32_t> before(data, data + template_words);
    for (const SelectionCase &c : cases) {
        SCOPED_TRACE(c.what);
        Linked l;
        ASSERT_TRUE(l.generate(c.w0, c.w1));
        std::vector<uint32_t> want;
        for (const char *name : c.pieces)
            want.push_back(id_of(name));
        EXPECT_EQ(l.joins(want), "");
        // The joined code reads as one run of clauses across the joints.
        size_t clauses = 0;
        // 32 is the floor for a linked shader; a single 64-register piece raises the whole shader
        // to 64.
        uint32_t registers = 32;
        for (uint32_t id : want) {
            clauses += piece_clauses(gles1_vs_pieces[id - 1]);
            registers = std::max(registers, gles1_vs_pieces[id - 1].register_count);
        }
        // A piece's clauses must neither vanish nor merge at a joint, so the linked count is the
        // plain sum.
        EXPECT_EQ(l.clauses(), clauses);
        EXPECT_EQ(l.mask, c.mask);
        EXPECT_EQ(l.root->cver->cmmn.nof_ebin, 1u);
        EXPECT_EQ(l.ebin().fsha.nof_reg, registers);
        EXPECT_GE(l.ebin().fsha.nof_reg, c.registers);
        EXPECT_EQ(l.root->vehw.core, 17u);
        ASSERT_NE(l.ebin().fnmd, nullptr) << "the rest of the template stays";
        EXPECT_EQ(l.ebin().fnmd->nof_rt, GLES1_VS_PIECE_COUNT);
        EXPECT_EQ(l.root->cver->cmmn.suni.count, 26u);
    }
    EXPECT_EQ(std::vector<uint32_t>(data, data + template_words), before) << "the template is never written";
}

// Each supported GPU model links its own pieces' code; GPU 0 and a model
// without code of its own take the default model's, which the table carries.
TEST(Gles1VsGenerate, LinksTheCodeOfTheDevicesModel)
{
    // Chosen to pull in three pieces with code of their own: skinning, fog distance and one light
    // with specular. The light is what makes the transform produce an eye-space normal.
    const uint32_t w0 = GLES1_VK_SKINNING | GLES1_VK_FOG_DISTANCE | (2u << kLightClass) | GLES1_VK_SPECULAR;
    const std::vector<uint32_t> ids = {
        id_of("transform__skinning_on__eyeposition_all__eyenormal_on__unitnormal_off"), id_of("fog__dist_on"),
        id_of("lighting__numlights_one__twosided_off__spotlight_off__specular_on__attenuation_off__colormaterial_off")};
    // Holds the distinct code binaries; models with identical code collapse into one entry.
    std::set<std::vector<uint8_t>> linked;
    std::set<uint32_t> gpus;
    for (const gles1p_vs_model &model : gles1p_vs_models) {
        SCOPED_TRACE(model.gpu_id);
        gpus.insert(model.gpu_id);
        Linked l;
        ASSERT_TRUE(l.generate(w0, 0, model.gpu_id));
        // Compares with the model's own code rather than the table's.
        EXPECT_EQ(l.joins(ids, model.codes), "");
        // Normal, position and the two skinning attributes. Colour is missing because this
        // lighting piece does not follow the vertex colour.
        EXPECT_EQ(l.mask, 0x35u);
        EXPECT_EQ(l.ebin().fsha.nof_reg, 64u);
        linked.insert(std::vector<uint8_t>(l.ebin().objc.data, l.ebin().objc.data + l.ebin().objc.size));
    }
    EXPECT_EQ(gpus, std::set<uint32_t>({0x0c0001u, 0x0e0003u, 0x0d0101u, 0x130000u, 0x0f0000u, 0x120100u}));
    // The models' code is not all one.
    EXPECT_GT(linked.size(), 1u);
    // The default model shares its code array with the table, so the pointers themselves are
    // equal.
    EXPECT_EQ(gles1p_vs_model_codes(0x120100u), gles1p_vs_codes);
    // Zero and an identifier that no model has must both link the default code, instead of
    // failing.
    for (uint32_t gpu : {0u, 0x777777u}) {
        Linked l;
        ASSERT_TRUE(l.generate(w0, 0, gpu));
        EXPECT_EQ(l.joins(ids), "") << gpu;
    }
}

TEST(Gles1VsGenerate, LinksAnEmptySelection)
{
    // One unused element, because C++ has no arrays of length zero; the count passed below is 0.
    const gles1_vs_piece *none[1] = {};
    uint32_t length = 0;
    // Starts non-zero so that the expected 0 has to be written by the linker.
    uint32_t mask = 0xFFu;
    void *binary = gles1_vs_link_pieces(none, 0, &length, &mask, nullptr, Malloc, Free);
    ASSERT_NE(binary, nullptr);
    Linked l;
    vbs2_stream reader;
    memset(&reader, 0, sizeof(reader));
    reader.user_data = &l.pool;
    vbs2_stream_init_reader(&reader, gles1_vs_pool_alloc, nullptr, nullptr, binary, length);
    ASSERT_EQ(vbs2_read_binary(&reader, &l.root), 0u);
    free(binary);
    // Only the end remains, and the shader still declares the minimum of 32 registers.
    EXPECT_EQ(l.ebin().objc.size, 112u);
    EXPECT_EQ(l.joins({}), "");
    EXPECT_EQ(l.ebin().fsha.nof_reg, 32u);
    EXPECT_EQ(mask, 0u);
}

// A first run without failures counts the allocations. Then the generator runs once per allocation
// with just that one failing, so each cleanup path is taken.
TEST(Gles1VsGenerate, EveryFailedAllocationReturnsNullAndLeaksNothing)
{
    // A demanding key: skinning, two-sided lighting of class 3, and all eight units enabled with a
    // matrix each, which links many pieces.
    const uint32_t key[2] = {GLES1_VK_SKINNING | (3u << kLightClass) | GLES1_VK_TWO_SIDED, 0xFFFFu};
    uint32_t length = 0;
    g_calls = 0;
    g_fail_at = -1;
    g_live = 0;
    // The mask pointer is null here, so this run also shows that the mask output is optional.
    void *whole = gles1_generate_vertex_shader(key, &length, nullptr, 0, nullptr, CountingAlloc, CountingFree);
    ASSERT_NE(whole, nullptr);
    // The binary came from CountingAlloc, so it has to go back through CountingFree for the live
    // count to reach zero.
    CountingFree(whole);
    // Saved now because the loop resets g_calls before each run.
    const int calls = g_calls;
    ASSERT_GE(calls, 2);
    EXPECT_EQ(g_live, 0);
    for (int fail = 0; fail < calls; fail++) {
        SCOPED_TRACE(fail);
        g_calls = 0;
        g_fail_at = fail;
        // Arbitrary marker values; finding them intact afterwards proves that the outputs are
        // written only on success.
        uint32_t mask = 0x1234u;
        length = 0x5678u;
        EXPECT_EQ(gles1_generate_vertex_shader(key, &length, &mask, 0, nullptr, CountingAlloc, CountingFree), nullptr);
        EXPECT_EQ(g_live, 0);
        EXPECT_EQ(mask, 0x1234u) << "outputs untouched on failure";
        EXPECT_EQ(length, 0x5678u);
    }
    // Disarms the failure, since the counters are globals that outlive this test.
    g_fail_at = -1;
}

} // namespace
