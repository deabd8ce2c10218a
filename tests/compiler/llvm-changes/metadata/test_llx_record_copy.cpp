/*
 * Checks that copyFrom makes deep copies of function, module and symbol records. The top-level
 * records are locals, while their nested parts come from a pool called From and must turn up again
 * in a second pool, To. expectMoved tells a real copy from a shared pointer by looking the address
 * up in the destination's chunks. Two further tests measure how much pool room names and blobs
 * take, and have the counting heap refuse memory halfway through a copy.
 */
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/llvm-changes/llx_counting_heap.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

using namespace vexa;

namespace {

// A pool over the counting heap, destroyed with the fixture.
struct TestPool {
    // The pool is set up with this allocator's address, and a refused request is noted here in
    // out_of_memory, which the last test reads.
    cmpbep_allocator Allocator;
    cmpbep_pool Pool;
    explicit TestPool(uint64_t ChunkSize = 0)
    {
        cmpbep_allocator_init(&Allocator, LlxCountingHeap::alloc, LlxCountingHeap::release);
        cmpbep_pool_init(&Pool, ChunkSize, &Allocator);
    }
    // Gives the chunks back, so pointers from make and name are valid only as long as their
    // TestPool.
    ~TestPool() { cmpbep_pool_destroy(&Pool); }
    // Room for Count objects in a row, without running constructors. The tests fill in a few
    // fields and expect the rest to read as zero or null, so they rely on the pool handing out
    // zeroed memory.
    template <typename T> T *make(uint32_t Count = 1)
    {
        return static_cast<T *>(cmpbep_pool_alloc(&Pool, sizeof(T) * Count));
    }
    cmpbe_chunk_STRI name(const char *Text)
    {
        cmpbe_chunk_STRI S;
        S.size = static_cast<uint32_t>(strlen(Text));
        // Asks for one byte more than the text but copies only the text: "lhs" has size 3 and
        // takes 4 bytes.
        S.data = static_cast<uint8_t *>(cmpbep_pool_alloc(&Pool, S.size + 1));
        memcpy(S.data, Text, S.size);
        return S;
    }
    // Whether P lies in one of the pool's chunks.
    bool holds(const void *P) const
    {
        // Walks all chunks, since a copy may be spread over several. The range is half open: the
        // address just past the capacity no longer belongs to the chunk.
        for (const cmpbep_pool_chunk *C = Pool.head; C; C = C->next)
            if (P >= C->data && P < C->data + C->capacity)
                return true;
        return false;
    }
    // Looks at the head chunk alone, and gives 0 while the pool has none. The difference of two
    // readings is therefore the room taken only if the allocations between them stay in that
    // chunk.
    uint64_t used() const { return Pool.head ? Pool.head->used : 0; }
};

std::string text(const cmpbe_chunk_STRI &S)
{
    // Goes by the size, as the bytes need not end in a zero.
    return std::string(reinterpret_cast<const char *>(S.data), S.size);
}

// Owned memory of the copy: anew, in the destination pool.
template <typename T> void expectMoved(const TestPool &To, const T *Copy, const T *Source)
{
    // Ends only this helper on failure. The calling test records the failure and goes on.
    ASSERT_NE(Copy, nullptr);
    EXPECT_NE(static_cast<const void *>(Copy), static_cast<const void *>(Source));
    EXPECT_TRUE(To.holds(Copy));
}

TEST(LlxRecordCopy, AFunctionRecordIsCopiedWholeIntoTheGivenArena)
{
    LlxCountingHeap::reset();
    TestPool From, To;
    // The braces zero the whole record, so each part not set below counts as absent and must be
    // absent in the copy.
    VexaFunctionMetadata Src{};
    Src.rt_num = 4;
    Src.aux_idx = 9;
    Src.variants_done = 0x1001;
    Src.nof_rloc = 2;
    Src.rloc = From.make<cmpbe_chunk_RLOC>(2);
    // Fills the last of the two elements, so a copy that ignores nof_rloc and takes just the first
    // would be caught. The other arrays here do the same.
    Src.rloc[1].reg_offset = 17;
    Src.nof_epta = 1;
    Src.epta = From.make<cmpbe_chunk_EPTA>();
    Src.epta->sym_lhs_name = From.name("lhs");
    Src.epta->sym_rhs_offset = 44;
    Src.data_section_offset = 0x40;
    Src.fsha.nof_reg = 32;
    Src.fsha.flags = 0x3;
    Src.entrypoint_name = From.make<cmpbe_chunk_STRI>();
    *Src.entrypoint_name = From.name("entry");
    Src.dbug = From.make<cmpbe_chunk_DBUG>();
    Src.dbug->size = 6;
    Src.dbug->data = From.make<uint8_t>(6);
    memcpy(Src.dbug->data, "\x01\x02\x03\x04\x05\x06", 6);
    Src.grel = From.make<cmpbe_chunk_GREL>();
    Src.grel->nof_global_relo = 1;
    Src.grel->relo = From.make<cmpbe_chunk_RELO>();
    Src.grel->relo->offset = 0x1234;
    // Unlike dbug, objc is part of the record itself, so only its data has to move to the new
    // pool.
    Src.objc.size = 4;
    Src.objc.data = From.make<uint8_t>(4);
    memcpy(Src.objc.data, "obj!", 4);
    Src.fnmd = From.make<cmpbe_chunk_FNMD>();
    Src.fnmd->nof_tvar = 3;
    Src.fnmd->tvar = From.make<cmpbe_chunk_FSHA_variant>(3);
    Src.fnmd->tvar[2] = 0x21;
    Src.fnmd->late_codegen = From.name("resume_here");
    Src.fnmd->nof_rt = 2;
    Src.fnmd->ret_labels = From.make<cmpbe_chunk_STRI>(2);
    Src.fnmd->ret_labels[1] = From.name("ret1");

    VexaFunctionMetadata Dst{};
    ASSERT_TRUE(copyFrom(Dst, Src, &To.Pool));

    EXPECT_EQ(Dst.rt_num, 4u);
    EXPECT_EQ(Dst.aux_idx, 9u);
    EXPECT_EQ(Dst.variants_done, 0x1001u);
    EXPECT_EQ(Dst.data_section_offset, 0x40u);
    EXPECT_EQ(Dst.fsha.nof_reg, 32u);
    EXPECT_EQ(Dst.fsha.flags, 0x3u);
    ASSERT_EQ(Dst.nof_rloc, 2u);
    expectMoved(To, Dst.rloc, Src.rloc);
    EXPECT_EQ(Dst.rloc[1].reg_offset, 17);
    expectMoved(To, Dst.epta, Src.epta);
    EXPECT_EQ(text(Dst.epta->sym_lhs_name), "lhs");
    // The name's size and pointer lie inside the epta element. Copying that element alone would
    // pass the text check while still pointing into the source pool.
    expectMoved(To, Dst.epta->sym_lhs_name.data, Src.epta->sym_lhs_name.data);
    EXPECT_EQ(Dst.epta->sym_rhs_offset, 44u);
    // The parts the text form leaves out are copied too.
    expectMoved(To, Dst.dbug, Src.dbug);
    expectMoved(To, Dst.dbug->data, Src.dbug->data);
    EXPECT_EQ(memcmp(Dst.dbug->data, "\x01\x02\x03\x04\x05\x06", 6), 0);
    expectMoved(To, Dst.objc.data, Src.objc.data);
    EXPECT_EQ(Dst.objc.size, 4u);
    EXPECT_EQ(memcmp(Dst.objc.data, "obj!", 4), 0);
    // A 5-byte name gets 8 bytes, zeros after it.
    expectMoved(To, Dst.entrypoint_name, Src.entrypoint_name);
    expectMoved(To, Dst.entrypoint_name->data, Src.entrypoint_name->data);
    EXPECT_EQ(text(*Dst.entrypoint_name), "entry");
    // Five characters get eight bytes, so the bytes at 5, 6 and 7 are the padding.
    EXPECT_EQ(memcmp(Dst.entrypoint_name->data + 5, "\0\0\0", 3), 0);
    expectMoved(To, Dst.grel, Src.grel);
    expectMoved(To, Dst.grel->relo, Src.grel->relo);
    EXPECT_EQ(Dst.grel->relo->offset, 0x1234u);
    expectMoved(To, Dst.fnmd, Src.fnmd);
    expectMoved(To, Dst.fnmd->tvar, Src.fnmd->tvar);
    EXPECT_EQ(Dst.fnmd->tvar[2], 0x21u);
    EXPECT_EQ(text(Dst.fnmd->late_codegen), "resume_here");
    expectMoved(To, Dst.fnmd->ret_labels, Src.fnmd->ret_labels);
    EXPECT_EQ(text(Dst.fnmd->ret_labels[1]), "ret1");
    // A name never set stays unset, an absent sub-record absent.
    EXPECT_EQ(Dst.fnmd->pilot_name.data, nullptr);
    EXPECT_EQ(Dst.bfre, nullptr);
    EXPECT_EQ(Dst.vlkn, nullptr);
    // The counter-check: holds must be able to say no, or the checks made with expectMoved would
    // prove nothing.
    EXPECT_EQ(To.holds(Src.dbug), false);
}

TEST(LlxRecordCopy, NamesGetRoomPastTheNextMultipleOfFourAndBlobsTheirLength)
{
    // Room of a name of each length; the pool then rounds to 8.
    const struct {
        uint32_t Length;
        uint64_t Room;
    } Names[] = {{0, 4}, {1, 4}, {3, 4}, {4, 8}, {5, 8}, {7, 8}, {8, 12}, {11, 12}, {12, 16}};
    for (const auto &N : Names) {
        SCOPED_TRACE(N.Length);
        TestPool From, To;
        // The source's bytes behind the text are not zero: the copy's are.
        uint8_t *Bytes = From.make<uint8_t>(32);
        // Were bytes beyond Length copied along, an x would show up where a zero is expected.
        memset(Bytes, 'x', 32);
        VexaSymbol Src{};
        Src.name.size = N.Length;
        Src.name.data = Bytes;
        VexaSymbol Dst{};
        uint64_t Before = To.used();
        ASSERT_TRUE(copyFrom(Dst, Src, &To.Pool));
        // Rounds up to a multiple of 8: a room of 12 becomes (12 + 7) / 8 * 8 = 16, and a room of
        // 4 becomes 8.
        EXPECT_EQ(To.used() - Before, (N.Room + 7) / 8 * 8);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(Dst.name.data), N.Length), std::string(N.Length, 'x'));
        for (uint64_t I = N.Length; I < N.Room; I++)
            EXPECT_EQ(Dst.name.data[I], 0) << I;
    }
    const uint32_t Blobs[] = {1, 6, 8, 9, 16};
    for (uint32_t Size : Blobs) {
        SCOPED_TRACE(Size);
        TestPool From, To;
        VexaFunctionMetadata Src{};
        Src.objc.size = Size;
        Src.objc.data = From.make<uint8_t>(Size);
        VexaFunctionMetadata Dst{};
        uint64_t Before = To.used();
        ASSERT_TRUE(copyFrom(Dst, Src, &To.Pool));
        // Blobs get no byte for a terminator. A blob of 8 bytes takes 8, where a name of 8
        // characters has a room of 12 and so takes 16.
        EXPECT_EQ(To.used() - Before, (Size + 7) / 8 * 8);
    }
}

