// Program binaries from untrusted bytes: a container whose stage binaries
// read as VBS2 but declare symbols no GL program interface has, or claim
// counts and addresses past every resource limit, is refused at load as a
// bad binary before anything is sized from it; no query of the program
// then copies more than a GL type holds.

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "gles/framebuffer/vexa_gles_vpb2.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"

namespace {

// Builds program containers from deliberately edited stage declarations, loads them through the GL
// entry points, and checks whether each one links. A test's table gives an edit per case; the
// fixture applies it to fresh stage descriptions, serialises them, packs both into one container
// and loads that. A refused container raises no GL error at load: it shows as a false link status
// and a fixed log text. Cases that must load stand beside the refused ones, so a check that
// refuses too much fails here as well.
const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};
// The whole info log is compared with this text, so a refusal that logs anything more or different
// fails the cases.
const char kBadBinary[] = "Bad program binary.";

using Bytes = std::vector<uint8_t>;

class GlesUntrustedBinaryTest : public GlesProgramTest {
  protected:
    // A monolithic container of a vertex and a fragment stage, each as the
    // fixture's stage with `edit` applied; the edited stage binary may also
    // be replaced whole.
    Bytes Container(const std::function<void(linktest::Stage &vertex, linktest::Stage &fragment)> &edit,
                    const std::function<void(Bytes &vertex, Bytes &fragment)> &replace = nullptr)
    {
        // Both stages are local, so an edit made for one case does not carry over into the stage
        // descriptions of the next.
        linktest::Stage vs = VertexStage(), fs = FragmentStage();
        edit(vs, fs);
        // Serialising comes after the edit, so the edited declarations are what the bytes encode.
        // Byte-level changes have to wait for the replace step below.
        Bytes v = Binary(CPOM_SLOT_VERTEX, vs), f = Binary(CPOM_SLOT_FRAGMENT, fs);
        // An empty function skips this step. It runs before the pointers and sizes are taken
        // below, because assigning to a vector may move its storage and change its length.
        if (replace)
            replace(v, f);
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns Bytes.
        EXPECT_FALSE(v.empty());
        EXPECT_FALSE(f.empty());
        // Zeroing leaves the slots other than vertex and fragment with a null pointer and size 0.
        // The filled slots borrow the storage of v and f, which must outlive the write.
        vpb2_stages stages = {};
        stages.data[CPOM_SLOT_VERTEX] = v.data();
        stages.size[CPOM_SLOT_VERTEX] = v.size();
        stages.data[CPOM_SLOT_FRAGMENT] = f.data();
        stages.size[CPOM_SLOT_FRAGMENT] = f.size();
        // The writer's output comes from malloc through this allocator, which is why it is
        // released with plain free once copied.
        vpb2_allocator heap = {nullptr, [](void *, size_t n) { return malloc(n); }, free};
        void *out = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(vpb2_write(&heap, &stages, nullptr, 0, &out, &length), 0u);
        Bytes b(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + length);
        free(out);
        return b;
    }
    // Returns the program name whether or not the load succeeded. Callers read the link status
    // themselves, and any GL error stays pending for them to take.
    GLuint Load(const Bytes &b)
    {
        GLuint program = gles_program_create(a_);
        gles_program_load_binary(a_, program, GLES_PROGRAM_BINARY_FORMAT, b.data(), GLsizei(b.size()));
        return program;
    }
    // The fourth field is the semantic, 0 here; gl_Position needs another value and is therefore
    // spelled out in full where a test declares it. The address is the location of a varying or
    // the binding slot of a sampler or image.
    static linktest::Symbol Uniform(const char *name, cmpbe_chunk_TYPE type, uint32_t address = 0)
    {
        return linktest::Symbol{name, type, linktest::kUsed, 0, address};
    }
};

