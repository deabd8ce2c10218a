// Uniforms of linked programs: which program a call sets, the checks of
// the full path in their order, array ranges, samplers and their units,
// the setter cache that leaves storage alone for an unchanged value, the
// reads and their buffer sizes, and uniform block bindings. Shaders
// declare their interfaces in their text (the compiler's stand-in).

#include <string.h>

#include <functional>

#include "gles/framebuffer/vexa_gles_uniform.h"
#include "memory/vexa_cmem.h"
#include "programs/link/vexa_cpom_query.h"
#include "programs/objects/vexa_cpom_compile.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_stage_code.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"

namespace {

// Errors are compared as a pair of code and message, so a test that expects a failure must match
// the text as well as the code.
const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};

// The uniform shared is declared here and in the fragment shader, so setting it must reach the
// storage of two stages. The array and the two integer uniforms serve the range and signedness
// checks.
const char kVertex[] = "#version 310 es\n"
                       "//! in vec4 position\n"
                       "//! uniform vec4 colours[3]\n"
                       "//! uniform uint limit\n"
                       "//! uniform int steps\n"
                       "//! uniform vec4 shared\n";
// The number after @ is a declared unit or binding: albedo starts at unit 3, picture at image unit
// 1 and Shadow at binding 7. Block tests use the indices 0 for Light and 1 for Shadow, so keep the
// two in this order.
const char kFragment[] = "#version 310 es\n"
                         "//! out vec4 colour\n"
                         "//! uniform vec2 offset\n"
                         "//! uniform vec4 shared\n"
                         "//! uniform bool enabled\n"
                         "//! uniform vec4 tint\n"
                         "//! uniform mat3 rotation\n"
                         "//! uniform sampler2D albedo @3\n"
                         "//! uniform samplerCube sky\n"
                         "//! uniform image2D picture @1\n"
                         "//! block Light vec4 direction\n"
                         "//! block Shadow @7 vec4 bias\n";

// Links one program from the two shaders above and makes it current in a_, then lets tests look
// both through GL calls and directly into the link result. The context b_ can name the same
// program, which is how tests show that state belongs to the program and not to the context that
// set it.
class GlesUniformTest : public GlesDeclaredProgramTest {
  protected:
    void SetUp() override
    {
        GlesDeclaredProgramTest::SetUp();
        program_ = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
        ASSERT_EQ(ProgramInt(a_, program_, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program_);
        // This pointer is taken once after the link. Tests read counters, setters and bindings
        // through it, and compare it later to see whether a context still holds the same result.
        result_ = ResultOf(a_, program_);
        ASSERT_NE(result_, nullptr);
        gles_program_use(a_, program_);
        // Confirms that setup left no error pending, so the first error a test takes comes from
        // its own calls.
        ASSERT_EQ(take_error(a_), kNoError);
    }

    // The GL location of a uniform, sampler or image.
    GLint Location(const char *name) const
    {
        // Reads the linked symbol tables instead of calling a GL query, so a lookup cannot disturb
        // the error a test is about to check. Samplers and images have tables of their own, hence
        // the search through three. A hit gives an index within its table, which the remap turns
        // into the GL location.
        const cpom_resource_tables *t = result_->linked->tables;
        for (const cpom_symbol_table *table : {&t->uniforms, &t->samplers, &t->images}) {
            int32_t index = -1;
            if (cpom_symbol_table_find_location(table, name, &index) != nullptr)
                return cpom_symbol_table_remap_location(table, index);
        }
        // The failure is recorded here because -1 alone would go unnoticed: setters ignore that
        // location without an error.
        ADD_FAILURE() << "no uniform " << name;
        return -1;
    }
    // The plain read call takes no buffer size, so n must cover the whole uniform: 4 for a vec4, 9
    // for a mat3. The -7 fill stays visible if the read is refused and writes nothing.
    std::vector<GLfloat> Floats(const char *name, size_t n)
    {
        std::vector<GLfloat> v(n, -7.0f);
        gles_program_get_uniformfv(a_, program_, Location(name), v.data());
        return v;
    }
    // Counts writes to the fragment stage's storage since the link, so tests compare it with a
    // value taken just before and not with a fixed number.
    uint32_t FragmentWrites() const { return result_->storage->stages[CPOM_SLOT_FRAGMENT]->counter; }

    GLuint program_ = 0;
    gles_link_result *result_ = nullptr;
};

TEST_F(GlesUniformTest, TheCallsTargetAndLocationChecksComeFirst)
{
    // The lookup goes through result_, so it does not depend on which program is current and can
    // be used after the program is unset below.
    GLint tint = Location("tint");
    // Without a current program -1 is still ignored.
    gles_program_use(a_, 0);
    gles_uniform1f(a_, -1, 1.0f);
    EXPECT_EQ(take_error(a_), kNoError);
    gles_uniform1f(a_, tint, 1.0f);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "there is no current program object"));
    gles_program_use(a_, program_);

    gles_uniform1f(a_, -1, 1.0f);
    EXPECT_EQ(take_error(a_), kNoError);
    const Error bad_location = {GLES_ERROR_INVALID_OPERATION, "<location> is an invalid uniform location for the "
                                                              "current program object and <location> is not equal "
                                                              "to -1"};
    // -2 shows that -1 is the sole negative value let through here; the other two are positive
    // locations this program does not have.
    for (GLint location : {-2, 4096, 4000}) {
        gles_uniform1f(a_, location, 1.0f);
        EXPECT_EQ(take_error(a_), bad_location) << location;
    }
    // The null pointer comes with a valid count and the negative count below with valid data, so
    // each call has one fault and its message is unambiguous.
    gles_uniform4fv(a_, tint, 1, nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "input buffer pointer is NULL"));
    const GLfloat four[4] = {1, 2, 3, 4};
    gles_uniform4fv(a_, tint, -1, four);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<count> is less than 0"));
    EXPECT_EQ(Floats("tint", 4), (std::vector<GLfloat>{0, 0, 0, 0})) << "nothing was written";
}

