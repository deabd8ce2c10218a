// The OpenGL ES 1.1 vertex pieces' sources run in the LIR evaluator on the
// uniform block a real draw filled: with the matrix palette on, the pieces
// after the transform see the skinned vertex, not the modelview's.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <math.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "gfx/blit/gles1/tool/vexa_gles1_vs_code_build.h"
#include "gles/api/vexa_gles1_draw.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "tests/compiler/lir/lir_byte_memory.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include "tests/compiler/lir/lir_gen_fixture.h"
#include "tests/gles/vexa_gles1_context_fixture.h"

namespace {

using Lanes = std::vector<float>;

// One piece's program, its inputs by name and the block's bytes: loads of
// inputs and of the block read them, output stores are recorded by name,
// allocas and the other symbols get byte memory of their own.
struct PieceMachine {
    const std::map<std::string, Lanes> *inputs = nullptr;
    const uint8_t *block = nullptr;
    uint32_t block_size = 0;
    std::map<std::string, Lanes> outputs;
    // The compiler's own uniforms: the point size range as halves (1 to
    // 1024).
    std::map<std::string, std::vector<uint8_t>> builtins = {
        {"gl_vexa_PointSizeParameters", {0x00, 0x3c, 0x00, 0x64, 0, 0, 0, 0}}};
    std::map<const void *, uint64_t> bases;
    std::map<uint64_t, uint8_t> bytes;
    uint64_t next = 0x10000;
    // The first operation the machine could not run, for the failure.
    int32_t stopped_at = -1;

    uint64_t base_of(const void *key)
    {
        auto found = bases.find(key);
        if (found != bases.end())
            return found->second;
        bases.emplace(key, next);
        next += 0x10000;
        return next - 0x10000;
    }
};

// "name" for a symbol's address, "name[i]" for an element of it.
std::string symbol_name(lir_node *address)
{
    if (address != nullptr && address->opcode == CMPBE_OP_ACCESS_CHAIN) {
        lir_node *index = lir_node_get_operand(address, 1);
        if (lir_node_num_operands(address) != 2 || index == nullptr || index->opcode != CMPBE_OP_CONSTANT)
            return "";
        return symbol_name(lir_node_get_operand(address, 0)) + "[" + std::to_string(lir_const_get_lane_bits(index, 0)) +
               "]";
    }
    return address != nullptr && address->opcode == CMPBE_OP_SYMBOL_ADDRESS ? address->payload.symbol->name : "";
}

// The 32-bit float lanes of operand i, empty before it has a value.
Lanes float_operand(lir_node *node, uint32_t i)
{
    lir_node *v = lir_eval_operand_view(node, i);
    Lanes lanes;
    for (uint32_t k = 0; v != nullptr && k < lir_type_get_vector_width(v->type); k++)
        lanes.push_back(lir_gen_eval::bits_f32(lir_const_get_lane_bits(v, k)));
    return lanes;
}

bool store_floats(lir_node *node, const Lanes &values)
{
    std::vector<uint64_t> lanes;
    for (float f : values)
        lanes.push_back(lir_gen_eval::f32_bits(f));
    return lir_gen_eval::store(node, lanes);
}

// The geometric operations the evaluator leaves to its caller, on 32-bit
// floats; false for another operation.
bool geometry_step(lir_node *node, bool *ok)
{
    const Lanes a = float_operand(node, 0);
    switch (node->opcode) {
    // The compiler's position hook: the value unchanged.
    case CMPBE_OP_VIEWPORT_TRANSFORM:
        *ok = !a.empty() && store_floats(node, a);
        return true;
    case CMPBE_OP_LENGTH: {
        float sum = 0.0f;
        for (float x : a)
            sum += x * x;
        *ok = !a.empty() && store_floats(node, {sqrtf(sum)});
        return true;
    }
    case CMPBE_OP_CROSS: {
        const Lanes b = float_operand(node, 1);
        *ok = a.size() == 3 && b.size() == 3 &&
              store_floats(node, {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]});
        return true;
    }
    case CMPBE_OP_NORMALIZE: {
        float sum = 0.0f;
        for (float x : a)
            sum += x * x;
        Lanes n = a;
        for (float &x : n)
            x /= sqrtf(sum);
        *ok = !a.empty() && store_floats(node, n);
        return true;
    }
    case CMPBE_OP_FSUB:
    case CMPBE_OP_FDIV:
    case CMPBE_OP_FCLAMP: {
        // Lane by lane, a one-lane operand repeated.
        const uint32_t operands = node->opcode == CMPBE_OP_FCLAMP ? 3 : 2;
        Lanes args[3] = {a, float_operand(node, 1), operands == 3 ? float_operand(node, 2) : Lanes{}};
        const size_t width = lir_type_get_vector_width(node->type);
        Lanes r(width);
        *ok = true;
        for (uint32_t k = 0; k < operands; k++)
            *ok = *ok && (args[k].size() == width || args[k].size() == 1);
        for (size_t i = 0; *ok && i < width; i++) {
            auto at = [&](uint32_t k) { return args[k].size() == 1 ? args[k][0] : args[k][i]; };
            r[i] = node->opcode == CMPBE_OP_FSUB   ? at(0) - at(1)
                   : node->opcode == CMPBE_OP_FDIV ? at(0) / at(1)
                                                   : fminf(fmaxf(at(0), at(1)), at(2));
        }
        *ok = *ok && store_floats(node, r);
        return true;
    }
    default:
        return false;
    }
}

