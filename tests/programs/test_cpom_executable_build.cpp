// Executables' GPU programs: the state of a monolithic or compute link,
// pipelines of separable programs with their do-nothing fragment stage,
// per-context variant caches and executables made from a binary pair.

#include <gtest/gtest.h>

#include <thread>

#include "tests/programs/cpom_compile_fixture.h"

namespace {

using namespace linktest;

// Builds executables from linked programs or from a binary pair and checks which GPU state each
// one ends up with. Linked makes a program and State reads the result back; comparing addresses
// tells whether an executable uses the state inside its linked program or combines stages into its
// own. The test compiler records its calls, so tests that count them after linking take the count
// or clear the list before they build. A derived fixture holds one ready executable for the
// per-context variant caches.
class CpomExecutableTest : public CompileTest {
  protected:
    cpom_linked_program *Linked(std::vector<cpom_shader *> shaders, uint8_t separable)
    {
        cpom_program *p = Program(shaders, separable);
        // Starts null because the EXPECT below does not stop the test: callers check the result
        // with ASSERT_NE before they use it.
        cpom_linked_program *out = nullptr;
        EXPECT_EQ(LinkProgram(p, &out), 0u) << LinkLog(p);
        return out;
    }
    const gfx_program_state *State(cpom_program_executable *e) const
    {
        return static_cast<const gfx_program_state *>(cpom_program_get_gpu_state(e));
    }
};

TEST_F(CpomExecutableTest, MonolithicAndComputeProgramsUseTheStateOfTheirLink)
{
    Answer(kVertex, Vertex());
    Answer(kFragment, Fragment());
    Answer(CPOM_SLOT_COMPUTE, Compute(), 4);
    cpom_linked_program *graphics = Linked({Compiled(CPOM_SHADER_VERTEX, "v"), Compiled(CPOM_SHADER_FRAGMENT, "f")}, 0);
    cpom_linked_program *compute = Linked({Compiled(CPOM_SHADER_COMPUTE, "c")}, 1);
    ASSERT_NE(graphics, nullptr);
    ASSERT_NE(compute, nullptr);
    // Compiling and linking may already have called the compiler, so the count is taken here;
    // later calls can only come from building the executables.
    size_t calls = compiler.calls.size();
    uint32_t status = 1;
    cpom_program_executable *e = Executable({graphics}, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(State(e), &graphics->gpu_data->output.state);
    cpom_program_executable *c = Executable({compute}, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(State(c), &compute->gpu_data->output.state);
    EXPECT_EQ(compiler.calls.size(), calls) << "nothing is compiled for them";
}

TEST_F(CpomExecutableTest, APipelineListsEachProgramOnceAndAddsNoFragmentStageItHas)
{
    Answer(kVertex, Vertex());
    Answer(kFragment, Fragment());
    cpom_shader *vs = Compiled(CPOM_SHADER_VERTEX, "v"), *fs = Compiled(CPOM_SHADER_FRAGMENT, "f");
    cpom_linked_program *both = Linked({vs, fs}, 1);
    cpom_linked_program *mono = Linked({vs, fs}, 0);
    ASSERT_NE(both, nullptr);
    ASSERT_NE(mono, nullptr);
    size_t calls = compiler.calls.size();
    cpom_program_executable *e = cpom_program_executable_create_with_gpu_data(ctx, &bc);
    executables.push_back(e);
    cpom_uniform_storage *s = cpom_uniform_storage_create(ctx, both);
    // Attached for the vertex and the fragment slot, as a pipeline that
    // uses the program for both stages does.
    cpom_program_executable_attach_storage(e, s);
    // The test gives up its own reference before the build, so the executable has to keep the
    // storage alive by itself from the attach on.
    cpom_object_release(s);
    ASSERT_EQ(cpom_program_build_gpu_program(e), 0u);
    EXPECT_EQ(compiler.calls.size(), calls) << "no do-nothing fragment stage";
    const gfx_program_state *state = State(e);
    ASSERT_EQ(state, &e->gpu_data->output.state) << "the executable combines into its own state";
    // The non-separable link of the same two shaders is the yardstick: combining the one separable
    // program must give the same variant count and class mask, though in a different state object.
    const gfx_program_state &linked_state = mono->gpu_data->output.state;
    EXPECT_EQ(state->variant_count, linked_state.variant_count) << "laid out as the monolithic program";
    EXPECT_EQ(state->class_mask, linked_state.class_mask);
    EXPECT_NE(state->resource_layout, nullptr);
}

TEST_F(CpomExecutableTest, APipelineOfTwoSeparableProgramsCombinesBoth)
{
    Answer(kVertex, Vertex());
    Answer(kFragment, Fragment());
    cpom_linked_program *vertex = Linked({Compiled(CPOM_SHADER_VERTEX, "v")}, 1);
    cpom_linked_program *fragment = Linked({Compiled(CPOM_SHADER_FRAGMENT, "f")}, 1);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(fragment, nullptr);
    size_t calls = compiler.calls.size();
    uint32_t status = 1;
    cpom_program_executable *e = Executable({vertex, fragment}, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(compiler.calls.size(), calls);
    EXPECT_EQ(e->stage_mask, 0x22u);
    ASSERT_EQ(State(e), &e->gpu_data->output.state);
    EXPECT_NE(State(e)->set_layouts[CPOM_GPU_STAGE_FRAGMENT], nullptr) << "the fragment program's stage is there";
    EXPECT_NE(State(e)->set_layouts[0], nullptr);

    // A program that is not separable has no stages to combine.
    cpom_linked_program *whole = Linked({Compiled(CPOM_SHADER_FRAGMENT, "f")}, 0);
    // It differs from the fragment program above only in being linked with separable 0. The build
    // then fails with 3, but the executable still exists and yields a null state.
    ASSERT_NE(whole, nullptr);
    cpom_program_executable *mixed = Executable({vertex, whole}, &status);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(cpom_program_get_gpu_state(mixed), nullptr);
}

TEST_F(CpomExecutableTest, AVertexOnlyPipelineGetsTheDoNothingFragmentOfItsVersion)
{
    // Pairs a language value with the exact source expected for it. The first has spaces where the
    // others have a #version line, so main is on the second line in each.
    struct Case {
        uint32_t lang;
        const char *source;
    } cases[] = {
        {1, "               \nvoid main () {}\n"},
        {2, "#version 300 es\nvoid main () {}\n"},
        {4, "#version 310 es\nvoid main () {}\n"},
        {8, "#version 320 es\nvoid main () {}\n"},
    };
    for (const Case &c : cases) {
        Answer(kVertex, Vertex(), c.lang);
        Answer(kFragment, Fragment(), c.lang);
        cpom_linked_program *vertex = Linked({Compiled(CPOM_SHADER_VERTEX, "v")}, 1);
        ASSERT_NE(vertex, nullptr);
        EXPECT_EQ(vertex->gpu_data->language, c.lang);
        // Drops the calls made for the vertex shader, so that calls[0] below is the do-nothing
        // fragment compile.
        compiler.calls.clear();
        uint32_t status = 1;
        cpom_program_executable *e = Executable({vertex}, &status);
        ASSERT_EQ(status, 0u) << c.lang;
        ASSERT_EQ(compiler.calls.size(), 1u);
        EXPECT_EQ(compiler.calls[0].sources, std::vector<std::string>{c.source});
        EXPECT_EQ(compiler.calls[0].stages, std::vector<uint32_t>{5});
        EXPECT_EQ(compiler.calls[0].phase_mask, 7u) << "compiled to its final binary";
        EXPECT_EQ(State(e), &e->gpu_data->output.state);
        EXPECT_NE(State(e)->variants, nullptr);
    }
}

TEST_F(CpomExecutableTest, AFailedDoNothingCompileLeavesNoState)
{
    Answer(kVertex, Vertex());
    cpom_linked_program *vertex = Linked({Compiled(CPOM_SHADER_VERTEX, "v")}, 1);
    ASSERT_NE(vertex, nullptr);
    // Set only after the vertex program has linked, so that the one compile left to fail is that
    // of the do-nothing fragment stage. The build must pass the compiler's 3 on unchanged.
    compiler.status = 3;
    uint32_t status = 0;
    cpom_program_executable *e = Executable({vertex}, &status);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(cpom_program_get_gpu_state(e), nullptr);
}

// Gives each test one executable of a monolithic program. Its state belongs to the linked program,
// which is why SetUp can still change it after the build.
class CpomVariantCacheTest : public CpomExecutableTest {
  protected:
    void SetUp() override
    {
        CpomExecutableTest::SetUp();
        Answer(kVertex, Vertex());
        Answer(kFragment, Fragment());
        cpom_linked_program *l = Linked({Compiled(CPOM_SHADER_VERTEX, "v"), Compiled(CPOM_SHADER_FRAGMENT, "f")}, 0);
        ASSERT_NE(l, nullptr);
        uint32_t status = 1;
        e = Executable({l}, &status);
        ASSERT_EQ(status, 0u);
        // The number of tables the state asks for.
        l->gpu_data->output.state.first_word = 3;
    }
    cpom_program_executable *e = nullptr;
};

TEST_F(CpomVariantCacheTest, AContextFindsItsOwnTables)
{
    // The addresses of these two ints act as the contexts; their values play no part.
    int first = 0, second = 0;
    cutils_ptrdict *a = cpom_program_get_context_variant_caches(&first, e);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cpom_program_get_context_variant_caches(&first, e), a) << "the same array again";
    cutils_ptrdict *b = cpom_program_get_context_variant_caches(&second, e);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    // Table i gets key 100 + i, so table 2 holds 102. Looking up 102 in b[2] below uses the same
    // index and key, and would succeed if the two contexts shared their tables.
    for (uint32_t i = 0; i < 3; i++) {
        void *value = nullptr;
        // A lookup returns 3 for an absent key and 0 for one it finds.
        EXPECT_EQ(cutils_ptrdict_get(&a[i], 1, &value), 3u) << "tables start empty";
        EXPECT_EQ(cutils_ptrdict_insert(&a[i], uintptr_t(100 + i), &first), 0u);
    }
    void *value = nullptr;
    EXPECT_EQ(cutils_ptrdict_get(&b[2], 102, &value), 3u) << "each context its own tables";
    EXPECT_EQ(cutils_ptrdict_get(&a[2], 102, &value), 0u);
    EXPECT_EQ(value, &first);
}

TEST_F(CpomVariantCacheTest, ContextsOnOtherThreadsAppendWhileOthersLookUp)
{
    const int kThreads = 6, kRounds = 20;
    int keys[kThreads];
    // Each thread writes only its own row, so the results need no lock; what the threads contend
    // for is the executable's list of caches.
    cutils_ptrdict *found[kThreads][kRounds] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kRounds; k++)
                found[t][k] = cpom_program_get_context_variant_caches(&keys[t], e);
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; t++) {
        ASSERT_NE(found[t][0], nullptr);
        for (int k = 1; k < kRounds; k++)
            EXPECT_EQ(found[t][k], found[t][0]) << "thread " << t;
        for (int u = 0; u < t; u++)
            EXPECT_NE(found[t][0], found[u][0]);
    }
    // 6 threads with 20 rounds make 120 lookups but must leave 6 records: a lost append would give
    // fewer, a second record for one key more. The threads are joined, so the list can be walked
    // without a lock.
    uint32_t records = 0;
    for (cutils_list_node *n = e->gpu_data->variant_caches.head; n != nullptr; n = n->next)
        records++;
    EXPECT_EQ(records, uint32_t(kThreads));
}

TEST_F(CpomExecutableTest, ABinaryPairBecomesAnExecutableOnTheGivenLayout)
{
    std::vector<uint8_t> vertex = Binary(kVertex, Vertex()), fragment = Binary(kFragment, Fragment());
    gfx_resource_layout layout;
    memset(&layout, 0, sizeof layout);
    gfx_descriptor_set_layout sets[GFX_PROGRAM_SET_LAYOUTS];
    memset(sets, 0, sizeof sets);
    // Slots 0 and 4 are filled and the three between are null, so finding &sets[4] at index 4
    // shows that positions are kept across gaps.
    gfx_descriptor_set_layout *set_pointers[GFX_PROGRAM_SET_LAYOUTS] = {&sets[0], nullptr, nullptr, nullptr, &sets[4]};
    cpom_program_executable *e = nullptr;
    ASSERT_EQ(cpom_program_executable_from_binaries(ctx, &bc, vertex.data(), uint32_t(vertex.size()), fragment.data(),
                                                    uint32_t(fragment.size()), &layout, set_pointers, 1, &e),
              0u);
    ASSERT_NE(e, nullptr);
    executables.push_back(e);
    EXPECT_EQ(e->stage_mask, 0x22u);
    ASSERT_NE(e->storages[CPOM_SLOT_VERTEX], nullptr);
    EXPECT_EQ(e->storages[CPOM_SLOT_VERTEX], e->storages[CPOM_SLOT_FRAGMENT]);
    const gfx_program_state *state = State(e);
    EXPECT_EQ(state, &e->storages[CPOM_SLOT_VERTEX]->linked->gpu_data->output.state);
    EXPECT_EQ(state->resource_layout, &layout);
    EXPECT_EQ(state->set_layouts[4], &sets[4]);
    EXPECT_EQ(state->variants[0].flag, 1u) << "the flag reaches the variants";
    EXPECT_TRUE(compiler.calls.empty());

    // A pair that does not read as binaries builds nothing.
    cpom_program_executable *bad = reinterpret_cast<cpom_program_executable *>(1);
    EXPECT_NE(cpom_program_executable_from_binaries(ctx, &bc, "xx", 2, fragment.data(), uint32_t(fragment.size()),
                                                    &layout, set_pointers, 0, &bad),
              0u);
    EXPECT_EQ(bad, nullptr);
}

} // namespace