TEST_F(GlesUniformTest, ShapeAndTypeMismatchesAreRefusedAndBoolsTakeAnyType)
{
    // The case with count 3 on a vec4 describes 12 floats while m holds 9, so it relies on the
    // refusal coming before the data are read.
    const GLfloat m[9] = {};
    // The lambdas look up their location when called. All cases expect the same error code, so
    // message is what tells them apart: it is the number of a text in the message table, not a GL
    // error code.
    struct Case {
        const char *what;
        std::function<void()> call;
        uint32_t message;
    } cases[] = {
        {"1f on vec2", [&] { gles_uniform1f(a_, Location("offset"), 1.0f); }, 23},
        {"2i on vec2", [&] { gles_uniform2i(a_, Location("offset"), 1, 2); }, 26},
        {"3f on vec2", [&] { gles_uniform3f(a_, Location("offset"), 1, 2, 3); }, 23},
        {"1i on uint", [&] { gles_uniform1i(a_, Location("limit"), 1); }, 167},
        {"1ui on int", [&] { gles_uniform1ui(a_, Location("steps"), 1u); }, 168},
        {"1f on int", [&] { gles_uniform1f(a_, Location("steps"), 1.0f); }, 27},
        {"matrix on vec4", [&] { gles_uniform_matrix2fv(a_, Location("tint"), 1, GL_FALSE, m); }, 21},
        {"mat2 on mat3", [&] { gles_uniform_matrix2fv(a_, Location("rotation"), 1, GL_FALSE, m); }, 23},
        {"3fv on mat3", [&] { gles_uniform3fv(a_, Location("rotation"), 1, m); }, 23},
        {"4fv count 3 on vec4", [&] { gles_uniform4fv(a_, Location("tint"), 3, m); }, 20},
        {"2i on a sampler", [&] { gles_uniform2i(a_, Location("albedo"), 1, 2); }, 24},
        {"1f on a sampler", [&] { gles_uniform1f(a_, Location("albedo"), 1.0f); }, 24},
        {"1i on an image", [&] { gles_uniform1i(a_, Location("picture"), 1); }, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Twice: a refused call leaves no writer behind and fails again.
        for (int i = 0; i < 2; i++) {
            c.call();
            EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, gles_get_message_text(c.message)));
        }
    }
    // Three of the refused calls aimed at offset, and it still holds its initial zeros.
    EXPECT_EQ(Floats("offset", 2), (std::vector<GLfloat>{0, 0}));

    // A bool stores whether the value is nonzero, not the value converted to an integer: 2.5 reads
    // back as 1, not 2. The unsigned zero below turns it off again, so float and unsigned setters
    // are both accepted.
    gles_uniform1f(a_, Location("enabled"), 2.5f);
    EXPECT_EQ(take_error(a_), kNoError);
    GLint enabled = -7;
    gles_program_get_uniformiv(a_, program_, Location("enabled"), &enabled);
    EXPECT_EQ(enabled, 1);
    gles_uniform1ui(a_, Location("enabled"), 0u);
    EXPECT_EQ(take_error(a_), kNoError);
    gles_program_get_uniformiv(a_, program_, Location("enabled"), &enabled);
    EXPECT_EQ(enabled, 0);
}

TEST_F(GlesUniformTest, ArrayCallsStopAtTheEndOfTheArray)
{
    GLint first = Location("colours");
    // Elements of an array have consecutive locations, which is what lets the calls below address
    // element 1 as first + 1.
    EXPECT_EQ(Location("colours[1]"), first + 1);
    GLfloat values[20];
    // Each float differs, so a misplaced element would show. The values from 9 up belong to the
    // three elements past the end and must not turn up anywhere.
    for (int i = 0; i < 20; i++)
        values[i] = GLfloat(i + 1);
    // Five elements from element 1 of three: elements 1 and 2 only.
    gles_uniform4fv(a_, first + 1, 5, values);
    EXPECT_EQ(take_error(a_), kNoError);
    // Element 0 lies before the start of the call and keeps its zeros; clamping cuts the tail of a
    // range and does not shift it.
    EXPECT_EQ(Floats("colours[0]", 4), (std::vector<GLfloat>{0, 0, 0, 0}));
    EXPECT_EQ(Floats("colours[1]", 4), (std::vector<GLfloat>{1, 2, 3, 4}));
    EXPECT_EQ(Floats("colours[2]", 4), (std::vector<GLfloat>{5, 6, 7, 8}));
    // The same call again is served by the cache and changes nothing.
    gles_uniform4fv(a_, first + 1, 5, values + 4);
    // The data begin four floats later this time, so element 1 takes 5 to 8 and element 2 takes 9
    // to 12. Clamping to two elements means just 8 of the 20 floats named by the count are needed.
    EXPECT_EQ(Floats("colours[1]", 4), (std::vector<GLfloat>{5, 6, 7, 8}));
    EXPECT_EQ(Floats("colours[2]", 4), (std::vector<GLfloat>{9, 10, 11, 12}));
}