bool piece_step(lir_node *node, void *data)
{
    PieceMachine &m = *static_cast<PieceMachine *>(data);
    bool ok = false;
    if (geometry_step(node, &ok)) {
        if (!ok && m.stopped_at < 0)
            m.stopped_at = static_cast<int32_t>(node->opcode);
        return ok;
    }
    const uint32_t width = lir_type_get_vector_width(node->type);
    switch (node->opcode) {
    case CMPBE_OP_ALLOCA:
        return lir_gen_eval::store(node, {m.base_of(node)});
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_SYMBOL_INT_REF:
        return lir_gen_eval::store(node, {m.base_of(node->payload.symbol)});
    // Output elements are told apart by name, not by address.
    case CMPBE_OP_ACCESS_CHAIN:
        return lir_gen_eval::store(node, {0});
    case CMPBE_OP_INPUT_LOAD_F: {
        auto found = m.inputs->find(symbol_name(lir_node_get_operand(node, 0)));
        std::vector<uint64_t> lanes(width, 0);
        for (uint32_t i = 0; found != m.inputs->end() && i < width && i < found->second.size(); i++)
            lanes[i] = lir_gen_eval::f32_bits(found->second[i]);
        return lir_gen_eval::store(node, lanes);
    }
    case CMPBE_OP_OUTPUT_STORE_F: {
        lir_node *v = lir_eval_operand_view(node, 1);
        if (v == nullptr)
            return false;
        Lanes &out = m.outputs[symbol_name(lir_node_get_operand(node, 0))];
        out.clear();
        for (uint32_t i = 0; i < lir_type_get_vector_width(v->type); i++)
            out.push_back(lir_gen_eval::bits_f32(lir_const_get_lane_bits(v, i)));
        return lir_gen_eval::store(node, std::vector<uint64_t>(width, 0));
    }
    case CMPBE_OP_MEM_194: {
        // The state block, or a built-in uniform the compiler reads (its
        // offset then counts from the symbol's own address).
        lir_node *pointer = lir_node_get_operand(node, 0);
        lir_node *offset = lir_eval_operand_view(node, 1);
        if (pointer == nullptr || pointer->opcode != CMPBE_OP_SYMBOL_POINTER || offset == nullptr)
            return false;
        const std::string name = pointer->payload.symbol->name;
        const std::vector<uint8_t> *builtin = nullptr;
        auto found = m.builtins.find(name);
        if (found != m.builtins.end())
            builtin = &found->second;
        else if (name != "Gles1VertexState")
            return false;
        uint64_t at = lir_const_get_lane_bits(offset, 0);
        const uint64_t base = m.base_of(pointer->payload.symbol);
        if (builtin != nullptr && at >= base)
            at -= base;
        const uint8_t *bytes = builtin != nullptr ? builtin->data() : m.block;
        const uint64_t limit = builtin != nullptr ? builtin->size() : m.block_size;
        const uint32_t size = lir_size_class_bytes(lir_type_get_element_size(node->type));
        if (at + uint64_t(size) * width > limit)
            return false;
        std::vector<uint64_t> lanes(width, 0);
        for (uint32_t i = 0; i < width; i++)
            memcpy(&lanes[i], bytes + at + i * size, size);
        return lir_gen_eval::store(node, lanes);
    }
    default:
        if (lir_byte_memory::handles(node->opcode) && lir_byte_memory::step(node, m.bytes))
            return true;
        if (m.stopped_at < 0)
            m.stopped_at = static_cast<int32_t>(node->opcode);
        return false;
    }
}

