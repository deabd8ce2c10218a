// The OpenGL ES 1.1 vertex shader linker: picks the precompiled pieces a
// vertex key asks for, joins their code and puts it into the template as its
// only binary. No compiler pass runs; all temporary memory comes from one
// compiler pool.

#include <string.h>

#include "compiler/backend/drovane/clause/vexa_drovane_code_concatenator.h"
#include "gfx/blit/gles1/vexa_gles1_vs.h"
#include "gfx/blit/gles1/vexa_gles1_vs_code.h"
#include "gfx/blit/gles1/vexa_gles1_vs_template.h"

const gles1_vs_piece *gles1_vs_get_piece(uint32_t row, uint32_t column)
{
    // The row test must come first, because the second operand already reads the table at that
    // row.
    if (row >= GLES1_VS_ROWS || column >= gles1_vs_piece_table[row].columns)
        return nullptr;
    return gles1_vs_piece_table[row].cells[column];
}

// Distinguishes a missing cell, which is a failure, from an empty piece, which succeeds without
// taking a place. The caller provides room in selection; nothing is checked here.
uint32_t gles1_vs_add_piece(uint32_t row, uint32_t column, uint32_t *count, const gles1_vs_piece **selection)
{
    const gles1_vs_piece *piece = gles1_vs_get_piece(row, column);
    if (piece == nullptr)
        return 0;
    // The size tested is that of the default model's code, since that is what the table carries.
    if (piece->code_size != 0)
        selection[(*count)++] = piece;
    return 1;
}

const uint32_t *gles1_vs_get_template(uint32_t *word_count)
{
    *word_count = gles1p_vs_template_word_count;
    return gles1p_vs_template_words;
}

const gles1p_vs_code *gles1p_vs_model_codes(uint32_t gpu_id)
{
    // A match is by exact identifier; there is no fallback to a similar model.
    for (const gles1p_vs_model &model : gles1p_vs_models)
        if (model.gpu_id == gpu_id)
            return model.codes;
    return gles1p_vs_codes;
}

void *gles1_vs_pool_alloc(void *user, size_t size)
{
    return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(user), size);
}

namespace {

// Reads the template into the pool, gives it the linked code as its only
// binary and serialises it on the pool; the written bytes, or NULL.
const u8 *gles1p_vs_patch_template(cmpbep_pool *pool, u8 *code, uint32_t code_size, uint32_t registers,
                                   uint32_t *written)
{
    uint32_t words = 0;
    // The template is counted in 32-bit words, while the reader takes bytes, hence the
    // multiplication by 4 below.
    const uint32_t *data = gles1_vs_get_template(&words);
    vbs2_stream reader;
    memset(&reader, 0, sizeof(reader));
    reader.user_data = pool;
    // No free callback is given: whatever the reader allocates goes away with the pool.
    vbs2_stream_init_reader(&reader, gles1_vs_pool_alloc, nullptr, nullptr, data, words * 4);
    cmpbe_chunk_VBS2 *root = nullptr;
    // At least one binary must already exist in the template, because its first entry is
    // overwritten in place instead of being created.
    if (vbs2_read_binary(&reader, &root) != VBS2_STATUS_OK || root == nullptr || root->cver == nullptr ||
        root->cver->cmmn.nof_ebin == 0)
        return nullptr;
    cmpbe_chunk_CMMN *common = &root->cver->cmmn;
    // Any further binaries of the template are dropped from the output by lowering the count.
    common->nof_ebin = 1;
    // Only the pointer is stored, so the code must stay alive until the writer has run; it lies in
    // the same pool.
    common->ebin[0].objc.data = code;
    common->ebin[0].objc.size = code_size;
    common->ebin[0].fsha.nof_reg = registers;

    vbs2_stream writer;
    memset(&writer, 0, sizeof(writer));
    writer.user_data = pool;
    if (vbs2_stream_init_writer(&writer, gles1_vs_pool_alloc, nullptr, nullptr) != VBS2_STATUS_OK ||
        vbs2_write_binary(&writer, root) != VBS2_STATUS_OK)
        return nullptr;
    *written = writer.size;
    // This buffer belongs to the pool and has to be copied before the pool is destroyed.
    return writer.buffer;
}

} // namespace