TEST_F(GlesUniformTest, AnUnchangedValueLeavesTheStorageAlone)
{
    GLint tint = Location("tint");
    const GLfloat a[4] = {0.5f, 0.25f, 1.0f, 2.0f};
    // Differs from a in the first component alone, so one changed component must be enough to
    // cause a write.
    const GLfloat b[4] = {1.5f, 0.25f, 1.0f, 2.0f};
    uint32_t writes = FragmentWrites();
    gles_uniform4fv(a_, tint, 1, a);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(FragmentWrites(), writes + 1);
    // The setters are indexed by GL location. The writer left here is what later calls on this
    // location go through to compare before writing.
    ASSERT_NE(result_->setters[tint].writer, nullptr) << "the first call leaves a writer";
    gles_uniform4fv(a_, tint, 1, a);
    EXPECT_EQ(FragmentWrites(), writes + 1) << "the same value again";
    // The scalar and vector forms share one cached value; if each kept its own, this call would
    // count as a change.
    gles_uniform4f(a_, tint, a[0], a[1], a[2], a[3]);
    EXPECT_EQ(FragmentWrites(), writes + 1) << "the same value through the other form";
    gles_uniform4fv(a_, tint, 1, b);
    // Two writes since the baseline: the first a and now b. The two repeats in between added none.
    EXPECT_EQ(FragmentWrites(), writes + 2);
    EXPECT_EQ(Floats("tint", 4), (std::vector<GLfloat>{1.5f, 0.25f, 1.0f, 2.0f}));

    // A uniform of both stages keeps a shadow and writes each stage once.
    GLint shared = Location("shared");
    // Each stage has its own counter, so both are needed to show that three equal calls cost one
    // write per stage and that neither stage is skipped.
    uint32_t vertex = result_->storage->stages[CPOM_SLOT_VERTEX]->counter;
    writes = FragmentWrites();
    for (int i = 0; i < 3; i++)
        gles_uniform4fv(a_, shared, 1, a);
    EXPECT_EQ(result_->storage->stages[CPOM_SLOT_VERTEX]->counter, vertex + 1);
    EXPECT_EQ(FragmentWrites(), writes + 1);
    EXPECT_EQ(Floats("shared", 4), (std::vector<GLfloat>{0.5f, 0.25f, 1.0f, 2.0f}));

    // A program form on the same link result shares the cache.
    writes = FragmentWrites();
    // b_ has not made the program current; this form names the program itself. tint holds b at
    // this point, so a is a change again and must be written, and the read through a_ below sees
    // it.
    gles_program_uniform4fv(b_, program_, tint, 1, a);
    EXPECT_EQ(take_error(b_), kNoError);
    EXPECT_EQ(FragmentWrites(), writes + 1);
    EXPECT_EQ(Floats("tint", 4), (std::vector<GLfloat>{0.5f, 0.25f, 1.0f, 2.0f}));
}

