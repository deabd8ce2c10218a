#ifndef TEST_CPOM_LINK_BUILDER_H
#define TEST_CPOM_LINK_BUILDER_H

// Stage binaries for linker tests: type and symbol records are put
// together in memory, written with the VBS2 writer and read back, so that
// the linker sees exactly what a parsed binary gives it. A fixture runs
// gathering (both passes) and merging as a link does.

#include <gtest/gtest.h>
#include <string.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "programs/link/vexa_cpom_link.h"
#include "programs/link/vexa_cpom_log.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"
#include "tests/programs/cpom_fixture.h"
#include "tests/programs/cpom_stage_builder.h"

namespace linktest {

// The stages of one program, turned into parsed binaries.
class Program {
  public:
    explicit Program(Records &r) : r_(r) {}

    // Writes and reads back the stage of `slot`.
    void Add(uint32_t slot, const Stage &stage, uint32_t lang = 2)
    {
        std::vector<uint8_t> bytes = StageWriter(r_).Write(slot, stage, lang);
        ASSERT_FALSE(bytes.empty());
        streams_.emplace_back(new vbs2test::TestStream);
        images_.push_back(bytes);
        cmpbe_chunk_VBS2 *read = nullptr;
        ASSERT_EQ(vbs2test::read_binary(*streams_.back(), images_.back(), &read), 0u);
        roots_[slot] = read;
        lang_ = lang;
    }

    const cmpbe_chunk_VBS2 *Root(uint32_t slot) const { return roots_[slot]; }
    uint8_t Mask() const
    {
        uint8_t mask = 0;
        for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++)
            mask = static_cast<uint8_t>(mask | (roots_[slot] != nullptr ? 1u << slot : 0u));
        return mask;
    }

    void Fill(cpom_link_input *input) const
    {
        input->language = lang_;
        for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
            const cmpbe_chunk_VBS2 *root = roots_[slot];
            if (root == nullptr)
                continue;
            input->stage_mask |= static_cast<uint8_t>(1u << slot);
            input->root.vehw = root->vehw;
            input->root.ccom = root->ccom != nullptr ? root->ccom : input->root.ccom;
            input->root.cver = root->cver != nullptr ? root->cver : input->root.cver;
            input->root.ctsc = root->ctsc != nullptr ? root->ctsc : input->root.ctsc;
            input->root.ctse = root->ctse != nullptr ? root->ctse : input->root.ctse;
            input->root.cgeo = root->cgeo != nullptr ? root->cgeo : input->root.cgeo;
            input->root.cfra = root->cfra != nullptr ? root->cfra : input->root.cfra;
        }
    }

  private:
    Records &r_;
    std::deque<std::unique_ptr<vbs2test::TestStream>> streams_;
    std::deque<std::vector<uint8_t>> images_;
    const cmpbe_chunk_VBS2 *roots_[CPOM_SLOT_COUNT] = {};
    uint32_t lang_ = 0;
};

} // namespace linktest

// Gathers and merges a program as the link driver does, and releases the
// arena and the scratch pool afterwards.
class LinkTest : public CpomTest {
  protected:
    void SetUp() override
    {
        CpomTest::SetUp();
        cpom_log_init(&log, ctx);
    }

    void TearDown() override
    {
        if (ctx != nullptr) {
            cpom_log_clear(&log);
            cmem_heap_free(input.arena_block);
            cmem_chunk_pool_reset(&cpomp_state(ctx)->host_chunks);
        }
        CpomTest::TearDown();
    }

    // Both gathering passes -> the status of the first that fails.
    uint32_t Gather(const linktest::Program &program)
    {
        program.Fill(&input);
        cpom_link_arena_init(&arena);
        uint32_t status = cpom_link_gather_symbols(ctx, &arena, &input, nullptr);
        if (status == 0)
            status = cpom_link_arena_allocate(ctx, &arena, &input);
        if (status == 0)
            status = cpom_link_gather_symbols(ctx, &arena, &input, nullptr);
        return status;
    }