TEST(LlxRecordCopy, ModuleAndSymbolRecordsAreCopiedThroughEveryLevel)
{
    TestPool From, To;
    VexaModuleMetadata Src{};
    Src.version = 35;
    Src.vehw.core = 14;
    Src.ccom = From.make<cmpbe_chunk_CCOM>();
    Src.ccom->kern.name = From.name("kernel_main");
    Src.ccom->kern.nof_kpar = 2;
    Src.ccom->kern.kpar = From.make<cmpbe_chunk_KPAR>(2);
    Src.ccom->kern.kpar[1].declared_name = From.name("arg1");
    Src.ccom->kern.workgroup_size = From.make<cmpbe_chunk_KWGS>();
    Src.ccom->kern.workgroup_size->y = 8;
    Src.variants = From.make<cmpbe_chunk_STRI>();
    *Src.variants = From.name("v");
    Src.momd = From.make<cmpbe_chunk_MOMD>();
    // One count covers two parallel arrays, sym_rt and syms, so both are made with two elements.
    Src.momd->nof_syms = 2;
    Src.momd->sym_rt = From.make<uint32_t>(2);
    Src.momd->sym_rt[1] = 77;
    Src.momd->syms = From.make<cmpbe_chunk_STRI>(2);
    // The second name stays unset, so the copy also has to get past a null name within an array.
    Src.momd->syms[0] = From.name("s0");
    Src.momd->nof_ploc = 1;
    Src.momd->ploc = From.make<cmpbe_chunk_PLOC>();
    Src.momd->ploc->orig_offset = 5;

    VexaModuleMetadata Dst{};
    ASSERT_TRUE(copyFrom(Dst, Src, &To.Pool));
    EXPECT_EQ(Dst.version, 35u);
    EXPECT_EQ(Dst.vehw.core, 14u);
    expectMoved(To, Dst.ccom, Src.ccom);
    EXPECT_EQ(text(Dst.ccom->kern.name), "kernel_main");
    expectMoved(To, Dst.ccom->kern.kpar, Src.ccom->kern.kpar);
    EXPECT_EQ(text(Dst.ccom->kern.kpar[1].declared_name), "arg1");
    expectMoved(To, Dst.ccom->kern.workgroup_size, Src.ccom->kern.workgroup_size);
    EXPECT_EQ(Dst.ccom->kern.workgroup_size->y, 8u);
    EXPECT_EQ(Dst.cfra, nullptr);
    expectMoved(To, Dst.variants, Src.variants);
    expectMoved(To, Dst.momd, Src.momd);
    expectMoved(To, Dst.momd->sym_rt, Src.momd->sym_rt);
    EXPECT_EQ(Dst.momd->sym_rt[1], 77u);
    EXPECT_EQ(text(Dst.momd->syms[0]), "s0");
    expectMoved(To, Dst.momd->ploc, Src.momd->ploc);
    EXPECT_EQ(Dst.momd->ploc->orig_offset, 5);
    EXPECT_EQ(Dst.momd->rloc, nullptr);

    // A symbol of an array of structures, with its details and values.
    VexaSymbol Sym{};
    Sym.name = From.name("light");
    Sym.binding = 65535;
    // The symbol's name "colour" lies behind three pointers, from tpar to tpst to tpse, and each
    // of them has to be replaced in the copy.
    Sym.type.tpar = From.make<cmpbe_chunk_TPAR>();
    Sym.type.tpar->array_size = 4;
    Sym.type.tpar->element_type.tpst = From.make<cmpbe_chunk_TPST>();
    Sym.type.tpar->element_type.tpst->nof_members = 1;
    Sym.type.tpar->element_type.tpst->tpse = From.make<cmpbe_chunk_TPSE>();
    Sym.type.tpar->element_type.tpst->tpse->name = From.name("colour");
    Sym.sini = From.make<cmpbe_chunk_SINI>();
    Sym.sini->count = 2;
    Sym.sini->values = From.make<uint32_t>(2);
    Sym.sini->values[1] = 0xABCD;
    Sym.symd = From.make<cmpbe_chunk_SYMD>();
    Sym.symd->srt_index = 0xFFFFFFFFu;
    // A pointer to a name, so the copy needs two allocations: one for the size and pointer,
    // another for the characters.
    Sym.symd->named_name = From.make<cmpbe_chunk_STRI>();
    *Sym.symd->named_name = From.name("Light");
    VexaSymbol Copy{};
    // Goes into the same pool as the module copy above, so a pool already in use is covered too.
    ASSERT_TRUE(copyFrom(Copy, Sym, &To.Pool));
    // The largest 16-bit value has to stay positive. Held as a signed 16-bit number it would read
    // as -1.
    EXPECT_EQ(Copy.binding, 65535);
    expectMoved(To, Copy.type.tpar, Sym.type.tpar);
    expectMoved(To, Copy.type.tpar->element_type.tpst, Sym.type.tpar->element_type.tpst);
    expectMoved(To, Copy.type.tpar->element_type.tpst->tpse, Sym.type.tpar->element_type.tpst->tpse);
    EXPECT_EQ(text(Copy.type.tpar->element_type.tpst->tpse->name), "colour");
    expectMoved(To, Copy.sini->values, Sym.sini->values);
    EXPECT_EQ(Copy.sini->values[1], 0xABCDu);
    expectMoved(To, Copy.symd->named_name, Sym.symd->named_name);
    EXPECT_EQ(text(*Copy.symd->named_name), "Light");
    EXPECT_EQ(Copy.symd->srt_index, 0xFFFFFFFFu);
}

TEST(LlxRecordCopy, AFailedAllocationEndsTheCopyWithFalse)
{
    // Clears the counters and an earlier limit, so that From can get its memory.
    LlxCountingHeap::reset();
    TestPool From;
    VexaSymbol Src{};
    // Must be allocated before the limit is set. Its 25 characters need a room of 28 bytes, which
    // the pool rounds to 32, more than the 16 that Tight is given.
    Src.name = From.name("a_rather_long_symbol_name");
    Src.symd = From.make<cmpbe_chunk_SYMD>();
    // Every chunk after the first is refused; the first is too small for
    // the copy.
    LlxCountingHeap::FailAfter = LlxCountingHeap::Allocs + 1;
    TestPool Tight(16);
    VexaSymbol Dst{};
    EXPECT_FALSE(copyFrom(Dst, Src, &Tight.Pool));
    // The failure has to be visible in the allocator too, not just in the result of copyFrom.
    EXPECT_EQ(Tight.Allocator.out_of_memory, 1);
    // Without a pool there is nowhere to copy to, and that must be reported the same way, as
    // false.
    EXPECT_FALSE(copyFrom(Dst, Src, nullptr));
}

} // namespace