TEST_F(GlesUniformTest, TransposedMatricesAreStoredTransposedAndNeverCached)
{
    GLint rotation = Location("rotation");
    const GLfloat rows[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    gles_uniform_matrix3fv(a_, rotation, 1, GL_TRUE, rows);
    EXPECT_EQ(take_error(a_), kNoError);
    // The input is taken as rows and stored as columns, so the second stored float is input index
    // 3, which is 4, and the fourth is input index 1, which is 2.
    EXPECT_EQ(Floats("rotation", 9), (std::vector<GLfloat>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    // A transposed call leaves no writer, so the repeat below cannot be recognised as unchanged
    // and is written again.
    EXPECT_EQ(result_->setters[rotation].writer, nullptr);
    uint32_t writes = FragmentWrites();
    gles_uniform_matrix3fv(a_, rotation, 1, GL_TRUE, rows);
    EXPECT_EQ(FragmentWrites(), writes + 1) << "every transposed call is written";
    // Without transposition the same nine floats are stored in the order given, so the earlier
    // layout must be fully replaced.
    gles_uniform_matrix3fv(a_, rotation, 1, GL_FALSE, rows);
    EXPECT_EQ(Floats("rotation", 9), (std::vector<GLfloat>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(GlesUniformTest, SamplerUnitsAreCheckedAndFollowedByTheBindingTable)
{
    GLint albedo = Location("albedo");
    GLint unit = -7;
    gles_program_get_uniformiv(a_, program_, albedo, &unit);
    EXPECT_EQ(unit, 3) << "the declared binding";
    // Taken before the refused call, so the later check for an increase of one also proves that
    // the refusal did not count as a change.
    uint32_t counter = result_->bindings->change_counters[GLES_BINDING_SAMPLERS];

    // Units run from 0 to 95, so 96 is the first one refused; 95 is then accepted below as the
    // upper limit.
    gles_uniform1i(a_, albedo, 96);
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_VALUE, "texture unit assigned to uniform is outside allowed range"));
    gles_program_get_uniformiv(a_, program_, albedo, &unit);
    EXPECT_EQ(unit, 3);
    gles_uniform1i(a_, albedo, 95);
    EXPECT_EQ(take_error(a_), kNoError);
    gles_program_get_uniformiv(a_, program_, albedo, &unit);
    EXPECT_EQ(unit, 95);
    EXPECT_EQ(result_->bindings->change_counters[GLES_BINDING_SAMPLERS], counter + 1);
    // a_ has this program current, so its state must also record that sampler bindings changed.
    EXPECT_EQ(a_->program_state->sampler_bindings_changed, 1u);

    // The cube sampler on the same unit is a clash; moving it away is not.
    gles_uniform1i(a_, Location("sky"), 95);
    gles_program_validate(a_, program_);
    EXPECT_EQ(ProgramInt(a_, program_, GL_VALIDATE_STATUS), GL_FALSE);
    gles_uniform1i(a_, Location("sky"), 8);
    gles_program_validate(a_, program_);
    EXPECT_EQ(ProgramInt(a_, program_, GL_VALIDATE_STATUS), GL_TRUE);
    EXPECT_EQ(take_error(a_), kNoError);
    // The expectations in the loop run only for a matching record. Without this flag, a missing
    // record would let the test pass unchecked.
    bool found = false;
    for (uint32_t i = 0; i < result_->sampler_count; i++) {
        const gles_sampler_record &r = result_->samplers[i];
        if (r.location != albedo)
            continue;
        found = true;
        // The entry packs unit and target class into one number, with 96 values per class. Unit 95
        // gives 95 in class 0 and 191 in class 1, so units of different classes cannot collide as
        // long as a unit stays below 96.
        EXPECT_EQ(result_->bindings->entries[GLES_BINDING_SAMPLERS][r.index].value, 95u + 96u * r.target_class);
        // The low 16 bits of the cell hold the unit, so the mask leaves the upper bits out of the
        // comparison.
        EXPECT_EQ(*r.cell & 0xFFFFu, 95u);
    }
    EXPECT_TRUE(found);
}

TEST_F(GlesUniformTest, ReadsCheckTheirBufferAndProgram)
{
    GLint tint = Location("tint");
    const GLfloat value[4] = {1, 2, 3, 4};
    gles_uniform4fv(a_, tint, 1, value);
    GLfloat out[4] = {-7, -7, -7, -7};
    // The size is in bytes. A vec4 of floats needs 16, and a buffer of 8 is refused as a whole
    // instead of receiving the first two components.
    gles_program_getn_uniformfv(a_, program_, tint, 8, out);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "output buffer is too small"));
    EXPECT_EQ(out[0], -7.0f) << "nothing written";
    // Zero is treated as a size that is too small, not as a request to skip the check.
    gles_program_getn_uniformfv(a_, program_, tint, 0, out);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "output buffer is too small"));
    // Exactly 16 bytes is enough, and the last component proves that the whole vector was copied.
    gles_program_getn_uniformfv(a_, program_, tint, 16, out);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(out[3], 4.0f);
    // The integer read converts the stored floats, so 2.0 comes back as the number 2 and not as
    // its bit pattern.
    GLint ints[4] = {};
    gles_program_get_uniformiv(a_, program_, tint, ints);
    EXPECT_EQ(ints[1], 2);
    GLint image_unit = -7;
    gles_program_get_uniformiv(a_, program_, Location("picture"), &image_unit);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(image_unit, 1) << "the declared image unit";
    gles_program_get_uniformfv(a_, program_, tint, nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "output buffer pointer is NULL"));
    gles_program_get_uniformfv(a_, program_, 4000, out);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    // Created but not linked, so even location 0 is answered with the error about the program and
    // not with one about the location.
    GLuint unlinked = gles_program_create(a_);
    gles_program_get_uniformfv(a_, unlinked, 0, out);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION,
                                    "<program> could not be made part of current state. <program> is not linked"));
}