// Works in two passes: measure each piece to learn the exact total, then append them into one
// buffer of that size. Temporary data stays in the pool, and only the final binary is taken from
// alloc.
void *gles1_vs_link_pieces(const gles1_vs_piece *const *selection, uint32_t count, uint32_t *length, uint32_t *mask,
                           const hwfeat_gpu_info *features, gles1_vs_alloc_fn alloc, gles1_vs_free_fn free)
{
    // The pieces are the same on every GPU of the family; the features only
    // travel for pieces that will differ by GPU.
    (void)features;
    // Guards the fixed-size refs array.
    if (count > GLES1_VS_MAX_SELECTION)
        return nullptr;
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, alloc, free);
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, 0, &allocator))
        return nullptr;
    vexa::DrovaneCodeConcatenator linker;
    void *result = nullptr;
    vexa::CodePieceRef refs[GLES1_VS_MAX_SELECTION];
    // The shader needs as many registers as its most demanding piece, never fewer than 32: pieces
    // with 32, 64 and 32 give 64.
    uint32_t registers = 32;
    uint32_t attributes = 0;
    // Starts from the closing fill, which is written once after the last piece.
    uint32_t size = linker.endFillSize();
    for (uint32_t i = 0; i < count; i++) {
        refs[i] = linker.measure(selection[i]->code, selection[i]->code_size);
        if (selection[i]->register_count > registers)
            registers = selection[i]->register_count;
        attributes |= selection[i]->attribute_bits;
        // Adds the length measure reports as used, which is what append is expected to write, not
        // the stored code size.
        size += refs[i].usedLength;
    }
    u8 *code = static_cast<u8 *>(cmpbep_pool_alloc(&pool, size));
    uint32_t written = 0;
    const u8 *binary = nullptr;
    if (code != nullptr) {
        linker.start = code;
        linker.cursor = code;
        linker.length = size;
        for (uint32_t i = 0; i < count; i++)
            linker.append(refs[i]);
        linker.writeEndFill();
        const uint32_t code_size = static_cast<uint32_t>(linker.cursor - code);
        // The cursor must land exactly on the measured size; otherwise the passes disagree and no
        // binary is made.
        if (code_size == size)
            binary = gles1p_vs_patch_template(&pool, code, code_size, registers, &written);
    }
    // The length and mask outputs are written only once this allocation has succeeded, so on
    // failure they keep their old values.
    if (binary != nullptr)
        result = alloc(written);
    if (result != nullptr) {
        memcpy(result, binary, written);
        *length = written;
        if (mask != nullptr)
            *mask = attributes;
    }
    // Comes after the copy, as binary still points into the pool.
    cmpbep_pool_destroy(&pool);
    return result;
}