// The front end and IR generation of one piece, inlined into its entry.
class PieceRunner : public lir_gen_test::LirGen {
  public:
    void TestBody() override {}
    ~PieceRunner() override { TearDown(); }

    // The outputs the piece `name` writes for the inputs on the block; empty
    // when it does not run to its end.
    std::map<std::string, Lanes> run(const char *name, const std::map<std::string, Lanes> &inputs, const uint8_t *block)
    {
        std::string source, reason;
        EXPECT_TRUE(gles1p_vs_piece_source(GLES1_VS_PIECE_SOURCES, name, &source, &reason)) << reason;
        prepare(source, lir_gen_test::vertex);
        if (context == nullptr || generate() != 1) {
            ADD_FAILURE() << name << ": " << session.log_text();
            return {};
        }
        for (const char *pass : {"legalize_cfg", "split_blocks", "inline_functions", "tls2alloca"})
            EXPECT_TRUE(run_pass(pass)) << pass;
        lir_function *entry = nullptr;
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            if (e->function->is_entry && strcmp(e->function->name, "__start") == 0)
                entry = e->function;
        if (entry == nullptr) {
            ADD_FAILURE() << name << " has no entry";
            return {};
        }
        PieceMachine m;
        m.inputs = &inputs;
        m.block = block;
        m.block_size = GLES1_VS_STATE_SIZE;
        lir_node *results[4] = {};
        bool incomplete = true;
        EXPECT_TRUE(lir_eval_function(context, context->pool, entry, 4, results, 2000000, &incomplete, piece_step, &m,
                                      nullptr, nullptr))
            << name;
        EXPECT_FALSE(incomplete) << name << " stopped at operation " << m.stopped_at;
        return incomplete ? std::map<std::string, Lanes>() : m.outputs;
    }

  private:
    bool run_pass(const char *name)
    {
        const lir_pass *pass = nullptr;
        for (lir_gles_pass_list list : {lir_get_gles_early_passes(), lir_get_gles_late_passes()})
            for (const lir_gles_pass_entry *e = list; e->pass != nullptr && pass == nullptr; e++)
                if (strcmp(e->pass->name, name) == 0)
                    pass = e->pass;
        if (pass == nullptr)
            return false;
        lir_pass_state state{};
        state.context = context;
        state.module = context->module;
        state.pass_number = 1;
        return lir_run_pass(&state, pass);
    }
};

class Gles1VsEval : public Gles1ContextTest {
  protected:
    void SetUp() override
    {
        Gles1ContextTest::SetUp();
        make_current();
    }

    bool draw()
    {
        gles1_draw_record record = {};
        record.primitive = 1; // points, so that the point size is the vertex's
        const bool ok = gles1_prepare_draw(ctx_, &record);
        gles1_draw_record_release(&record);
        return ok;
    }
};