    // Gathering, then every kind over the whole program and each stage pair.
    uint32_t Link(const linktest::Program &program)
    {
        uint32_t status = Gather(program);
        static const uint32_t kinds[] = {CPOM_MERGE_DEFAULT_UNIFORMS, CPOM_MERGE_UNIFORM_BLOCKS,
                                         CPOM_MERGE_ATOMIC_COUNTERS,  CPOM_MERGE_IMAGES,
                                         CPOM_MERGE_SAMPLERS,         CPOM_MERGE_STORAGE_BLOCKS,
                                         CPOM_MERGE_PROGRAM_INPUTS,   CPOM_MERGE_PROGRAM_OUTPUTS};
        for (uint32_t kind : kinds)
            if (status == 0)
                status = cpom_link_merge_kind(ctx, &input, kind, input.stage_mask);
        for (uint8_t pair : Pairs())
            if (status == 0)
                status = cpom_link_merge_kind(ctx, &input, CPOM_MERGE_STAGE_PAIR, pair);
        return status;
    }

    // The masks of consecutive stage pairs, lowest first.
    std::vector<uint8_t> Pairs() const
    {
        std::vector<uint8_t> pairs;
        uint8_t rest = input.stage_mask;
        while ((rest & (rest - 1)) != 0) {
            uint8_t lower = static_cast<uint8_t>(rest & -rest);
            rest = static_cast<uint8_t>(rest & ~lower);
            pairs.push_back(static_cast<uint8_t>(lower | (rest & -rest)));
        }
        return pairs;
    }

    // Starts over with an empty input and log.
    void Reset()
    {
        cmem_heap_free(input.arena_block);
        input = {};
        cpom_log_clear(&log);
    }

    std::string LogText() const { return cpom_log_text(&log); }

    const cpom_symbol_list &StageList(uint32_t slot, uint32_t list) const { return input.stage_lists[slot][list]; }
    const cpom_symbol_list &ProgramList(uint32_t list) const { return input.program_lists[list]; }

    std::vector<std::string> Names(const cpom_symbol_list &list) const
    {
        std::vector<std::string> names;
        for (uint64_t i = 0; i < list.fill; i++)
            names.push_back(list.entries[i].symbol->name != nullptr ? list.entries[i].symbol->name : "");
        return names;
    }

    const cpom_symbol *Find(const cpom_symbol_list &list, const char *name) const
    {
        for (uint64_t i = 0; i < list.fill; i++)
            if (strcmp(list.entries[i].symbol->name, name) == 0)
                return list.entries[i].symbol;
        return nullptr;
    }

    linktest::Records r;
    cpom_link_input input{};
    cpom_link_arena arena{};
    cpom_log log{};
};

// Links a program as far as its location entries, into a linked program.
class LinkedProgramTest : public LinkTest {
  protected:
    void TearDown() override
    {
        cpom_linked_program_release(linked);
        LinkTest::TearDown();
    }

    // Links as far as location assignment.
    uint32_t Locate(const linktest::Program &program)
    {
        uint32_t status = Link(program);
        if (status != 0)
            return status;
        cpom_linked_program_release(linked);
        linked = cpom_linked_program_create(ctx, input.stage_mask);
        if (linked == nullptr)
            return 2;
        status = cpom_link_build_location_tables(ctx, &input, &linked->locations);
        if (status == 0)
            status = cpom_link_copy_resource_lists(ctx, &linked->resources, &input);
        if (status == 0)
            status = cpom_link_build_stage_entries(ctx, &input, &linked->locations);
        if (status == 0)
            status = cpom_link_assign_locations(ctx, &linked->locations, &linked->resources, input.stage_mask, &log);
        return status;
    }

    // The location entries of a resource, by kind of table.
    std::vector<int32_t> Locations(uint32_t list, uint32_t which, const char *name) const
    {
        const cpom_resource_list &l = linked->resources.lists[list];
        for (uint32_t i = 0; i < l.count; i++) {
            const cpom_symbol *s = l.symbols[i];
            if (strcmp(s->name, name) != 0)
                continue;
            std::vector<int32_t> out;
            for (uint32_t k = 0; s->table_index >= 0 && k < s->location_count; k++)
                out.push_back(linked->locations.entries[which][s->table_index + k].location);
            return out;
        }
        return {};
    }

    cpom_linked_program *linked = nullptr;
};

#endif
