/*
 * Builds shaders, programs, linked programs and executables for the compile and link tests and
 * frees them at teardown. A test describes a stage, registers its binary with Answer, then
 * compiles, links and builds; the recording compiler returns the registered bytes when its back
 * end is called. Answer therefore has to come before the link.
 */
#ifndef TEST_CPOM_COMPILE_FIXTURE_H
#define TEST_CPOM_COMPILE_FIXTURE_H

// Shaders and programs compiled and linked end to end over the recording
// compiler: stage binaries are written from descriptions, the compiler
// hands them out at link time.

#include <string>
#include <vector>

#include "programs/objects/vexa_cpom_compile.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"
#include "tests/programs/cpom_compiler.h"
#include "tests/programs/cpom_link_builder.h"

class CompileTest : public LinkTest {
  protected:
    void TearDown() override
    {
        // Objects go in reverse order of construction, executables first and shaders last, and the
        // base teardown follows once none of them is left.
        for (cpom_program_executable *e : executables)
            cpom_program_executable_release(e);
        for (cpom_linked_program *l : linked)
            cpom_linked_program_release(l);
        for (cpom_program *p : programs)
            cpom_program_destroy(p);
        for (cpom_shader *s : shaders)
            cpom_shader_release(s);
        LinkTest::TearDown();
    }

    // The final binary of a stage, with machine code.
    std::vector<uint8_t> Binary(uint32_t slot, linktest::Stage stage, uint32_t lang = 2)
    {
        // The stage is a by-value copy, so the caller's description keeps its own code setting.
        stage.code = true;
        return linktest::StageWriter(r).Write(slot, stage, lang);
    }
    // The compiler answers stage `slot` with this binary at link time.
    void Answer(uint32_t slot, const linktest::Stage &stage, uint32_t lang = 2)
    {
        // The map is keyed by compiler stage identifiers, which start at 1 for vertex, hence the +
        // 1. A stage without an entry gets an empty binary, and a second call for the same slot
        // replaces the first.
        compiler.binaries[cpom_slot_to_gpu_stage(slot) + 1] = Binary(slot, stage, lang);
    }
    // A vertex stage writing gl_Position, a fragment stage writing a colour.
    linktest::Stage Vertex()
    {
        linktest::Stage vs;
        vs.sets[linktest::kOutputs] = {
            linktest::Symbol{"gl_Position", r.vec(4), linktest::kUsed, CPOM_SEMANTICS_POSITION, 0}};
        return vs;
    }
    linktest::Stage Fragment()
    {
        linktest::Stage fs;
        fs.fragment_outputs = {linktest::Symbol{"color", r.vec(4)}};
        return fs;
    }
    static linktest::Stage Compute()
    {
        linktest::Stage cs;
        cs.has_local_size = true;
        cs.local_size[0] = 8;
        return cs;
    }

    cpom_shader *Shader(uint32_t kind, const std::string &text)
    {
        cpom_shader *s = cpom_shader_create(ctx, &bc, kind);
        EXPECT_NE(s, nullptr);
        const char *strings[1] = {text.c_str()};
        // Empty text leaves the shader with no source set at all.
        if (!text.empty()) {
            EXPECT_EQ(cpom_shader_set_source(s, ctx, 1, strings, nullptr), 0u);
        }
        shaders.push_back(s);
        return s;
    }
    cpom_shader *Compiled(uint32_t kind, const std::string &text)
    {
        cpom_shader *s = Shader(kind, text);
        // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value;
        // the shader is returned even after a failure.
        EXPECT_EQ(cpom_shader_compile(ctx, s, nullptr), 0u);
        EXPECT_EQ(cpom_shader_get_compile_status(s), 1u);
        return s;
    }
    cpom_program *Program(std::vector<cpom_shader *> attached, uint8_t separable = 0)
    {
        cpom_program *p = cpom_program_create(ctx, &bc);
        EXPECT_NE(p, nullptr);
        for (cpom_shader *s : attached)
            cpom_program_attach_shader(p, s);
        cpom_program_set_separable(p, separable);
        programs.push_back(p);
        return p;
    }
    // Links and keeps the result for the teardown.
    uint32_t LinkProgram(cpom_program *p, cpom_linked_program **out)
    {
        uint32_t status = cpom_program_link(ctx, p, out, nullptr);
        // The pointer is read whatever the status, so callers start it at null; an object handed
        // out by a failed link is kept too.
        if (*out != nullptr)
            linked.push_back(*out);
        return status;
    }
    std::string LinkLog(const cpom_program *p) const
    {
        const char *text = nullptr;
        uint32_t length = 0;
        cpom_program_get_link_log(p, &text, &length);
        return text != nullptr ? text : "";
    }
    // An executable of one linked program, built.
    cpom_program_executable *Executable(const std::vector<cpom_linked_program *> &parts, uint32_t *status)
    {
        cpom_program_executable *e = cpom_program_executable_create_with_gpu_data(ctx, &bc);
        EXPECT_NE(e, nullptr);
        // Stored before the build, so an executable whose build fails is still released.
        executables.push_back(e);
        for (cpom_linked_program *l : parts) {
            cpom_uniform_storage *s = cpom_uniform_storage_create(ctx, l);
            EXPECT_NE(s, nullptr);
            cpom_program_executable_attach_storage(e, s);
            // Drops the reference from creation; from here the storage depends on its attachment
            // to the executable.
            cpom_object_release(s);
        }
        *status = cpom_program_build_gpu_program(e);
        return e;
    }

    // Its constructor installs a process-wide hook, so only one may be alive at a time. As a
    // member it is still in place while TearDown releases the objects.
    linktest::StageCompiler compiler;
    std::vector<cpom_shader *> shaders;
    std::vector<cpom_program *> programs;
    std::vector<cpom_linked_program *> linked;
    std::vector<cpom_program_executable *> executables;
};

#endif