cutils_vec4 times(const cutils_matrix4 &m, const float *v)
{
    return cutils_matrix4_transform_vec4(&m, v[0], v[1], v[2], v[3]);
}

// The eye-space normal through matrix m: by the inverse transpose of its
// upper 3x3, as OES_matrix_palette gives it.
cutils_vec4 normal_through(const cutils_matrix4 &m, const float *n)
{
    cutils_matrix4 upper = m;
    for (int i : {3, 7, 11, 12, 13, 14})
        upper.m[i] = 0.0f;
    upper.m[15] = 1.0f;
    cutils_matrix4 inverse, transposed;
    EXPECT_EQ(cutils_matrix4_invert(&inverse, &upper), 0u);
    cutils_matrix4_transpose(&transposed, &inverse);
    return cutils_matrix4_transform_vec4(&transposed, n[0], n[1], n[2], 0.0f);
}

void expect_near(const Lanes &got, const std::vector<float> &want, const char *what)
{
    ASSERT_GE(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_NEAR(got[i], want[i], 1e-4f * (1.0f + fabsf(want[i]))) << what << " lane " << i;
}

TEST_F(Gles1VsEval, SkinnedVertexReachesEveryPieceAfterTheTransform)
{
    // The modelview is far from the palette, so a piece that took it would
    // be seen at once.
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.0f, 0.0f, -100.0f);
    glRotatef(30.0f, 0.0f, 1.0f, 0.0f);
    glMatrixMode(GL_MATRIX_PALETTE_OES);
    glCurrentPaletteMatrixOES(1);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -4.0f);
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glCurrentPaletteMatrixOES(2);
    glLoadIdentity();
    glTranslatef(1.0f, 0.0f, -8.0f);
    glScalef(1.0f, 2.0f, 1.0f);
    static const uint8_t index_bytes[2] = {1, 2};
    static const float weights[2] = {0.25f, 0.75f};
    gles_vertex_attrib_pointer(ctx_, GLES1_SLOT_MATRIX_INDEX, 2, GL_UNSIGNED_BYTE, 0, 0, 0, index_bytes);
    gles_vertex_attrib_pointer(ctx_, GLES1_SLOT_WEIGHT, 2, GL_FLOAT, 0, 0, 0, weights);
    glEnable(GL_MATRIX_PALETTE_OES);
    glEnable(GL_FOG);
    glEnable(GL_CLIP_PLANE0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const float plane[4] = {0.0f, 1.0f, -1.0f, -2.0f};
    glClipPlanef(GL_CLIP_PLANE0, plane);
    const float light[4] = {2.0f, -3.0f, 1.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glPopMatrix();
    const float light_ambient[4] = {0.125f, 0.25f, 0.0f, 1.0f};
    const float light_diffuse[4] = {0.5f, 0.75f, 1.0f, 1.0f};
    const float material_diffuse[4] = {1.0f, 0.5f, 0.5f, 0.5f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material_diffuse);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float attenuation[3] = {0.0f, 0.0f, 1.0f};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    glPointSize(8.0f);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(draw());
    ASSERT_NE(ff_->vertex_key[0] & GLES1_VK_SKINNING, 0u);

    const float position[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    const float normal[3] = {0.0f, 0.6f, 0.8f};
    const std::map<std::string, Lanes> inputs = {
        {"attr_Position", {position[0], position[1], position[2], position[3]}},
        {"attr_Normal", {normal[0], normal[1], normal[2]}},
        {"attr_SkinningIndices", {1.0f, 2.0f, 0.0f, 0.0f}},
        // The unused weights read as a short attribute's defaults: the
        // blend must stop at the palette's two units.
        {"attr_SkinningWeights", {weights[0], weights[1], 0.0f, 1.0f}},
    };

    // What OES_matrix_palette gives, on the CPU.
    const cutils_vec4 a = times(ctx_->palette_matrices[1], position);
    const cutils_vec4 b = times(ctx_->palette_matrices[2], position);
    const float eye[4] = {0.25f * a.x + 0.75f * b.x, 0.25f * a.y + 0.75f * b.y, 0.25f * a.z + 0.75f * b.z,
                          0.25f * a.w + 0.75f * b.w};
    const cutils_vec4 clip = times(ff_->prerotated_projection, eye);
    const cutils_vec4 na = normal_through(ctx_->palette_matrices[1], normal);
    const cutils_vec4 nb = normal_through(ctx_->palette_matrices[2], normal);
    float n[3] = {0.25f * na.x + 0.75f * nb.x, 0.25f * na.y + 0.75f * nb.y, 0.25f * na.z + 0.75f * nb.z};
    const float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float &c : n)
        c /= length;
    const float distance = sqrtf(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    const float plane_distance = plane[0] * eye[0] + plane[1] * eye[1] + plane[2] * eye[2] + plane[3] * eye[3];

    PieceRunner runner;
    const uint8_t *block = ff_->vertex_state;
    std::map<std::string, Lanes> out =
        runner.run("transform__skinning_on__eyeposition_all__eyenormal_on__unitnormal_off", inputs, block);
    expect_near(out["gl_Position"], {clip.x, clip.y, clip.z, clip.w}, "position");
    out = runner.run("fog__dist_on", inputs, block);
    expect_near(out["var_FogDist"], {fabsf(eye[2])}, "fog distance");
    out = runner.run("clipplane__plane0_on", inputs, block);
    // The fragment stage multiplies by the plane's sign.
    ASSERT_EQ(out["var_ClipPlaneSignedDist"].size(), 1u);
    expect_near({out["var_ClipPlaneSignedDist"][0] * gles1_clip_plane_sign(plane)}, {plane_distance}, "clip distance");
    out = runner.run("pointsize__copy_on__attenuation_on", inputs, block);
    expect_near(out["gl_PointSize"], {8.0f / distance}, "point size");
    out = runner.run("texcoordwritenormal__0", inputs, block);
    expect_near(out["var_TexCoord0"], {n[0], n[1], n[2], 1.0f}, "normal-map coordinates");

    // One positional light lighting the skinned vertex, the GL way: the
    // emission (0), the scene's ambient times the material's (0.2 × 0.2),
    // the light's ambient and its diffuse by the angle to the light.
    ASSERT_EQ((ff_->vertex_key[0] >> 9) & 3u, 2u);
    float to_light[3] = {light[0] - eye[0], light[1] - eye[1], light[2] - eye[2]};
    const float light_distance =
        sqrtf(to_light[0] * to_light[0] + to_light[1] * to_light[1] + to_light[2] * to_light[2]);
    const float facing = fmaxf((n[0] * to_light[0] + n[1] * to_light[1] + n[2] * to_light[2]) / light_distance, 0.0f);
    ASSERT_GT(facing, 0.1f) << "the vertex faces the light";
    const float material_ambient = 0.2f, scene_ambient = 0.2f;
    std::vector<float> lit(4);
    for (int i = 0; i < 3; i++)
        lit[i] = fminf(material_ambient * scene_ambient + light_ambient[i] * material_ambient +
                           light_diffuse[i] * material_diffuse[i] * facing,
                       1.0f);
    lit[3] = material_diffuse[3];
    out = runner.run(
        "lighting__numlights_one__twosided_off__spotlight_off__specular_off__attenuation_off__colormaterial_off",
        inputs, block);
    expect_near(out["var_PrimaryColor"], lit, "lit colour");

    // With the palette off the same pieces take the modelview.
    glDisable(GL_MATRIX_PALETTE_OES);
    ASSERT_TRUE(draw());
    const cutils_vec4 plain = times(ctx_->modelview_stack[ctx_->modelview_depth - 1], position);
    out = runner.run("fog__dist_on", inputs, block);
    expect_near(out["var_FogDist"], {fabsf(plain.z)}, "unskinned fog distance");
}

} // namespace
