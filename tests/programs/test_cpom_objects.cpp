/*
 * Checks the objects that carry a shader from source to execution: shaders, programs, linked
 * programs, uniform storages and executables, with the stage numberings and code records they
 * share. Reference-counted objects start with one reference that belongs to the caller; a holder
 * such as a program or an executable takes its own and gives it up when it is destroyed, so the
 * tests read the counts at the hand-overs. Stage lists are written as octal numbers, one digit per
 * slot with the first slot in the lowest digit and 6 as the end.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"
#include "tests/programs/cpom_fixture.h"

namespace {

TEST(CpomStages, NumberingsAndStageLists)
{
    // A shader kind has two numbers: the slot, which indexes a program's shaders and its stage
    // mask, and the GPU stage. The last two rows are kinds outside the known six. They map to slot
    // 0, which is also the compute slot, so only GPU stage 6 tells them apart.
    const struct {
        uint32_t kind, slot, gpu;
    } kinds[] = {{CPOM_SHADER_VERTEX, 1, 0},
                 {CPOM_SHADER_FRAGMENT, 5, 4},
                 {CPOM_SHADER_COMPUTE, 0, 5},
                 {CPOM_SHADER_TESS_CONTROL, 2, 1},
                 {CPOM_SHADER_TESS_EVALUATION, 3, 2},
                 {CPOM_SHADER_GEOMETRY, 4, 3},
                 {6, 0, 6},
                 {0xffffffffu, 0, 6}};
    for (const auto &k : kinds) {
        EXPECT_EQ(cpom_shader_kind_to_slot(k.kind), k.slot) << k.kind;
        EXPECT_EQ(cpom_shader_kind_to_gpu_stage(k.kind), k.gpu) << k.kind;
        // Unknown kinds are left out, since their slot 0 leads to GPU stage 5 and not to the 6
        // given for the kind.
        if (k.kind < 6) {
            EXPECT_EQ(cpom_slot_to_gpu_stage(k.slot), k.gpu) << k.kind;
        }
    }
    EXPECT_EQ(cpom_slot_to_gpu_stage(6), 6u);

    EXPECT_EQ(cpom_stage_list_from_mask(0), 06u);
    EXPECT_EQ(cpom_stage_list_from_mask(1), 060u);
    // Mask 3 holds slots 0 and 1, so the digits from the right are 0, 1 and the end 6. The leading
    // 0 only marks the literal as octal.
    EXPECT_EQ(cpom_stage_list_from_mask(3), 0610u);
    EXPECT_EQ(cpom_stage_list_from_mask(1u << CPOM_SLOT_FRAGMENT), 065u);
    EXPECT_EQ(cpom_stage_list_from_mask(0x22), 0651u);
    EXPECT_EQ(cpom_stage_list_from_mask(63), 06543210u);
    // Every list names its mask's slots in rising order, then the end, as
    // the mask walk visits them.
    for (uint32_t mask = 0; mask < 64; mask++) {
        cpom_stage_list list = cpom_stage_list_from_mask(static_cast<uint8_t>(mask));
        uint32_t slot = CPOM_STAGE_MASK_FIRST;
        do {
            // Bit 6 is set so that the walk has a place to stop: mask 3 becomes 0xc3 and yields 0,
            // 1, then 6, the same end value as in the list.
            slot = cpom_stage_mask_next(static_cast<uint8_t>(mask | 0xc0), slot);
            EXPECT_EQ(list & 7, slot) << "mask " << mask;
            list >>= 3;
        } while (slot != CPOM_STAGE_LIST_END);
        EXPECT_EQ(list, 0u) << "mask " << mask;
    }
}

TEST(CpomStages, CodeRecords)
{
    const uint32_t lengths[] = {3, 4};
    cpom_stage_code c;
    cpom_stage_code_init_source(&c, CPOM_GPU_STAGE_FRAGMENT, "abcdefg", 7, 2, lengths);
    EXPECT_EQ(c.gpu_stage, CPOM_GPU_STAGE_FRAGMENT);
    EXPECT_EQ(c.form, CPOM_FORM_SOURCE);
    EXPECT_EQ(c.length, 7u);
    EXPECT_EQ(c.string_count, 2u);
    // The record keeps the caller's array itself and not a copy, so the array has to live as long
    // as the record is used.
    EXPECT_EQ(c.string_lengths, lengths);
    // Re-initialised as a binary it keeps no strings of the source.
    cpom_stage_code_init(&c, CPOM_GPU_STAGE_COMPUTE, lengths, 8, CPOM_FORM_INTERMEDIATE);
    EXPECT_EQ(c.form, CPOM_FORM_INTERMEDIATE);
    EXPECT_EQ(c.data, lengths);
    EXPECT_EQ(c.string_count, 0u);
    EXPECT_EQ(c.string_lengths, nullptr);
    cpom_stage_code_init_none(&c);
    EXPECT_EQ(c.gpu_stage, CPOM_GPU_STAGE_NONE);
    EXPECT_EQ(c.form, CPOM_FORM_NONE);
    EXPECT_EQ(c.data, nullptr);
}

class CpomObjectsTest : public CpomTest {
  protected:
    cpom_shader *Shader(uint32_t kind)
    {
        cpom_shader *s = cpom_shader_create(ctx, &bc, kind);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and cannot be
        // used in a function that returns one. Callers test the pointer themselves and own the
        // reference.
        EXPECT_NE(s, nullptr);
        return s;
    }
    static std::string Source(const cpom_shader *s)
    {
        const char *text;
        uint64_t length;
        cpom_shader_get_source(s, &text, &length);
        // A shader without source gives a null pointer, which std::string must not be built from.
        return text != nullptr ? std::string(text, length) : std::string();
    }
};

TEST_F(CpomObjectsTest, ShaderStartsWithoutCode)
{
    cpom_shader *s = Shader(CPOM_SHADER_FRAGMENT);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, CPOM_SHADER_FRAGMENT);
    EXPECT_EQ(s->ref.count.load(), 1u);
    EXPECT_EQ(s->compile, &s->state);
    EXPECT_EQ(s->state.code.gpu_stage, CPOM_GPU_STAGE_NONE);
    EXPECT_EQ(s->state.code.form, CPOM_FORM_NONE);
    EXPECT_EQ(cpom_shader_get_compile_status(s), 0u);
    // The compile state's allocator holds program code memory.
    void *gpu = gfx_linear_allocator_alloc_gpu(&s->state.allocator, 256, 64);
    EXPECT_NE(gpu, nullptr);
    EXPECT_EQ(gfx_linear_allocator_get_flag(&s->state.allocator), 1u);
    cpom_shader_release(s);
}

TEST_F(CpomObjectsTest, SetSourceConcatenatesTheStrings)
{
    cpom_shader *s = Shader(CPOM_SHADER_VERTEX);
    ASSERT_NE(s, nullptr);
    const char *strings[] = {"#version 300 es\n", nullptr, "void main() {}", "// tail"};
    // A negative length reads up to the terminator (16 characters), a null string counts as empty
    // whatever its length says, and the other lengths cut the string: 16 + 0 + 4 + 2 gives 22
    // characters.
    const int32_t lengths[] = {-1, 5, 4, 2};
    ASSERT_EQ(cpom_shader_set_source(s, ctx, 4, strings, lengths), 0u);
    EXPECT_EQ(Source(s), "#version 300 es\nvoid//");
    EXPECT_EQ(s->string_count, 4u);
    const uint32_t expect[] = {16, 0, 4, 2};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(s->string_lengths[i], expect[i]) << i;

    // Without a length array the strings are taken up to their terminators, and the null one still
    // counts as empty.
    ASSERT_EQ(cpom_shader_set_source(s, ctx, 2, strings, nullptr), 0u);
    EXPECT_EQ(Source(s), "#version 300 es\n");
    EXPECT_EQ(s->string_lengths[1], 0u);

    // A count of zero or below succeeds and drops the earlier source instead of keeping it.
    for (int32_t count : {0, -3}) {
        ASSERT_EQ(cpom_shader_set_source(s, ctx, count, strings, lengths), 0u);
        EXPECT_EQ(s->source, nullptr);
        EXPECT_EQ(s->source_length, 0u);
        EXPECT_EQ(s->string_count, 0u);
    }
    cpom_shader_release(s);
}

TEST_F(CpomObjectsTest, ProgramHoldsOneShaderPerSlot)
{
    cpom_program *p = cpom_program_create(ctx, &bc);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p->backend_cell, &bc);
    cpom_shader *v1 = Shader(CPOM_SHADER_VERTEX), *v2 = Shader(CPOM_SHADER_VERTEX);
    cpom_shader *f = Shader(CPOM_SHADER_FRAGMENT);
    ASSERT_TRUE(v1 && v2 && f);

    // Set by hand as if a link had succeeded, so that the reset by the attach can be seen.
    p->link_status = 1;
    cpom_program_attach_shader(p, v1);
    EXPECT_EQ(p->stage_mask, 1u << CPOM_SLOT_VERTEX);
    EXPECT_EQ(p->link_status, 0u);
    EXPECT_EQ(v1->ref.count.load(), 2u);
    cpom_program_attach_shader(p, f);
    // v2 takes the slot of v1, so the program drops its reference to v1 while the mask keeps the
    // same bits.
    cpom_program_attach_shader(p, v2);
    EXPECT_EQ(v1->ref.count.load(), 1u) << "the replaced shader is released";
    EXPECT_EQ(p->shaders[CPOM_SLOT_VERTEX], v2);
    EXPECT_EQ(p->shaders[CPOM_SLOT_FRAGMENT], f);
    EXPECT_EQ(p->stage_mask, (1u << CPOM_SLOT_VERTEX) | (1u << CPOM_SLOT_FRAGMENT));
    cpom_program_attach_shader(p, v2); // again: still alive, still held once
    EXPECT_EQ(v2->ref.count.load(), 2u);

    p->link_status = 1;
    uint32_t limits[4] = {};
    // New limits reset the status of an earlier link, while changing the separable flag below
    // leaves it alone.
    cpom_program_set_limits(p, limits);
    EXPECT_EQ(p->link_status, 0u);
    p->link_status = 1;
    cpom_program_set_separable(p, 1);
    EXPECT_EQ(p->link_status, 1u);
    EXPECT_EQ(p->separable, 1u);

    cpom_log_append_message(&p->link_log, "L0001", "Shader languages do not match.");
    const char *text;
    uint32_t length;
    cpom_program_get_link_log(p, &text, &length);
    EXPECT_STREQ(text, "L0001 Shader languages do not match.\n");
    EXPECT_EQ(length, strlen(text));

    cpom_program_destroy(p);
    EXPECT_EQ(v2->ref.count.load(), 1u);
    EXPECT_EQ(f->ref.count.load(), 1u);
    cpom_shader_release(v1);
    cpom_shader_release(v2);
    cpom_shader_release(f);
    cpom_program_destroy(nullptr);
}

TEST_F(CpomObjectsTest, RetainedStageBinariesAreCopiesFreedWithTheProgram)
{
    cpom_program *p = cpom_program_create(ctx, &bc);
    ASSERT_NE(p, nullptr);
    const char code[] = "binary of the vertex stage";
    const void *data;
    uint64_t length;

    // Without the retain flag nothing is kept.
    ASSERT_EQ(cpom_program_retain_stage_binary(p, CPOM_SLOT_VERTEX, code, sizeof code), 0u);
    // The call above reports success although it stored nothing, so its return value does not tell
    // whether a copy exists.
    cpom_program_get_stage_binary(p, CPOM_SLOT_VERTEX, &data, &length);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);

    p->retain = 1;
    ASSERT_EQ(cpom_program_retain_stage_binary(p, CPOM_SLOT_VERTEX, code, sizeof code), 0u);
    ASSERT_EQ(cpom_program_retain_stage_binary(p, CPOM_SLOT_FRAGMENT, code, 6), 0u);
    cpom_program_get_stage_binary(p, CPOM_SLOT_VERTEX, &data, &length);
    ASSERT_NE(data, nullptr);
    // The pointer has to differ: the program stores a copy, and the caller's buffer need not
    // outlive the call.
    EXPECT_NE(data, static_cast<const void *>(code));
    EXPECT_EQ(length, sizeof code);
    EXPECT_EQ(memcmp(data, code, sizeof code), 0);
    cpom_program_get_stage_binary(p, CPOM_SLOT_COMPUTE, &data, &length);
    EXPECT_EQ(data, nullptr);
    // 9 is no slot; the getter answers as it does for an empty one.
    cpom_program_get_stage_binary(p, 9, &data, &length);
    EXPECT_EQ(data, nullptr);

    cpom_program_free_stage_binaries(p);
    cpom_program_get_stage_binary(p, CPOM_SLOT_FRAGMENT, &data, &length);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    // Storing works again after the copies were freed, and this one is left for the destroy to
    // free.
    ASSERT_EQ(cpom_program_retain_stage_binary(p, CPOM_SLOT_GEOMETRY, code, 3), 0u);
    cpom_program_destroy(p); // the fixture sees the copy freed

    // A retain flag cleared after the link still frees what the link kept.
    cpom_program *q = cpom_program_create(ctx, &bc);
    ASSERT_NE(q, nullptr);
    q->retain = 1;
    ASSERT_EQ(cpom_program_retain_stage_binary(q, CPOM_SLOT_FRAGMENT, code, 4), 0u);
    q->retain = 0;
    cpom_program_destroy(q);
}

TEST_F(CpomObjectsTest, LinkedProgramHasARecordPerStage)
{
    cpom_linked_program *lp = cpom_linked_program_create(ctx, 0x22);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->ref.count.load(), 1u);
    EXPECT_EQ(lp->stage_mask, 0x22u);
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        // 0x22 has bits 1 and 5, the vertex and fragment slots. The other slots hold null, so code
        // that walks the stages has to check the mask or the pointer.
        if ((0x22u >> slot) & 1) {
            ASSERT_NE(lp->stages[slot], nullptr);
            EXPECT_EQ(lp->stages[slot]->slot, slot);
        } else {
            EXPECT_EQ(lp->stages[slot], nullptr);
        }
    }
    ASSERT_NE(lp->tables, nullptr);
    // Listed in the order of their kind numbers, from 1 for uniforms to 9 for varyings; the loop
    // below depends on this order.
    const uint32_t kinds[9] = {
        lp->tables->uniforms.kind,       lp->tables->images.kind,         lp->tables->samplers.kind,
        lp->tables->uniform_blocks.kind, lp->tables->storage_blocks.kind, lp->tables->atomic_counters.kind,
        lp->tables->inputs.kind,         lp->tables->outputs.kind,        lp->tables->varyings.kind};
    for (uint32_t k = 0; k < 9; k++)
        EXPECT_EQ(kinds[k], k + 1);
    EXPECT_EQ(lp->tables->stage_values[0], -1);
    EXPECT_EQ(lp->tables->stage_values[1], -1);
    EXPECT_EQ(lp->tables->owning, 1u);
    ASSERT_NE(lp->gpu_data, nullptr);
    EXPECT_EQ(cpom_linked_program_get_gpu_data(lp), &lp->gpu_data->output);

    // The stage records own their symbol arrays and those hold their remap
    // tables.
    cpom_remap_table *remap = cpom_remap_table_create(ctx, 4);
    ASSERT_NE(remap, nullptr);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(remap->entries[i], nullptr);
    // 3 by 2 gives the six cells checked below. Both arrays take a reference to the remap table,
    // so together with the creator's the count is 3.
    ASSERT_EQ(cpom_symbol_array_init(&lp->stages[1]->symbols[0], ctx, 3, 2, remap), 0u);
    ASSERT_EQ(cpom_symbol_array_init(&lp->stages[5]->symbols[1], ctx, 1, 1, remap), 0u);
    EXPECT_EQ(remap->ref.count.load(), 3u);
    cpom_remap_table_release(remap);
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(lp->stages[1]->symbols[0].cells[i], nullptr);

    cpom_linked_program_retain(lp);
    cpom_linked_program_release(lp);
    EXPECT_EQ(lp->ref.count.load(), 1u);
    cpom_linked_program_release(lp);
    cpom_linked_program_release(nullptr);
}

TEST_F(CpomObjectsTest, MarkingStageResources)
{
    cpom_linked_program *lp = cpom_linked_program_create(ctx, 63);
    ASSERT_NE(lp, nullptr);
    // Both records carry the bit 0x40, and the plain one must still give no buffer mark, so that
    // bit has no effect on the result.
    const cpom_stage_resource_record with_buffer{CPOM_STAGE_RESOURCE_BUFFER_BIT | 0x40}, plain{0x40};
    const cpom_stage_resource_record *const p_buffer = &with_buffer, *const p_plain = &plain, *const p_none = nullptr;
    lp->stages[CPOM_SLOT_COMPUTE]->resources.found = &p_buffer;
    lp->stages[CPOM_SLOT_VERTEX]->resources.found = &p_plain;
    // Here found is set but the record pointer it leads to is null: the first word is still marked
    // and the second stays 0.
    lp->stages[CPOM_SLOT_FRAGMENT]->resources.found = &p_none;
    lp->stages[CPOM_SLOT_GEOMETRY]->resources.found = &p_buffer; // not a marked stage
    cpom_linked_program_mark_stage_resources(lp);
    // The marked stages have bits of their own: the first word tells that found was set, the
    // second that the record has the buffer bit. Compute uses 4 and 8, vertex 2 in the first word,
    // and fragment 1 in both.
    const struct {
        uint32_t slot, first, second;
    } expect[] = {{CPOM_SLOT_COMPUTE, 4, 8},
                  {CPOM_SLOT_VERTEX, 2, 0},
                  {CPOM_SLOT_FRAGMENT, 1, 0},
                  {CPOM_SLOT_GEOMETRY, 0, 0},
                  {CPOM_SLOT_TESS_CONTROL, 0, 0}};
    for (const auto &e : expect) {
        EXPECT_EQ(lp->stages[e.slot]->resources.words[0], e.first) << e.slot;
        EXPECT_EQ(lp->stages[e.slot]->resources.words[1], e.second) << e.slot;
    }
    EXPECT_EQ(lp->stages[CPOM_SLOT_COMPUTE]->resources.resources, &p_buffer);
    EXPECT_EQ(lp->stages[CPOM_SLOT_GEOMETRY]->resources.resources, nullptr);

    // Marking again recomputes the words: the fragment stage gains its buffer mark, and compute,
    // now with nothing found, goes from 4 and 8 back to 0.
    lp->stages[CPOM_SLOT_FRAGMENT]->resources.found = &p_buffer;
    lp->stages[CPOM_SLOT_COMPUTE]->resources.found = nullptr;
    cpom_linked_program_mark_stage_resources(lp);
    EXPECT_EQ(lp->stages[CPOM_SLOT_FRAGMENT]->resources.words[1], 1u);
    EXPECT_EQ(lp->stages[CPOM_SLOT_COMPUTE]->resources.words[0], 0u);
    EXPECT_EQ(lp->stages[CPOM_SLOT_COMPUTE]->resources.words[1], 0u);
    cpom_linked_program_release(lp);
}

TEST_F(CpomObjectsTest, RemapTablesAndSymbolArrays)
{
    cpom_remap_table *empty = cpom_remap_table_create(ctx, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->entries, nullptr);
    EXPECT_EQ(empty->ref.count.load(), 1u);
    cpom_symbol_array a;
    // 0 times 4 cells needs no block; this is a success with null cells, and
    // cpom_symbol_array_term() accepts that.
    ASSERT_EQ(cpom_symbol_array_init(&a, ctx, 0, 4, nullptr), 0u);
    EXPECT_EQ(a.cells, nullptr);
    cpom_symbol_array_term(&a);
    cpom_remap_table_release(empty);
    // Counts whose pointers do not fit 64 bits.
    cpom_symbol_array big;
    // The product of the two counts just fits 64 bits, at 2^64 - 2^33 + 1, but at eight bytes per
    // pointer the size does not, so a check of the cell count alone would miss it.
    EXPECT_EQ(cpom_symbol_array_init(&big, ctx, 0xffffffffu, 0xffffffffu, nullptr), 2u);
}

TEST_F(CpomObjectsTest, ExecutableHoldsAStorageOncePerStage)
{
    cpom_program_executable *e = cpom_program_executable_create_with_gpu_data(ctx, &bc);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ctx, ctx);
    EXPECT_EQ(e->stage_list, 06u);
    ASSERT_NE(e->gpu_data, nullptr);
    EXPECT_EQ(e->gpu_data->backend, &bc);
    EXPECT_EQ(e->gpu_data->semaphore_ready, 1u);
    EXPECT_NE(gfx_linear_allocator_alloc_gpu(&e->gpu_data->allocator, 128, 16), nullptr);

    cpom_linked_program *lp = cpom_linked_program_create(ctx, 0x22);
    ASSERT_NE(lp, nullptr);
    cpom_uniform_storage *st = cpom_uniform_storage_create(ctx, lp);
    ASSERT_NE(st, nullptr);
    cpom_linked_program_release(lp);
    EXPECT_EQ(lp->ref.count.load(), 1u) << "the storage keeps it";

    cpom_program_executable_attach_storage(e, st);
    EXPECT_EQ(e->storages[CPOM_SLOT_VERTEX], st);
    EXPECT_EQ(e->storages[CPOM_SLOT_FRAGMENT], st);
    // The creator's reference plus one for each of slots 1 and 5. The release further down drops
    // only the creator's.
    EXPECT_EQ(st->ref.count.load(), 3u) << "one reference per stage";
    EXPECT_EQ(e->stage_mask, 0x22u);
    EXPECT_EQ(e->stage_list, 0651u);
    cpom_object_release(st);

    // Compute is slot 0, and attaching it adds to the stages already there: the mask 0x22 gains
    // bit 0 and the list reads 0, 1, 5, end.
    cpom_linked_program *compute = cpom_linked_program_create(ctx, 1);
    cpom_uniform_storage *cs = cpom_uniform_storage_create(ctx, compute);
    cpom_linked_program_release(compute);
    cpom_program_executable_attach_storage(e, cs);
    cpom_object_release(cs);
    EXPECT_EQ(e->stage_list, 06510u);

    cpom_program_executable_retain(e);
    cpom_program_executable_release(e);
    EXPECT_EQ(e->ref.count.load(), 1u);
    cpom_program_executable_release(e); // frees storages, programs, GPU data
}

// A record that GPU data refers to, and the owner whose mutex guards it.
struct Referenced {
    cpom_ref_header ref;
    // The destroy function is a lambda without captures, passed as a plain function pointer, so
    // the record itself carries what that function needs.
    pthread_mutex_t *mutex;
    int *destroyed;
};

TEST_F(CpomObjectsTest, GpuDataReleasesWhatItReferencesUnderTheOwnersMutex)
{
    static pthread_mutex_t owner = PTHREAD_MUTEX_INITIALIZER;
    int destroyed = 0;
    Referenced kept{{}, &owner, &destroyed}, last{{}, &owner, &destroyed};
    auto destroy = [](void *r) {
        auto *x = static_cast<Referenced *>(r);
        // trylock on a default mutex fails even for the thread that holds it, so a nonzero result
        // shows that the lock is held during the destroy.
        EXPECT_NE(pthread_mutex_trylock(x->mutex), 0) << "destroyed under the owner's mutex";
        (*x->destroyed)++;
    };
    cpom_ref_init(&kept.ref, destroy);
    // kept now has two references and last will have one, so dropping one of each destroys only
    // last.
    cpom_ref_retain(&kept.ref);
    cpom_ref_init(&last.ref, destroy);
    cpom_gpu_reference refs[2] = {{&owner, &kept}, {&owner, &last}};

    struct Freed {
        cpom_gpu_reference *array = nullptr;
        uint32_t count_then = 99;
        cpom_gpu_program_data *data = nullptr;
    } freed;
    cpom_gpu_program_data *data = cpom_gpu_program_data_create(ctx);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(cpom_gpu_program_data_bind(data, &bc), 0u);
    EXPECT_NE(gfx_linear_allocator_alloc_gpu(&data->allocator, 64, 64), nullptr);
    // The array lives on the test's stack, so the data must hand it back through the release
    // callback and not free it itself.
    data->objects = refs;
    data->object_count = 2;
    freed.data = data;
    data->release = {[](void *user, cpom_gpu_reference *array) {
                         auto *f = static_cast<Freed *>(user);
                         f->array = array;
                         // The data is still readable in the callback, and its count is already 0,
                         // so it no longer refers to the array it gives back.
                         f->count_then = f->data->object_count;
                     },
                     &freed};
    cpom_gpu_program_data_destroy(data);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(kept.ref.count.load(), 1u);
    EXPECT_EQ(freed.array, refs);
    EXPECT_EQ(freed.count_then, 0u);
    cpom_gpu_program_data_destroy(nullptr);
}

TEST_F(CpomObjectsTest, ExecutableWithoutGpuData)
{
    cpom_program_executable *e = cpom_program_executable_create(ctx);
    ASSERT_NE(e, nullptr);
    // This create function makes no GPU data, so users of an executable must expect null from both
    // the field and the getter.
    EXPECT_EQ(e->gpu_data, nullptr);
    EXPECT_EQ(cpom_program_get_gpu_state(e), nullptr);
    cpom_program_executable_release(e);
    cpom_program_executable_release(nullptr);
}

TEST_F(CpomObjectsTest, LoadingABinary)
{
    cpom_shader *s = Shader(CPOM_SHADER_FRAGMENT);
    ASSERT_NE(s, nullptr);
    // Leftovers of an earlier compile, set by hand; loading has to clear them even when there is
    // no binary.
    s->compile_status = 1;
    s->state.info_log = "stale";
    s->state.info_log_length = 6;
    cpom_shader_load_binary(s, nullptr, 0, 0);
    EXPECT_EQ(cpom_shader_get_compile_status(s), 0u);
    EXPECT_EQ(s->state.code.form, CPOM_FORM_NONE);
    EXPECT_EQ(s->state.code.gpu_stage, CPOM_GPU_STAGE_NONE);
    const char *log;
    uint64_t log_length;
    cpom_shader_get_info_log(s, &log, &log_length);
    EXPECT_EQ(log, nullptr);
    EXPECT_EQ(log_length, 0u);

    // A binary the caller keeps.
    static const uint8_t kept[16] = {1, 2, 3};
    cpom_shader_load_binary(s, kept, sizeof kept, 0);
    EXPECT_EQ(cpom_shader_get_compile_status(s), 1u);
    EXPECT_EQ(s->state.code.form, CPOM_FORM_BINARY);
    EXPECT_EQ(s->state.code.gpu_stage, CPOM_GPU_STAGE_FRAGMENT);
    // With 0 as the last argument the caller's bytes are used in place and not recorded as owned,
    // so they must stay valid; here they are static.
    EXPECT_EQ(s->state.code.data, kept);
    EXPECT_EQ(s->state.code.length, 16u);
    EXPECT_EQ(s->state.owned_binary, nullptr);

    // A binary handed over is freed at the next reset, as a compile starts
    // with one.
    void *owned = cmem_heap_alloc(&cpomp_state(ctx)->host_heap, 64);
    ASSERT_NE(owned, nullptr);
    // Counted after the allocation, so the figure includes the block that is about to be handed
    // over.
    uint64_t with_copy = HostBlocks();
    cpom_shader_load_binary(s, owned, 64, 1);
    EXPECT_EQ(s->state.owned_binary, owned);
    // Taking over the block neither copies nor frees it; the reset below is what lowers the count
    // by one.
    EXPECT_EQ(HostBlocks(), with_copy);
    cpom_shader_reset_and_set_binary(s, nullptr, 0, 0);
    EXPECT_EQ(HostBlocks(), with_copy - 1);
    EXPECT_EQ(s->state.owned_binary, nullptr);
    EXPECT_EQ(s->state.code.form, CPOM_FORM_NONE);

    // And at destruction.
    owned = cmem_heap_alloc(&cpomp_state(ctx)->host_heap, 32);
    // From here the shader owns the block, so its release has to free it and the test must not.
    cpom_shader_load_binary(s, owned, 32, 1);
    cpom_shader_release(s);
}

} // namespace