TEST_F(GlesUntrustedBinaryTest, SymbolsNoGLProgramInterfaceHasAreBadBinaries)
{
    using linktest::Stage;
    // The edit is stored and runs only when the loop builds that case's container; the label names
    // the case in a failure message.
    struct Case {
        const char *what;
        std::function<void(Stage &, Stage &)> edit;
    };
    // The lambdas below capture this reference and build their type records when called, so it has
    // to stay valid until the last loop has finished.
    linktest::Records &r = records_;
    const Case cases[] = {
        // The uniform glGetUniformfv would copy 251 floats of into a
        // caller's vec4-sized buffer.
        {"a vector of 251 components",
         [&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("wide", r.basic(1, 251))}; }},
        {"a vector of no component",
         [&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("none", r.basic(1, 0))}; }},
        {"an unknown scalar type",
         [&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("odd", r.basic(0, 4))}; }},
        {"64-bit components",
         [&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("wide", r.basic(1, 4, 2, 3))}; }},
        {"a stride shorter than the vector",
         [&](Stage &, Stage &f) {
             cmpbe_chunk_TYPE t = r.vec(4);
             // Four 32-bit components take 16 bytes, so with a stride of 8 the next element would
             // begin at the third component of this one.
             t.tpge->stride = 8;
             f.sets[linktest::kUniforms] = {Uniform("short", t)};
         }},
        {"a matrix of 5 columns",
         [&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("m", r.mat(5, 4))}; }},
        {"a matrix of one row", [&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("m", r.mat(2, 1))}; }},
        {"an integer matrix",
         [&](Stage &, Stage &f) {
             cmpbe_chunk_TYPE t = r.mat(2, 2);
             // Only the scalar type changes. The 2 by 2 shape is a legal one, so the refusal has
             // to come from the component type.
             t.tpma->column_type.scalar_type = 2;
             f.sets[linktest::kUniforms] = {Uniform("m", t)};
         }},
        {"a matrix whose columns overlap",
         [&](Stage &, Stage &f) {
             cmpbe_chunk_TYPE t = r.mat(4, 4);
             // A column of four floats takes 16 bytes; with 4 bytes between columns, column 1
             // would start at the second component of column 0.
             t.tpma->major_stride = 4;
             f.sets[linktest::kUniforms] = {Uniform("m", t)};
         }},
        {"a member of 251 components in a structure array",
         [&](Stage &, Stage &f) {
             // The bad vector sits two levels down, inside a structure inside an array, so
             // checking the outermost type alone would let it through.
             f.sets[linktest::kUniforms] = {Uniform("s", r.array(r.structure("S", {{"v", r.basic(1, 251)}}), 2))};
         }},
        {"a block inside a structure",
         [&](Stage &, Stage &f) {
             f.sets[linktest::kUniforms] = {Uniform("s", r.structure("S", {{"b", r.block({{"v", r.vec(4)}})}}))};
         }},
        {"a vertex output of 251 components",
         [&](Stage &v, Stage &) { v.sets[linktest::kOutputs].push_back(Uniform("out251", r.basic(1, 251), 1)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GLuint program = Load(Container(c.edit));
        // Taking the error here also separates the load from the query below, whose own error is
        // checked afterwards.
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_FALSE);
        EXPECT_EQ(ProgramLog(a_, program), kBadBinary);
        // Nothing to query: the caller's buffer stays as it was.
        std::vector<GLfloat> out(1024, -7.0f);
        // The buffer holds 1024 floats, more than the 251 the widest case declares, so a wrong
        // copy would land inside it and show up in the comparison instead of overrunning the
        // test's memory.
        gles_program_get_uniformfv(a_, program, 0, out.data());
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
        EXPECT_EQ(out, std::vector<GLfloat>(1024, -7.0f));
    }

    // The same uniform as a GL vec4 loads, and a read copies four floats.
    GLuint program =
        Load(Container([&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("tint", r.vec(4))}; }));
    // Fatal, because the location and the values read below mean nothing for a program that did
    // not link.
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    GLint location = gles_program_get_uniform_location(a_, program, "tint");
    ASSERT_GE(location, 0);
    // Eight floats for a four-component uniform: the first four must become 0, the value of a
    // uniform never set, and the last four must keep -7, which shows where the copy stopped.
    std::vector<GLfloat> out(8, -7.0f);
    gles_program_get_uniformfv(a_, program, location, out.data());
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(out, (std::vector<GLfloat>{0, 0, 0, 0, -7, -7, -7, -7}));
}