TEST_F(GlesUniformTest, BlockBindingsStartDeclaredAndAcceptPointsUpTo215)
{
    ASSERT_EQ(result_->block_count, 2u);
    EXPECT_EQ(result_->block_bindings[1], 7u) << "Shadow's declared binding";
    uint32_t counter = result_->bindings->change_counters[GLES_BINDING_UNIFORM_BLOCKS];
    // Binding points run from 0 to 215, so 216 is the first one refused. b_ sets the binding
    // without having the program current.
    gles_program_uniform_block_binding(b_, program_, 0, 216);
    EXPECT_EQ(take_error(b_), Error(GLES_ERROR_INVALID_VALUE, "invalid buffer binding point"));
    // The program has two blocks, so index 2 equals the count and is the first index out of range.
    gles_program_uniform_block_binding(b_, program_, 2, 1);
    EXPECT_EQ(take_error(b_),
              Error(GLES_ERROR_INVALID_VALUE, "<block_index> is greater than or equal to GL_ACTIVE_UNIFORM_BLOCKS"));
    EXPECT_EQ(result_->bindings->change_counters[GLES_BINDING_UNIFORM_BLOCKS], counter);
    gles_program_uniform_block_binding(b_, program_, 0, 215);
    EXPECT_EQ(take_error(b_), kNoError);
    // A block's binding is kept both in block_bindings and in the binding table. An accepted call
    // must update the two together and count one change; the refused calls above counted none.
    EXPECT_EQ(result_->block_bindings[0], 215u);
    EXPECT_EQ(result_->bindings->entries[GLES_BINDING_UNIFORM_BLOCKS][0].value, 215u);
    EXPECT_EQ(result_->bindings->change_counters[GLES_BINDING_UNIFORM_BLOCKS], counter + 1);
}

TEST_F(GlesUniformTest, BlockQueriesAndUniformIndicesShareTheCombinedList)
{
    EXPECT_EQ(gles_program_get_uniform_block_index(a_, program_, "Light"), 0u);
    EXPECT_EQ(gles_program_get_uniform_block_index(a_, program_, "Shadow"), 1u);
    // An unknown name is an ordinary answer and raises no error, while the null name below gives
    // the same return value together with an error.
    EXPECT_EQ(gles_program_get_uniform_block_index(a_, program_, "Missing"), GL_INVALID_INDEX);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_program_get_uniform_block_index(a_, program_, nullptr), GL_INVALID_INDEX);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "input buffer pointer is NULL"));

    char name[8];
    memset(name, '#', sizeof name);
    GLsizei length = -1;
    // The size of 4 includes the terminator, so three characters of Light fit. The reported length
    // is what was written, 3, without the terminator.
    gles_program_get_active_uniform_block_name(a_, program_, 0, 4, &length, name);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_STREQ(name, "Lig");
    EXPECT_EQ(length, 3);
    gles_program_get_active_uniform_block_name(a_, program_, 2, 8, &length, name);
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_VALUE, "<block_index> is greater than or equal to GL_ACTIVE_UNIFORM_BLOCKS"));

    // The name length counts the terminator, so Light gives 6. Its data size of 16 is one vec4,
    // and only the fragment shader declares the blocks, so the vertex reference is false.
    struct Case {
        GLuint block;
        GLenum pname;
        GLint value;
    } cases[] = {
        {0, GL_UNIFORM_BLOCK_NAME_LENGTH, 6},
        {1, GL_UNIFORM_BLOCK_BINDING, 7},
        {0, GL_UNIFORM_BLOCK_DATA_SIZE, 16},
        {1, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, 1},
        {0, GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER, GL_TRUE},
        {0, GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, GL_FALSE},
    };
    for (const Case &c : cases) {
        GLint value = -7;
        gles_program_get_active_uniform_block_iv(a_, program_, c.block, c.pname, &value);
        EXPECT_EQ(value, c.value) << c.pname;
    }
    EXPECT_EQ(take_error(a_), kNoError);
    GLint value = -7;
    // A valid GL enum that belongs to uniform queries, used to show that a known name is still
    // refused when it does not apply to blocks.
    gles_program_get_active_uniform_block_iv(a_, program_, 0, GL_UNIFORM_TYPE, &value);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<pname> is not an accepted value"));

    // Members are numbered after the samplers and default-block uniforms,
    // each block in a range of its own.
    GLint members[2] = {-7, -7};
    gles_program_get_active_uniform_block_iv(a_, program_, 0, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, &members[0]);
    gles_program_get_active_uniform_block_iv(a_, program_, 1, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, &members[1]);
    EXPECT_EQ(members[1], members[0] + 1);
    const GLchar *names[5] = {"albedo", "sky", "direction", "bias", "nothing"};
    GLuint indices[5] = {};
    gles_program_get_uniform_indices(a_, program_, 5, names, indices);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_LT(indices[0], 2u) << "samplers come first";
    EXPECT_LT(indices[1], 2u);
    EXPECT_NE(indices[0], indices[1]);
    EXPECT_EQ(indices[2], GLuint(members[0]));
    EXPECT_EQ(indices[3], GLuint(members[1]));
    EXPECT_EQ(indices[4], GL_INVALID_INDEX);
    // bias is the last block member and one image follows it. That makes the highest index bias +
    // 1 and the count bias + 2.
    EXPECT_EQ(GLint(indices[3]) + 2, ProgramInt(a_, program_, GL_ACTIVE_UNIFORMS)) << "then the image";

    // For an unlinked program the call succeeds and overwrites all five results with the invalid
    // index, including those filled in by the call before.
    GLuint unlinked = gles_program_create(a_);
    gles_program_get_uniform_indices(a_, unlinked, 5, names, indices);
    EXPECT_EQ(take_error(a_), kNoError);
    for (GLuint index : indices)
        EXPECT_EQ(index, GL_INVALID_INDEX);
    gles_program_get_uniform_indices(a_, program_, -1, names, indices);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<count> is less than 0"));
}