void *gles1_generate_vertex_shader(const uint32_t *key, uint32_t *length, uint32_t *attribute_mask, uint32_t gpu_id,
                                   const char *overrides, gles1_vs_alloc_fn alloc, gles1_vs_free_fn free)
{
    const uint32_t w0 = key[0];
    const uint32_t w1 = key[1];
    // Lighting and generated coordinates need the eye-space position and
    // normal; point size, fog distance and the clip plane the position.
    uint32_t transform = w0 & 0xFu;
    const uint32_t light_class = (w0 >> 9) & 3u;
    // Covers one light and many lights; lighting without a light needs no eye-space vectors.
    if (light_class >= GLES1_LIGHTING_ONE_LIGHT)
        transform |= GLES1_VK_EYE_NORMAL | GLES1_VK_EYE_POSITION;
    else if ((w0 & (GLES1_VK_FOG_DISTANCE | GLES1_VK_POINT_SIZE_ATTENUATION | GLES1_VK_CLIP_PLANE)) != 0)
        transform |= GLES1_VK_EYE_POSITION;
    // Bits 16-23 are the generated flags of all eight units.
    if ((w1 & 0x00FF0000u) != 0)
        transform |= GLES1_VK_EYE_NORMAL | GLES1_VK_EYE_POSITION;

    const gles1_vs_piece *selection[GLES1_VS_MAX_SELECTION];
    uint32_t count = 0;
    // Selection order is link order, so the transform goes ahead of the pieces that use its
    // eye-space results. Results are ANDed: every row is tried, and a single missing cell fails
    // the shader.
    uint32_t ok = gles1_vs_add_piece(GLES1_VS_ROW_TRANSFORM, transform, &count, selection);
    ok &= gles1_vs_add_piece(GLES1_VS_ROW_POINT_SIZE, (w0 >> 11) & 3u, &count, selection);
    ok &= gles1_vs_add_piece(GLES1_VS_ROW_FOG, (w0 >> 13) & 1u, &count, selection);
    ok &= gles1_vs_add_piece(GLES1_VS_ROW_CLIP_PLANE, (w0 >> 14) & 1u, &count, selection);
    // Matrix slots are handed out densely to enabled units that use a matrix. If only units 0 and
    // 3 do, they get slots 0 and 1, and a non-generated unit 3 picks row 21 + 3 = 24, column 1.
    uint32_t slot = 0;
    for (uint32_t unit = 0; unit < GLES1_TEXTURE_STAGES; unit++) {
        if ((w1 >> unit & 1u) == 0)
            continue;
        const bool generated = (w1 >> (16 + unit) & 1u) != 0;
        const bool normal_map = (w1 >> (24 + unit) & 1u) != 0;
        if ((w1 >> (8 + unit) & 1u) != 0) {
            const uint32_t row = !generated   ? GLES1_VS_ROW_MATRIX_NONGEN
                                 : normal_map ? GLES1_VS_ROW_MATRIX_NORMAL
                                              : GLES1_VS_ROW_MATRIX_REFLECT;
            ok &= gles1_vs_add_piece(row + unit, slot++, &count, selection);
        } else {
            // Without a matrix no slot is used, so a single row serves all units and the unit is
            // the column.
            const uint32_t row = !generated   ? GLES1_VS_ROW_COPY
                                 : normal_map ? GLES1_VS_ROW_WRITE_NORMAL
                                              : GLES1_VS_ROW_WRITE_REFLECT;
            ok &= gles1_vs_add_piece(row, unit, &count, selection);
        }
    }
    // Seven bits from bit 4 up: colour material to two-sided, then the light class.
    ok &= gles1_vs_add_piece(GLES1_VS_ROW_LIGHTING, (w0 >> 4) & 0x7Fu, &count, selection);
    if (!ok)
        return nullptr;

    // The table carries the default model's code; another model's pieces
    // are the same pieces compiled for it. A piece without code for the
    // model cannot be left out: the shader would miss its outputs.
    const gles1p_vs_code *codes = gles1p_vs_model_codes(gpu_id);
    gles1_vs_piece model[GLES1_VS_MAX_SELECTION];
    const gles1_vs_piece *chosen[GLES1_VS_MAX_SELECTION];
    for (uint32_t i = 0; i < count; i++) {
        // Identifiers start at 1, the code arrays at 0.
        const gles1p_vs_code &code = codes[selection[i]->identifier - 1];
        if (code.size == 0)
            return nullptr;
        // The table entries are const and shared, so each is copied before its code is replaced.
        // The copies are locals, which suffices because linking finishes before this function
        // returns.
        model[i] = *selection[i];
        model[i].code_size = code.size;
        model[i].code = code.code;
        // Keeps the larger of the table's count and this model's own.
        if (code.registers > model[i].register_count)
            model[i].register_count = code.registers;
        chosen[i] = &model[i];
    }

    hwfeat_gpu_info info;
    info.gpu_id = gpu_id;
    hwfeat_init_features(info.features, gpu_id, overrides);
    return gles1_vs_link_pieces(chosen, count, length, attribute_mask, &info, alloc, free);
}