TEST_F(GlesUntrustedBinaryTest, CountsAndAddressesPastTheLimitsAreBadBinaries)
{
    using linktest::Stage;
    linktest::Records &r = records_;
    struct Case {
        const char *what;
        std::function<void(Stage &, Stage &)> edit;
        // Works on the serialised stages after the edit. Cases that need no byte-level change pass
        // nullptr, which gives an empty function that Container skips.
        std::function<void(Bytes &, Bytes &)> replace;
    };
    const Case cases[] = {
        // The tables of the varying packer would take 84 million rows.
        {"a varying at location 84,000,000",
         [&](Stage &v, Stage &f) {
             // Output and input agree in name, type and location, so a mismatch between the stages
             // cannot be the reason for the refusal.
             v.sets[linktest::kOutputs].push_back(Uniform("far", r.vec(4), 84000000));
             f.sets[linktest::kInputs] = {Uniform("far", r.vec(4), 84000000)};
         },
         nullptr},
        // 2^30 vec4 are 2^32 components, 0 in 32 bits.
        {"a varying array whose components wrap 32 bits",
         [&](Stage &v, Stage &f) {
             // A product kept in 32 bits would come out as 0 and pass any upper limit, so the
             // count has to be bounded before multiplying or computed in a wider type.
             v.sets[linktest::kOutputs].push_back(Uniform("wrap", r.array(r.vec(4), 1u << 30), 1));
             f.sets[linktest::kInputs] = {Uniform("wrap", r.array(r.vec(4), 1u << 30), 1)};
         },
         nullptr},
        {"a varying of 84 million elements",
         [&](Stage &v, Stage &) {
             // No fragment input matches this output, so the refusal must not depend on the two
             // stages being paired up.
             v.sets[linktest::kOutputs].push_back(Uniform("big", r.array(r.vec(4), 84000000), 1));
         },
         nullptr},
        {"an explicit output location past every interface",
         [&](Stage &v, Stage &) {
             linktest::Symbol s = Uniform("located", r.vec(4), 1);
             // The address stays at 1, which is in range; only the separate explicit location is
             // too large.
             s.location = 60000;
             v.sets[linktest::kOutputs].push_back(s);
         },
         nullptr},
        {"a fragment output at location 65535", [&](Stage &, Stage &f) { f.fragment_outputs[0].location = 65535; },
         nullptr},
        {"a uniform array of 2^32 components",
         [&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("huge", r.array(r.vec(4), 1u << 30))}; },
         nullptr},
        // The uniform storage would take a sampler slot table of 84 million.
        {"a sampler at binding slot 84,000,000",
         [&](Stage &, Stage &f) { f.sets[linktest::kSamplers] = {Uniform("tex", r.sampler(5), 84000000)}; }, nullptr},
        {"an image at binding slot 84,000,000",
         [&](Stage &, Stage &f) { f.sets[linktest::kImages] = {Uniform("img", r.sampler(49), 84000000)}; }, nullptr},
        {"a uniform buffer of 4 GiB", [&](Stage &, Stage &f) { f.uniform_buffers = {0xFFFFFFF0u}; }, nullptr},
        // A stage binary for another stage than its chunk says.
        {"a fragment stage in the vertex chunk", [](Stage &, Stage &) {},
         [](Bytes &vertex, Bytes &fragment) { vertex = fragment; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GLuint program = Load(Container(c.edit, c.replace));
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_FALSE);
        EXPECT_EQ(ProgramLog(a_, program), kBadBinary);
    }

    // Within the limits the same declarations load.
    const Case fits[] = {
        {"a varying array at location 1",
         [&](Stage &v, Stage &f) {
             // Four vec4 elements from location 1 take locations 1 to 4. This is the accepted
             // counterpart of the oversized arrays above.
             v.sets[linktest::kOutputs].push_back(Uniform("v", r.array(r.vec(4), 4), 1));
             f.sets[linktest::kInputs] = {Uniform("v", r.array(r.vec(4), 4), 1)};
         },
         nullptr},
        {"a sampler at binding slot 3",
         [&](Stage &, Stage &f) { f.sets[linktest::kSamplers] = {Uniform("tex", r.sampler(5), 3)}; }, nullptr},
        {"a uniform buffer of 4 KiB", [&](Stage &, Stage &f) { f.uniform_buffers = {4096}; }, nullptr},
    };
    for (const Case &c : fits) {
        SCOPED_TRACE(c.what);
        GLuint program = Load(Container(c.edit, c.replace));
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    }
}