TEST_F(GlesUniformTest, AFailedRelinkKeepsWhatUsersHoldAndFeedingTransformFeedbackBlocksIt)
{
    // Puts the same link result in use by two contexts, so the failed link below can be checked
    // against both.
    gles_program_use(b_, program_);
    ASSERT_EQ(take_error(b_), kNoError);
    GLuint broken = Shader(a_, GL_VERTEX_SHADER, "//! fail 0:1: S0001: broken\n");
    GLuint shaders[2] = {};
    GLsizei n = 0;
    gles_program_get_attached_shaders(a_, program_, 2, &n, shaders);
    // The broken vertex shader is to take the place of the good one, so this relies on the
    // attached list starting with the vertex shader.
    gles_program_detach_shader(a_, program_, shaders[0]);
    gles_program_attach_shader(a_, program_, broken);
    gles_program_link(a_, program_);
    // A failed link is not a GL error; it shows only in the log and the link status, although both
    // contexts keep the earlier result.
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(ProgramLog(a_, program_), "Link failed because of invalid vertex shader.");
    EXPECT_EQ(ProgramInt(a_, program_, GL_LINK_STATUS), GL_FALSE);
    EXPECT_EQ(b_->program_state->current_result, result_) << "b keeps drawing with its result";
    EXPECT_EQ(a_->program_state->current_result, result_);

    // program_ has a failed link by now, so the transform feedback part needs a program whose link
    // succeeded.
    GLuint other = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
    gles_program_instance *instance = gles_program_instance_lookup(a_, other, true);
    ASSERT_NE(instance, nullptr);
    // Marks the instance as used by transform feedback directly, without creating such an object.
    // The mark is removed before the instance is released at the end.
    gles_program_instance_xfb_use(instance);
    gles_link_result *kept = ResultOf(a_, other);
    gles_program_link(a_, other);
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_OPERATION, "cannot link a program used by transform feedback object"));
    // Unlike the failed link above, this one is refused before it starts, so the result and the
    // successful status both stay.
    EXPECT_EQ(ResultOf(a_, other), kept);
    EXPECT_EQ(ProgramInt(a_, other, GL_LINK_STATUS), GL_TRUE);
    gles_program_instance_xfb_unuse(instance);
    gles_program_instance_release(instance);
}

// Explicit locations of uniforms no stage reads stay taken: setting them
// is quietly ignored and reading them gives nothing, while the locations
// next to them are still unknown.
TEST_F(GlesUniformTest, InactiveExplicitLocationsIgnoreWritesAndReadNothing)
{
    // spare has two elements and so takes locations 9 and 10, while gone takes 20 alone. lit is
    // the one uniform here that is in use.
    const char fragment[] = "#version 310 es\n"
                            "//! out vec4 colour\n"
                            "//! uniform vec4 lit @5\n"
                            "//! unused uniform vec4 spare[2] @9\n"
                            "//! unused uniform float gone @20\n";
    GLuint program = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, fragment}});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    gles_program_use(a_, program);
    gles_link_result *result = ResultOf(a_, program);
    uint32_t writes = result->storage->stages[CPOM_SLOT_FRAGMENT]->counter;
    const Error bad_location = {GLES_ERROR_INVALID_OPERATION, "<location> is an invalid uniform location for the "
                                                              "current program object and <location> is not equal "
                                                              "to -1"};
    // Each taken range is tested together with its neighbours: 8 and 11 around spare, 21 after
    // gone.
    const struct {
        GLint location;
        bool taken;
    } cases[] = {{9, true}, {10, true}, {20, true}, {8, false}, {11, false}, {21, false}};
    for (const auto &c : cases)
        for (int repeat = 0; repeat < 2; repeat++) {
            // gone is a float and receives four components here, yet no mismatch is reported: an
            // ignored location is not checked for shape. Repeating the call shows that the first
            // one changed nothing about the answer.
            gles_uniform4f(a_, c.location, 1, 2, 3, 4);
            EXPECT_EQ(take_error(a_), c.taken ? kNoError : bad_location) << c.location;
            GLfloat out[4] = {-7, -7, -7, -7};
            gles_program_get_uniformfv(a_, program, c.location, out);
            EXPECT_EQ(take_error(a_), c.taken ? kNoError : bad_location) << c.location;
            EXPECT_EQ(out[0], -7.0f) << "nothing read at " << c.location;
        }
    EXPECT_EQ(result->storage->stages[CPOM_SLOT_FRAGMENT]->counter, writes) << "no storage was touched";

    // The active uniform with its own location still takes values.
    gles_uniform4f(a_, 5, 1, 2, 3, 4);
    EXPECT_EQ(take_error(a_), kNoError);
    GLfloat lit[4] = {};
    gles_program_get_uniformfv(a_, program, 5, lit);
    EXPECT_EQ(lit[2], 3.0f);
}

