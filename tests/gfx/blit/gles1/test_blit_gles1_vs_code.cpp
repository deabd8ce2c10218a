// The OpenGL ES 1.1 vertex pieces' code: compiled by the build from the
// sources in gfx/blit/gles1/vs_sources, read back by the clause decoder.

#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/backend/drovane/clause/vexa_drovane_code_concatenator.h"
#include "gfx/blit/gles1/tool/vexa_gles1_vs_code_build.h"
#include "gfx/blit/gles1/vexa_gles1_vs.h"
#include "gfx/blit/gles1/vexa_gles1_vs_code.h"
#include "tests/compiler/interface/ccomp_corpus_shaders.h"
#include "tests/support/vexa_drovane_clause_decoder.h"

namespace {

// The clauses of code, with the count of their instruction tuples; the
// decoder's error fails the test.
uint32_t decoded_tuples(const uint8_t *code, size_t size, size_t *clauses)
{
    std::vector<vexa_test::DecodedClause> decoded;
    std::string error;
    EXPECT_TRUE(vexa_test::decode_code(code, size, &decoded, &error)) << error;
    uint32_t tuples = 0;
    for (const vexa_test::DecodedClause &c : decoded)
        tuples += c.tuples;
    *clauses = decoded.size();
    return tuples;
}

const std::set<std::string> kEmpty = {"pointsize__copy_off__attenuation_all", "fog__dist_off", "clipplane__plane0_off"};

TEST(Gles1VsPieces, EveryPieceIsItsSourceCompiledToCodeThatDecodes)
{
    uint32_t compiled = 0;
    for (uint32_t i = 0; i < GLES1_VS_PIECE_COUNT; i++) {
        const gles1_vs_piece &p = gles1_vs_pieces[i];
        const char *name = gles1_vs_piece_names[i];
        SCOPED_TRACE(name);
        std::string source, reason;
        ASSERT_TRUE(gles1p_vs_piece_source(GLES1_VS_PIECE_SOURCES, name, &source, &reason)) << reason;
        if (kEmpty.count(name) != 0) {
            EXPECT_TRUE(source.empty());
            EXPECT_EQ(p.code_size, 0u);
            continue;
        }
        // Every piece but the empty ones carries code: none was refused.
        ASSERT_GT(p.code_size, 0u);
        gles1p_built_piece made;
        ASSERT_TRUE(gles1p_vs_build_piece(GLES1P_VS_CODE_GPU_ID, source, &made, &reason)) << reason;
        EXPECT_EQ(std::vector<uint8_t>(p.code, p.code + p.code_size), made.code) << "the carried code is the build's";
        EXPECT_GE(p.register_count, made.registers);
        vexa::DrovaneCodeConcatenator measure;
        const vexa::CodePieceRef ref = measure.measure(p.code, p.code_size);
        ASSERT_GT(ref.usedLength, 0u);
        EXPECT_NE(ref.lastHeaderOffset, vexa::DrovaneNoClauseHeader) << "the linker has a header to continue";
        size_t clauses = 0;
        EXPECT_GT(decoded_tuples(p.code, ref.usedLength, &clauses), 0u);
        EXPECT_GT(clauses, 0u);
        compiled++;
    }
    EXPECT_EQ(compiled, GLES1_VS_PIECE_COUNT - 3);
}

std::vector<uint8_t> code_of(uint32_t row, uint32_t column)
{
    const gles1_vs_piece *p = gles1_vs_get_piece(row, column);
    EXPECT_NE(p, nullptr);
    return p != nullptr ? std::vector<uint8_t>(p->code, p->code + p->code_size) : std::vector<uint8_t>();
}

// The variant a piece's name gives reaches its code: each matrix slot reads
// its own matrix, each unit of read coordinates its own input, and the
// generation modes, the point size, lighting and skinning variants compute
// different things.
TEST(Gles1VsPieces, VariantsCompileToTheirOwnCode)
{
    for (uint32_t family : {GLES1_VS_ROW_MATRIX_REFLECT, GLES1_VS_ROW_MATRIX_NORMAL, GLES1_VS_ROW_MATRIX_NONGEN})
        for (uint32_t unit = 0; unit < 8; unit++) {
            std::set<std::vector<uint8_t>> slots;
            for (uint32_t slot = 0; slot < 8; slot++)
                slots.insert(code_of(family + unit, slot));
            EXPECT_EQ(slots.size(), 8u) << "row " << family + unit;
        }
    // Each unit writes its own output (and reads its own input).
    std::set<std::vector<uint8_t>> units;
    for (uint32_t unit = 0; unit < 8; unit++)
        for (uint32_t row : {GLES1_VS_ROW_COPY, GLES1_VS_ROW_WRITE_NORMAL, GLES1_VS_ROW_WRITE_REFLECT})
            units.insert(code_of(row, unit));
    for (uint32_t family : {GLES1_VS_ROW_MATRIX_REFLECT, GLES1_VS_ROW_MATRIX_NORMAL, GLES1_VS_ROW_MATRIX_NONGEN})
        for (uint32_t unit = 0; unit < 8; unit++)
            units.insert(code_of(family + unit, 0));
    EXPECT_EQ(units.size(), 6u * 8u);
    EXPECT_NE(code_of(GLES1_VS_ROW_WRITE_NORMAL, 0), code_of(GLES1_VS_ROW_WRITE_REFLECT, 0));
    EXPECT_NE(code_of(GLES1_VS_ROW_POINT_SIZE, 2), code_of(GLES1_VS_ROW_POINT_SIZE, 3));
    EXPECT_NE(code_of(GLES1_VS_ROW_TRANSFORM, 0), code_of(GLES1_VS_ROW_TRANSFORM, 8));
    std::set<std::vector<uint8_t>> lighting;
    for (uint32_t id = 8; id <= 23; id++)
        lighting.insert(std::vector<uint8_t>(gles1_vs_pieces[id - 1].code,
                                             gles1_vs_pieces[id - 1].code + gles1_vs_pieces[id - 1].code_size));
    EXPECT_EQ(lighting.size(), 16u);
}

// The driver carries code for every GPU model it supports, each the
// sources compiled for that model, and none refused.
TEST(Gles1VsPieces, EverySupportedModelCarriesItsOwnCompiledCode)
{
    ASSERT_EQ(sizeof ccomp_corpus::kListedGpus / sizeof ccomp_corpus::kListedGpus[0], GLES1P_VS_MODEL_COUNT);
    for (uint32_t m = 0; m < GLES1P_VS_MODEL_COUNT; m++) {
        const gles1p_vs_model &model = gles1p_vs_models[m];
        EXPECT_EQ(model.gpu_id, ccomp_corpus::kListedGpus[m].id);
        EXPECT_EQ(gles1p_vs_model_codes(model.gpu_id), model.codes);
        SCOPED_TRACE(model.gpu_id);
        uint32_t carried = 0;
        for (uint32_t i = 0; i < GLES1_VS_PIECE_COUNT; i++) {
            const char *name = gles1_vs_piece_names[i];
            std::string source, reason;
            ASSERT_TRUE(gles1p_vs_piece_source(GLES1_VS_PIECE_SOURCES, name, &source, &reason)) << reason;
            const gles1p_vs_code &code = model.codes[i];
            if (source.empty()) {
                EXPECT_EQ(code.size, 0u) << name;
                continue;
            }
            SCOPED_TRACE(name);
            gles1p_built_piece made;
            ASSERT_TRUE(gles1p_vs_build_piece(model.gpu_id, source, &made, &reason)) << reason;
            ASSERT_GT(code.size, 0u);
            EXPECT_EQ(std::vector<uint8_t>(code.code, code.code + code.size), made.code);
            EXPECT_EQ(code.registers, made.registers);
            carried++;
        }
        EXPECT_EQ(carried, GLES1_VS_PIECE_COUNT - 3);
    }
}

// The sources compile for every GPU model the compilers serve, not only the
// default one whose code the table carries.
TEST(Gles1VsPieces, TheSourcesCompileForEveryGpuModel)
{
    for (uint32_t gpu : {0x0c0001u, 0x0e0003u, 0x0d0000u, 0x130000u, 0x0f0000u, 0x120100u}) {
        SCOPED_TRACE(gpu);
        uint32_t compiled = 0;
        for (uint32_t i = 0; i < GLES1_VS_PIECE_COUNT; i++) {
            const char *name = gles1_vs_piece_names[i];
            std::string source, reason;
            ASSERT_TRUE(gles1p_vs_piece_source(GLES1_VS_PIECE_SOURCES, name, &source, &reason)) << reason;
            if (source.empty())
                continue;
            SCOPED_TRACE(name);
            gles1p_built_piece made;
            ASSERT_TRUE(gles1p_vs_build_piece(gpu, source, &made, &reason)) << reason;
            size_t clauses = 0;
            vexa::DrovaneCodeConcatenator measure;
            EXPECT_GT(decoded_tuples(made.code.data(), measure.measure(made.code.data(), made.code.size()).usedLength,
                                     &clauses),
                      0u);
            compiled++;
        }
        EXPECT_EQ(compiled, GLES1_VS_PIECE_COUNT - 3);
    }
}

} // namespace