// Stage inputs and outputs count their strides in locations, one per
// vector and one per matrix column, as the compiler writes them (stride 1
// for gl_Position's vec4); uniforms count bytes.
TEST_F(GlesUntrustedBinaryTest, InterfaceStridesCountLocationsAndUniformStridesBytes)
{
    using linktest::Stage;
    linktest::Records &r = records_;
    // The compiler's form of a stage interface type: every stride 1.
    auto in_locations = [](cmpbe_chunk_TYPE t) {
        // Follows array element types down to the first type that is not an array: for an array of
        // three vec2 it stops at the vec2. Structures are not entered, so the helper suits only
        // vectors, matrices and arrays of them.
        cmpbe_chunk_TYPE *leaf = &t;
        while (leaf->tpar != nullptr)
            leaf = &leaf->tpar->element_type;
        if (leaf->tpge != nullptr)
            leaf->tpge->stride = 1;
        if (leaf->tpma != nullptr) {
            // A matrix carries two strides, one between columns and one in its column vector, and
            // both have to be in locations.
            leaf->tpma->major_stride = 1;
            leaf->tpma->column_type.stride = 1;
        }
        return t;
    };
    // Needs a scalar or vector type, since it writes through tpge without testing it.
    auto with_stride = [](cmpbe_chunk_TYPE t, uint32_t stride) {
        t.tpge->stride = stride;
        return t;
    };
    struct Case {
        const char *what;
        std::function<void(Stage &, Stage &)> edit;
        bool loads;
    };
    const Case cases[] = {
        {"gl_Position, gl_PointSize and their transform-feedback copies of stride 1",
         [&](Stage &v, Stage &) {
             // Replaces the whole output set instead of appending, because the list brings its own
             // gl_Position. The four outputs take the separate addresses 0 to 3.
             v.sets[linktest::kOutputs] = {
                 linktest::Symbol{"gl_Position", in_locations(r.vec(4)), linktest::kUsed, CPOM_SEMANTICS_POSITION, 0},
                 Uniform("gl_PointSize", in_locations(r.vec(1)), 1),
                 Uniform("gl_vexa_XFB_Position", in_locations(r.vec(4)), 2),
                 Uniform("gl_vexa_XFB_PointSize", in_locations(r.vec(1)), 3)};
         },
         true},
        {"a varying array, a matrix and an input of stride 1",
         [&](Stage &v, Stage &f) {
             // Three vec2 elements take locations 1 to 3, one each, so the matrix starts at 4 and
             // its four columns reach 7.
             v.sets[linktest::kOutputs].push_back(Uniform("shade", in_locations(r.array(r.vec(2), 3)), 1));
             v.sets[linktest::kOutputs].push_back(Uniform("turn", in_locations(r.mat(4, 4)), 4));
             f.sets[linktest::kInputs] = {Uniform("shade", in_locations(r.array(r.vec(2), 3)), 1),
                                          Uniform("turn", in_locations(r.mat(4, 4)), 4)};
         },
         true},
        {"a fragment output of stride 1",
         [&](Stage &, Stage &f) { f.fragment_outputs[0].type = in_locations(r.vec(4)); }, true},
        {"an interface stride in bytes",
         [&](Stage &v, Stage &) { v.sets[linktest::kOutputs].push_back(Uniform("shade", r.vec(4), 1)); }, true},
        {"a vertex output of stride 0",
         [&](Stage &v, Stage &) { v.sets[linktest::kOutputs].push_back(Uniform("none", with_stride(r.vec(4), 0), 1)); },
         false},
        {"a fragment input of stride 0",
         [&](Stage &, Stage &f) { f.sets[linktest::kInputs] = {Uniform("none", with_stride(r.vec(2), 0), 1)}; }, false},
        {"a matrix output of major stride 0",
         [&](Stage &v, Stage &) {
             cmpbe_chunk_TYPE t = in_locations(r.mat(3, 3));
             // The column stride stays at a valid 1, so the zero distance between columns is the
             // only thing left to refuse.
             t.tpma->major_stride = 0;
             v.sets[linktest::kOutputs].push_back(Uniform("turn", t, 1));
         },
         false},
        // Uniforms are read and written by their bytes.
        {"a vec4 uniform of stride 1",
         [&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("tint", in_locations(r.vec(4)))}; }, false},
        {"a mat4 uniform of major stride 1",
         [&](Stage &, Stage &f) { f.sets[linktest::kUniforms] = {Uniform("mvp", in_locations(r.mat(4, 4)))}; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GLuint program = Load(Container(c.edit));
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), c.loads ? GL_TRUE : GL_FALSE) << ProgramLog(a_, program);
        // The log is compared only for refused programs; for one that loads it is merely printed
        // if the link status is wrong.
        if (!c.loads) {
            EXPECT_EQ(ProgramLog(a_, program), kBadBinary);
        }
    }
}

} // namespace