// External samplers find their colour-space coefficients three per binding
// slot after the stage's coefficient uniform; other samplers have none.
TEST_F(GlesUniformTest, ExternalSamplersFindTheirCoefficientsByBindingSlot)
{
    // The coefficient array has nine elements from location 40, which covers three binding slots
    // at 40, 43 and 46.
    const char fragment[] = "#version 310 es\n"
                            "//! out vec4 colour\n"
                            "//! uniform sampler2D plain\n"
                            "//! uniform samplerExternalOES camera\n"
                            "//! uniform samplerExternalOES video\n"
                            "//! uniform vec4 gl_vexa_ColorSpaceCoeffFragment[9] @40\n";
    GLuint program = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, fragment}});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    gles_link_result *result = ResultOf(a_, program);
    EXPECT_EQ(result->uses_external_samplers, 1u);
    ASSERT_EQ(result->sampler_count, 3u);
    for (uint32_t i = 0; i < result->sampler_count; i++) {
        const gles_sampler_record &r = result->samplers[i];
        for (uint32_t slot = 0; slot < 6; slot++) {
            // Class 2 is the external one. Only the fragment stage declares samplers, so the other
            // five stage slots must hold -1 even for camera and video.
            bool external = r.target_class == 2;
            int32_t expected = external && slot == CPOM_SLOT_FRAGMENT ? 40 + 3 * int32_t(r.bindings[slot]) : -1;
            EXPECT_EQ(r.colour_space_locations[slot], expected) << "sampler " << i << " stage " << slot;
        }
    }
    // Relies on the records following declaration order, with plain at 0 and the two external
    // samplers at 1 and 2.
    EXPECT_NE(result->samplers[1].colour_space_locations[CPOM_SLOT_FRAGMENT],
              result->samplers[2].colour_space_locations[CPOM_SLOT_FRAGMENT])
        << "each external sampler has its own coefficients";
    EXPECT_FALSE(ResultOf(a_, program_)->uses_external_samplers);
}

// Sampler records refuse a type without a class and an external sampler
// that no stage binds; a bound external sampler is accepted.
TEST_F(GlesUniformTest, SamplerRecordsRefuseUnclassedTypesAndUnboundExternalSamplers)
{
    // status is the expected return value: 0 for accepted, 3 for refused.
    const struct {
        uint32_t kind;
        uint32_t slot_value;
        uint32_t status;
    } cases[] = {
        {9, 0, 0},           // external, bound in the fragment stage
        {9, 0xFFFFFFFFu, 3}, // external, bound nowhere
        {5, 0xFFFFFFFFu, 0}, // a 2D sampler bound nowhere is only unused
        {49, 0, 3},          // an image kind has no sampler class
    };
    for (const auto &c : cases) {
        // Describes a sampler by hand, as a link would leave it, because shader text cannot easily
        // produce an external sampler that is bound nowhere. All of it lives on the stack for one
        // round of the loop.
        cpom_opaque_entry opaque = {c.slot_value, c.kind, 0};
        cpom_location_entry entry = {};
        entry.stages[CPOM_SLOT_FRAGMENT] = &opaque;
        entry.stage_mask = 1u << CPOM_SLOT_FRAGMENT;
        entry.category = CPOM_LOCATION_OPAQUE;
        cpom_linked_program linked = {};
        linked.locations.entries[CPOM_LOCATIONS_SAMPLERS] = &entry;
        linked.locations.entry_counts[CPOM_LOCATIONS_SAMPLERS] = 1;
        gles_link_result scratch = {};
        scratch.linked = &linked;
        EXPECT_EQ(gles_link_result_init_samplers(&scratch, result_->heap), c.status) << c.kind << " " << c.slot_value;
        // scratch is a local that no release call cleans up, so what the function allocated from
        // the fixture's heap has to be freed by hand in each round.
        cmem_heap_free(scratch.samplers);
        cmem_heap_free(scratch.sampler_cells);
    }
}

// Every binding-table entry names the stages and hardware slots the link
// bound it to (at most five), samplers also their sampler state, and the
// table's masks gather those stages by kind.
TEST_F(GlesUniformTest, BindingTableEntriesRecordTheirStageUses)
{
    // Uses as the link leaves them: {slot, sampler state slot, stage}.
    const cpom_binding_entry two_stages[] = {{3, 7, 0, 0}, {1, 2, 4, 4}};
    // One more than the five uses an entry can hold, each with its own slot number, so the check
    // can tell which use was dropped.
    const cpom_binding_entry six[] = {{0, 0, 4, 4}, {1, 1, 4, 4}, {2, 2, 4, 4},
                                      {3, 3, 4, 4}, {4, 4, 4, 4}, {5, 5, 4, 4}};
    const cpom_binding_entry image[] = {{2, 0, 3, 0}};
    const cpom_binding_entry block[] = {{5, 0, 4, 0}};
    const cpom_binding_entry counter[] = {{6, 0, 1, 0}};
    cpom_opaque_entry opaque = {0, 5, 1};
    // The third sampler is left without bindings to cover an entry with no uses.
    cpom_location_entry samplers[3] = {};
    samplers[0].binding_count = 2;
    samplers[0].bindings = const_cast<cpom_binding_entry *>(two_stages);
    samplers[1].binding_count = 6;
    samplers[1].bindings = const_cast<cpom_binding_entry *>(six);
    for (cpom_location_entry &e : samplers) {
        e.category = CPOM_LOCATION_OPAQUE;
        e.stage_mask = 1u << CPOM_SLOT_FRAGMENT;
        e.stages[CPOM_SLOT_FRAGMENT] = &opaque;
    }
    cpom_location_entry images[1] = {}, blocks[1] = {};
    images[0].binding_count = 1;
    images[0].bindings = const_cast<cpom_binding_entry *>(image);
    blocks[0].binding_count = 1;
    blocks[0].bindings = const_cast<cpom_binding_entry *>(block);
    // Counter buffers are reached through the resource tables, while samplers, images and blocks
    // are reached through the location entries below.
    cpom_counter_buffer buffer = {};
    buffer.binding_count = 1;
    buffer.bindings = const_cast<cpom_binding_entry *>(counter);
    cpom_resource_tables tables = {};
    tables.counter_buffers.count = 1;
    tables.counter_buffers.buffers = &buffer;
    cpom_linked_program linked = {};
    linked.tables = &tables;
    linked.locations.entries[CPOM_LOCATIONS_SAMPLERS] = samplers;
    linked.locations.entry_counts[CPOM_LOCATIONS_SAMPLERS] = 3;
    linked.locations.entries[CPOM_LOCATIONS_IMAGES] = images;
    linked.locations.entry_counts[CPOM_LOCATIONS_IMAGES] = 1;
    linked.locations.entries[CPOM_LOCATIONS_UNIFORM_BLOCKS] = blocks;
    linked.locations.entry_counts[CPOM_LOCATIONS_UNIFORM_BLOCKS] = 1;
    // Indexed by binding kind. These sizes must agree with the entry counts set above, since the
    // table gets its entries from them.
    const uint32_t counts[GLES_BINDING_KINDS] = {3, 1, 0, 1, 1};
    gles_link_result scratch = {};
    scratch.linked = &linked;
    // The table has to exist before the blocks are initialised, because that step fills in the
    // uses read below.
    ASSERT_EQ(gles_resource_binding_table_create(result_->bindings->allocator, counts, &scratch.bindings), 0u);
    ASSERT_EQ(gles_link_result_init_blocks(&scratch, result_->heap), 0u);
    const gles_resource_binding_table *table = scratch.bindings;

    // A use lists its stage before its slot, unlike the source entries: {3, 7, 0, 0} becomes {0,
    // 3, 0, 7}, which is stage 0, slot 3 and sampler state slot 7 in stage 0.
    const struct {
        uint32_t kind, index, use_count;
        gles_binding_use first, last;
    } cases[] = {
        {GLES_BINDING_SAMPLERS, 0, 2, {0, 3, 0, 7}, {4, 1, 4, 2}},
        {GLES_BINDING_SAMPLERS, 1, 5, {4, 0, 4, 0}, {4, 4, 4, 4}}, // the sixth is dropped
        {GLES_BINDING_SAMPLERS, 2, 0, {}, {}},
        {GLES_BINDING_IMAGES, 0, 1, {3, 2, 0, 0}, {3, 2, 0, 0}},
        {GLES_BINDING_UNIFORM_BLOCKS, 0, 1, {4, 5, 0, 0}, {4, 5, 0, 0}},
        {GLES_BINDING_COUNTER_BUFFERS, 0, 1, {1, 6, 0, 0}, {1, 6, 0, 0}},
    };
    auto same = [](const gles_binding_use &a, const gles_binding_use &b) {
        return a.stage == b.stage && a.slot == b.slot && a.sampler_stage == b.sampler_stage &&
               a.sampler_slot == b.sampler_slot;
    };
    for (const auto &c : cases) {
        const gles_resource_binding &b = table->entries[c.kind][c.index];
        // Must be fatal, because use_count - 1 indexes the uses just below. An entry without uses
        // is skipped for the same reason.
        ASSERT_EQ(b.use_count, c.use_count) << c.kind << " " << c.index;
        if (c.use_count == 0)
            continue;
        EXPECT_TRUE(same(b.uses[0], c.first)) << c.kind << " " << c.index;
        EXPECT_TRUE(same(b.uses[c.use_count - 1], c.last)) << c.kind << " " << c.index;
    }
    EXPECT_EQ(table->entries[GLES_BINDING_SAMPLERS][0].sampler_property, 1u);
    // Sampler state pairs, samplers, images, uniform blocks, storage
    // blocks, counter buffers.
    const uint32_t masks[6] = {0x11, 0x11, 1u << 3, 1u << 4, 0, 1u << 1};
    for (uint32_t m = 0; m < 6; m++)
        EXPECT_EQ(table->stage_masks[m], masks[m]) << m;
    gles_resource_binding_table_destroy(scratch.bindings);
}

} // namespace
