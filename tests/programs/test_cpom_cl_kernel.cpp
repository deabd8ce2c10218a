// CPOM's OpenCL kernel record, built from kernels written with the VBS2
// writer on an OpenCL device context over the kgate stand-in: symbol
// lists, slots, uniform elements, arguments, register preloads, code upload
// and relocation, fix-ups, failures, and hostile binaries.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "compiler/clcc/vexa_clcc.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "memory/vexa_cmem_gpu.h"
#include "memory/vexa_cmem_heap_engine.h"
#include "programs/cl/vexa_cpom_cl.h"
#include "programs/cl/vexa_cpom_cl_build.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// A kernel as the compiler would hand it over, kept alive by the builder.
class KernelBuilder {
  public:
    struct Member {
        std::string name;
        uint32_t offset;
        cmpbe_chunk_TYPE type;
    };
    struct Symbol {
        std::string name;
        uint32_t address = 0xFFFFFFFFu;
        cmpbe_chunk_TYPE type = {};
        uint32_t flags = 0;
        std::vector<cmpbe_chunk_RLOC> ranges;
        std::vector<cmpbe_chunk_FIXP> fixups;
        std::vector<cmpbe_chunk_RELO> relocations;
        std::vector<uint32_t> initialiser;
        bool has_initialiser = false;
    };

    cmpbe_chunk_TYPE Basic(uint32_t scalar_type, uint8_t vector_size, uint32_t scalar_size = 2, uint32_t stride = 0)
    {
        // The type keeps a pointer into the deque. Adding further records at the end does not move
        // this one, so a type stays usable for as long as the builder lives.
        cmpbe_chunk_TPGE &g = zeroed(tpge_);
        g.scalar_type = scalar_type;
        g.vector_size = vector_size;
        g.scalar_size = scalar_size;
        // A stride of zero asks for the packed size: four 32-bit scalars give 4 << 2 = 16. Passing
        // one makes a padded type, such as a float3 of 12 bytes with a stride of 16.
        g.stride = stride != 0 ? stride : uint32_t(vector_size) << scalar_size;
        cmpbe_chunk_TYPE t = {};
        t.tpge = &g;
        return t;
    }
    cmpbe_chunk_TYPE Opaque(uint32_t code)
    {
        cmpbe_chunk_TPSA &s = zeroed(tpsa_);
        s.kind = code;
        cmpbe_chunk_TYPE t = {};
        t.tpsa = &s;
        return t;
    }
    // The pointer's size is given as a logarithm, so the default of 3 means 8 bytes.
    cmpbe_chunk_TYPE Pointer(const cmpbe_chunk_TYPE &pointee, uint32_t log2_size = 3)
    {
        cmpbe_chunk_TPPO &p = zeroed(tppo_);
        p.scalar_size = log2_size;
        p.address_space = 1;
        p.pointed_type = pointee;
        cmpbe_chunk_TYPE t = {};
        t.tppo = &p;
        return t;
    }
    cmpbe_chunk_TYPE Array(const cmpbe_chunk_TYPE &element, uint32_t n)
    {
        cmpbe_chunk_TPAR &a = zeroed(tpar_);
        a.array_size = n;
        a.element_type = element;
        cmpbe_chunk_TYPE t = {};
        t.tpar = &a;
        return t;
    }
    cmpbe_chunk_TYPE Struct(uint32_t stride, const std::vector<Member> &members)
    {
        // The vector is filled completely before its data pointer is taken below, because
        // push_back may move the elements. Later structures add vectors of their own to the deque
        // and leave this one where it is.
        std::vector<cmpbe_chunk_TPSE> &m = tpse_.emplace_back();
        for (const Member &in : members) {
            cmpbe_chunk_TPSE e;
            memset(&e, 0, sizeof e);
            e.name = Str(in.name);
            e.offset = in.offset;
            e.type = in.type;
            m.push_back(e);
        }
        cmpbe_chunk_TPST &s = zeroed(tpst_);
        // The stride comes from the caller and is not checked against the members, so it can
        // include padding at the end.
        s.stride = stride;
        s.nof_members = uint32_t(m.size());
        s.tpse = m.data();
        s.type_name = Str("S");
        cmpbe_chunk_TYPE t = {};
        t.tpst = &s;
        return t;
    }
    cmpbe_chunk_TYPE Matrix()
    {
        cmpbe_chunk_TPMA &m = zeroed(tpma_);
        m.nof_columns = 2;
        // The column type is copied by value out of the record that Basic() made, so the matrix
        // does not depend on that record afterwards.
        m.column_type = *Basic(1, 2).tpge;
        cmpbe_chunk_TYPE t = {};
        t.tpma = &m;
        return t;
    }

    // The returned reference stays valid while more symbols are added, because the symbols live in
    // a deque. Tests use this to keep a symbol, change its ranges, fix-ups or relocations, and
    // write the kernel again.
    Symbol &Uniform(const std::string &name, uint32_t address, const cmpbe_chunk_TYPE &type)
    {
        return add(uniforms_, name, address, type);
    }
    Symbol &Sampler(const std::string &name, uint32_t address, uint32_t code)
    {
        return add(samplers_, name, address, Opaque(code));
    }
    Symbol &Image(const std::string &name, uint32_t address, uint32_t code)
    {
        return add(images_, name, address, Opaque(code));
    }
    // The two names differ in purpose: the declared name is the one the argument reports, while
    // the uniform name is looked up among the kernel's symbols. That symbol may be a uniform, an
    // image or a sampler.
    void Arg(const std::string &declared, const std::string &uniform, uint32_t flags = 0)
    {
        cmpbe_chunk_KPAR p;
        memset(&p, 0, sizeof p);
        p.declared_name = Str(declared);
        p.uniform_name = Str(uniform);
        p.flags = flags;
        args_.push_back(p);
    }

    std::vector<uint8_t> code = std::vector<uint8_t>(64, 0);
    std::vector<cmpbe_chunk_RELO> global_relocations;
    std::vector<cmpbe_chunk_RLOC> preloads;
    std::vector<uint32_t> buffer_sizes;
    bool required_size = false;
    uint32_t size_xyz[3] = {0, 0, 0};
    uint16_t thread_limit_hint = 0;
    uint32_t local_size = 0;
    uint32_t header_offset = 0, tls_size = 0, nof_reg = 0, nof_rmu = 0, preload_compute = 0;

    // Can be called again after the builder has changed, since each call translates the symbols
    // afresh. The chunks below are locals joined by pointers, so the tree is valid only inside
    // this call and is turned into bytes before it returns.
    std::vector<uint8_t> Write()
    {
        cmpbe_chunk_VBS2 root;
        memset(&root, 0, sizeof root);
        root.version = VBS2_FORMAT_VERSION;
        root.vehw.core = 3;
        cmpbe_chunk_CCOM compute;
        memset(&compute, 0, sizeof compute);
        cmpbe_chunk_CMMN &c = compute.cmmn;
        c.vela.lang = 1;
        set(c.suni, uniforms_, suni_);
        set(c.ssmp, samplers_, ssmp_);
        set(c.simg, images_, simg_);
        c.ubuf.count = uint32_t(buffer_sizes.size());
        c.ubuf.sizes = buffer_sizes.empty() ? nullptr : buffer_sizes.data();
        cmpbe_chunk_EBIN bin;
        memset(&bin, 0, sizeof bin);
        bin.fsha.offset = header_offset;
        bin.fsha.tls_size = tls_size;
        bin.fsha.nof_reg = nof_reg;
        bin.fsha.nof_rmu = nof_rmu;
        bin.objc = {uint32_t(code.size()), code.data()};
        bin.nof_rloc = uint32_t(preloads.size());
        bin.rloc = preloads.empty() ? nullptr : preloads.data();
        // The record is filled in any case but linked only when there are relocations, so a kernel
        // without them has a null pointer and not an empty list.
        cmpbe_chunk_GREL grel = {uint32_t(global_relocations.size()), global_relocations.data()};
        if (!global_relocations.empty())
            bin.grel = &grel;
        cmpbe_chunk_SPDc spdc = {uint16_t(preload_compute)};
        cmpbe_chunk_BFRE bfre;
        memset(&bfre, 0, sizeof bfre);
        bfre.spdc = &spdc;
        // A compute preload of zero leaves the whole chain of records out of the binary, so a
        // written zero cannot be tested through this builder.
        if (preload_compute != 0)
            bin.bfre = &bfre;
        c.nof_ebin = 1;
        c.ebin = &bin;
        compute.kern.name = Str("k");
        compute.kern.nof_kpar = uint32_t(args_.size());
        compute.kern.kpar = args_.empty() ? nullptr : args_.data();
        compute.kern.workgroup_local_size = local_size;
        compute.kern.thread_limit_hint = thread_limit_hint;
        // The sizes are a member because the kernel record points at them. They are linked only
        // when required_size is set, so setting size_xyz alone changes nothing in the binary.
        wgs_ = {size_xyz[0], size_xyz[1], size_xyz[2]};
        if (required_size)
            compute.kern.workgroup_size = &wgs_;
        root.ccom = &compute;
        return WriteRoot(&root);
    }

    // Static and free of builder state, so that a test can also write a root that is no kernel.
    static std::vector<uint8_t> WriteRoot(const cmpbe_chunk_VBS2 *root)
    {
        vbs2_stream w;
        memset(&w, 0, sizeof w);
        EXPECT_EQ(vbs2_stream_init_writer(&w, Alloc, Free, nullptr), 0u);
        EXPECT_EQ(vbs2_write_binary(&w, root), 0u);
        // The bytes are copied out first, because ending the stream gives up the buffer they are
        // in.
        std::vector<uint8_t> bytes(w.buffer, w.buffer + w.size);
        vbs2_stream_term(&w);
        return bytes;
    }

  private:
    // Clears a record after placing it, so fields that a builder does not set are zero counts and
    // null pointers. The reference stays valid as the deque grows.
    template <typename T> static T &zeroed(std::deque<T> &d)
    {
        T &t = d.emplace_back();
        memset(&t, 0, sizeof t);
        return t;
    }
    static void *Alloc(void *, size_t size) { return malloc(size); }
    static void Free(void *, void *p) { free(p); }
    cmpbe_chunk_STRI Str(const std::string &s)
    {
        // The text is copied into the builder, so a record never points at a caller's temporary
        // string. The size leaves out the terminator.
        const std::string &kept = strings_.emplace_back(s);
        return {uint32_t(kept.size()), reinterpret_cast<u8 *>(const_cast<char *>(kept.c_str()))};
    }
    Symbol &add(std::deque<Symbol> &set, const std::string &name, uint32_t address, const cmpbe_chunk_TYPE &type)
    {
        Symbol &s = set.emplace_back();
        s.name = name;
        s.address = address;
        s.type = type;
        return s;
    }
    void set(cmpbe_chunk_SSYM &out, std::deque<Symbol> &in, std::vector<cmpbe_chunk_SYMB> &records)
    {
        // Without this a second Write would append the symbols to those of the first and list each
        // of them twice.
        records.clear();
        for (Symbol &s : in) {
            cmpbe_chunk_SYMB r;
            memset(&r, 0, sizeof r);
            r.name = Str(s.name);
            r.address = s.address;
            r.flags = s.flags;
            r.type = s.type;
            r.nof_rloc = uint32_t(s.ranges.size());
            // This list, the fix-ups and the relocations are not copied: the record points
            // straight into the symbol's vectors. They must not change between this call and the
            // writing of the root.
            r.rloc = s.ranges.empty() ? nullptr : s.ranges.data();
            r.nof_fixp = uint32_t(s.fixups.size());
            r.fixp = s.fixups.empty() ? nullptr : s.fixups.data();
            r.nof_relo = uint32_t(s.relocations.size());
            r.relo = s.relocations.empty() ? nullptr : s.relocations.data();
            // The separate flag keeps an initialiser with no words apart from no initialiser at
            // all.
            if (s.has_initialiser) {
                cmpbe_chunk_SINI &i = zeroed(sini_);
                i.count = uint32_t(s.initialiser.size());
                i.values = s.initialiser.empty() ? nullptr : s.initialiser.data();
                r.sini = &i;
            }
            records.push_back(r);
        }
        out.count = uint32_t(records.size());
        // The pointer is taken only after the loop, since push_back may have moved the records
        // while the list grew.
        out.symb = records.empty() ? nullptr : records.data();
    }

    std::deque<cmpbe_chunk_TPGE> tpge_;
    std::deque<cmpbe_chunk_TPSA> tpsa_;
    std::deque<cmpbe_chunk_TPPO> tppo_;
    std::deque<cmpbe_chunk_TPAR> tpar_;
    std::deque<cmpbe_chunk_TPST> tpst_;
    std::deque<cmpbe_chunk_TPMA> tpma_;
    std::deque<cmpbe_chunk_SINI> sini_;
    std::deque<std::vector<cmpbe_chunk_TPSE>> tpse_;
    std::deque<std::string> strings_;
    std::deque<Symbol> uniforms_, samplers_, images_;
    std::vector<cmpbe_chunk_SYMB> suni_, ssmp_, simg_;
    std::vector<cmpbe_chunk_KPAR> args_;
    cmpbe_chunk_KWGS wgs_ = {};
};

// Packs a uniform's place into one word, with the buffer index in the upper half and the byte
// offset in the lower: Address(1, 16) is 0x10010. The offset has to stay below 65536, or it would
// run into the index.
uint32_t Address(uint32_t buffer, uint32_t offset)
{
    return buffer << 16 | offset;
}

class CpomClKernelTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        ctx = cctx_device_context_create(CCTX_API_OPENCL);
        ASSERT_NE(ctx, nullptr);
        memory = cpom_cl_memory_of(ctx);
        const uint64_t flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_GPU_PROGRAM) | CMEM_FLAG_CPU_READ | CMEM_FLAG_CPU_WRITE |
                               CMEM_FLAG_GPU_READ | CMEM_FLAG_GPU_EXECUTE;
        ASSERT_EQ(cmem_gpu_heap_init(&code_heap, ctx, 12, flags), 0u);
        // Kernel creation takes its code memory from this pointer. The fixture owns the heap, and
        // one test sets the pointer to null to make the upload fail.
        memory->code_heap = &code_heap;
        // Taken after the context and the code heap exist, so their own blocks are part of the
        // baseline and a difference at the end comes from the test.
        baseline = HostBlocks();
    }

    void TearDown() override
    {
        // The order matters. The record goes first, because its blocks would otherwise be counted
        // as left behind and its code lies in the heap ended below. The heap is detached from the
        // context's memory before it ends, and the context goes last.
        Release();
        if (ctx != nullptr) {
            EXPECT_EQ(HostBlocks(), baseline) << "OpenCL host memory left behind";
            memory->code_heap = nullptr;
            cmem_gpu_heap_term(&code_heap);
            cctx_release(ctx);
        }
        KgateTest::TearDown();
    }

    uint64_t HostBlocks() const
    {
        uint64_t sum = 0;
        // The cast treats a list node as the start of its chunk, which holds only while the node
        // is the chunk's first member.
        for (cutils_list_node *n = memory->heap.engine.chunks.head; n != nullptr; n = n->next)
            sum += reinterpret_cast<cmemp_heap_chunk *>(n)->in_use;
        return sum;
    }

    // Creates the kernel, expecting `status`; the record is kept in k.
    uint32_t Create(const std::vector<uint8_t> &bytes, const cutils_strdict *fixups = nullptr)
    {
        // Drops the record of the previous call, so a test can create several kernels in a row. It
        // also leaves k null, and a test can therefore tell a failure that hands back a record
        // from one that does not.
        Release();
        return cpom_cl_kernel_create(ctx, &k, bytes.data(), fixups, uint32_t(bytes.size()));
    }

    void Release()
    {
        cpom_object_release(k);
        // Clearing the pointer keeps the next Create or TearDown from releasing the same record
        // twice.
        k = nullptr;
    }

    // The first `size` bytes of the uploaded code.
    std::vector<uint8_t> Code(size_t size = 64) const
    {
        // A kernel that has no GPU block gives an empty vector, and no mapping is tried. Callers
        // that index into the result rely on a successful creation.
        std::vector<uint8_t> out(k->code.memory.block != nullptr ? size : 0);
        if (out.empty())
            return out;
        cmem_mapping m;
        EXPECT_EQ(cmem_gpu_mem_map(&k->code.memory, &m), 0u);
        memcpy(out.data(), m.cpu, out.size());
        cmem_mapping_release(&m);
        return out;
    }

    cctx_device_context *ctx = nullptr;
    cpom_cl_memory *memory = nullptr;
    cmem_gpu_heap code_heap;
    cpom_cl_kernel *k = nullptr;
    uint64_t baseline = 0;
};

TEST_F(CpomClKernelTest, KernelWithoutSymbolsHasEmptyListsAndItsLaunchValues)
{
    KernelBuilder b;
    for (uint32_t i = 0; i < 64; i++)
        b.code[i] = uint8_t(i * 3);
    b.buffer_sizes = {4, 16, 17};
    b.local_size = 96;
    b.header_offset = 33;
    b.tls_size = 100;
    b.nof_reg = 32;
    b.nof_rmu = 5;
    b.preload_compute = 0x1234;
    // Each entry is symbol index, register offset, uniform offset and size. The third one names an
    // ordinary symbol index and has to be left out of the register preloads.
    b.preloads = {{0xFFFF, 7, 12, 8}, {0xFFFE, 9, 20, 4}, {3, 1, 2, 4}};
    ASSERT_EQ(Create(b.Write()), 0u);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->uniforms.count + k->samplers.count + k->sampled_images.count + k->storage_images.count, 0u);
    EXPECT_EQ(k->arg_count, 0u);
    EXPECT_STREQ(k->name, "k");
    EXPECT_EQ(k->has_required_size, 0u);
    EXPECT_EQ(k->has_thread_limit_hint, 0u);
    EXPECT_EQ(k->workgroup_local_size, 96u);
    ASSERT_EQ(k->constant_buffer_count, 3u);
    // Buffer sizes are rounded up to multiples of 16: 4 becomes 16, 16 stays and 17 becomes 32.
    EXPECT_EQ(k->constant_buffer_sizes[0], 16u);
    EXPECT_EQ(k->constant_buffer_sizes[1], 16u);
    EXPECT_EQ(k->constant_buffer_sizes[2], 32u);
    ASSERT_EQ(k->register_preload_count, 2u) << "only the two internal indices preload";
    // For index 0xFFFF the value has the size in its upper half and the uniform offset in the
    // lower, here 0x8000C. The entry with index 0xFFFE yields its offset, 20, alone.
    EXPECT_EQ(k->register_preloads[0].value, (8u << 16) | 12u);
    EXPECT_EQ(k->register_preloads[0].byte_size, 4u);
    EXPECT_EQ(k->register_preloads[0].register_offset, 7u);
    EXPECT_EQ(k->register_preloads[1].value, 20u);
    EXPECT_EQ(k->register_preloads[1].byte_size, 2u);
    EXPECT_EQ(k->register_preload_units, 5u);

    EXPECT_NE(k->code.address, 0u);
    EXPECT_EQ(k->code.address % 128, 0u);
    EXPECT_EQ(Code(), b.code);
    // Both results are in units of 16 bytes, rounded up: an offset of 33 needs 3 units, and the
    // 100 bytes of local storage below need 7.
    EXPECT_EQ(k->code.entry_units, 3u);
    EXPECT_EQ(k->code.local_storage_units, 7u);
    EXPECT_EQ(k->code.register_count, 32u);
    EXPECT_EQ(k->code.compute_preload, 0x1234u);
    EXPECT_EQ(k->code.workgroup_local_size, 96u);

    // The same builder is changed and written again, so the second kernel differs from the first
    // only in its size and its thread limit.
    b.required_size = true;
    b.size_xyz[0] = 8;
    b.size_xyz[1] = 4;
    b.size_xyz[2] = 2;
    b.thread_limit_hint = 64;
    ASSERT_EQ(Create(b.Write()), 0u);
    EXPECT_EQ(k->has_required_size, 1u);
    EXPECT_EQ(k->required_size[1], 4u);
    EXPECT_EQ(k->has_thread_limit_hint, 1u);
    EXPECT_EQ(k->thread_limit_hint, 64u);
    Release();
}

TEST_F(CpomClKernelTest, SymbolsAreTypedNumberedAndFoundByName)
{
    KernelBuilder b;
    // An address of all ones means that the symbol has no storage. It is still listed and found by
    // name but takes no slot.
    b.Uniform("unallocated", 0xFFFFFFFFu, b.Basic(1, 1));
    b.Uniform("a", Address(0, 0), b.Basic(3, 4));
    b.Uniform("s", Address(0, 16),
              b.Struct(24, {{"x", 0, b.Basic(1, 2)}, {"p", 8, b.Pointer(b.Basic(2, 1))}, {"b", 16, b.Basic(4, 1)}}));
    b.Uniform("arr", Address(2, 0), b.Array(b.Basic(2, 1), 3)).flags = 0x10;
    b.Sampler("smp", 0, 71);
    b.Image("tex", 1, 16);
    b.Image("img", 2, 22);
    b.Image("neither", 3, 75);
    ASSERT_EQ(Create(b.Write()), 0u);

    ASSERT_EQ(k->uniforms.count, 4u);
    // Starts at a value that no lookup here returns, so the -1 below has to have been written by
    // the call.
    int32_t slot = 99;
    const cpom_cl_type *u = cpom_cl_find_symbol(&k->uniforms, "unallocated", &slot);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(slot, -1) << "found, but has no storage";
    EXPECT_EQ(u->allocated, 0u);
    u = cpom_cl_find_symbol(&k->uniforms, "a", &slot);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(u->kind, CPOM_CL_UINT);
    EXPECT_EQ(u->basic.is_integer, 1u);
    EXPECT_EQ(u->byte_size, 16u);
    const cpom_cl_type *s = cpom_cl_find_symbol(&k->uniforms, "s", &slot);
    EXPECT_EQ(slot, 1);
    ASSERT_EQ(s->kind, CPOM_CL_STRUCT);
    // A structure takes one slot for each of its three members and not one for the whole.
    EXPECT_EQ(s->slot_count, 3u);
    EXPECT_EQ(s->byte_size, 24u);
    ASSERT_EQ(s->structure.member_count, 3u);
    EXPECT_STREQ(s->structure.members[1]->name, "p");
    EXPECT_EQ(s->structure.members[1]->kind, CPOM_CL_POINTER);
    EXPECT_EQ(s->structure.members[1]->byte_size, 8u);
    EXPECT_EQ(s->structure.members[1]->pointer.pointee->kind, CPOM_CL_INT);
    EXPECT_EQ(s->structure.members[2]->kind, CPOM_CL_BOOL) << "scalar type 4 is boolean";
    EXPECT_EQ(s->structure.members[2]->address, 16);
    const cpom_cl_type *arr = cpom_cl_find_symbol(&k->uniforms, "arr", &slot);
    EXPECT_EQ(slot, 4);
    EXPECT_EQ(arr->slot_count, 3u);
    EXPECT_EQ(arr->byte_size, 12u);
    EXPECT_EQ(arr->upload, 0u) << "flag bit 4 keeps it from being uploaded";
    EXPECT_EQ(cpom_cl_find_symbol(&k->uniforms, "missing", &slot), nullptr);
    EXPECT_EQ(slot, -1);
    // Slot 0 belongs to a, slots 1 to 3 to the members of s and slots 4 to 6 to the elements of
    // arr. The unallocated symbol adds none.
    EXPECT_EQ(k->slots.uniforms.count, 7u);

    // Images are split by opaque code; code 75 belongs to neither list.
    ASSERT_EQ(k->sampled_images.count, 1u);
    ASSERT_EQ(k->storage_images.count, 1u);
    EXPECT_STREQ(k->storage_images.nodes[0]->name, "img");
    // A two-slot sampler has its record in its first slot only.
    ASSERT_EQ(k->samplers.count, 1u);
    EXPECT_EQ(k->samplers.nodes[0]->slot_count, 2u);
    ASSERT_EQ(k->slots.samplers.count, 2u);
    EXPECT_NE(k->slots.samplers.slots[0].pointer, nullptr);
    EXPECT_EQ(k->slots.samplers.slots[1].pointer, nullptr);
    EXPECT_EQ(k->slots.samplers.slots[1].kind, CPOM_CL_SLOT_SAMPLER);
    EXPECT_EQ(k->slots.storage_images.slots[0].kind, CPOM_CL_SLOT_STORAGE_IMAGE);
    // These values are one past the highest address in use and not numbers of symbols: smp at 0
    // gives 1, tex at 1 gives 2 and img at 2 gives 3. The image at address 3 is in neither list
    // and raises neither value.
    EXPECT_EQ(k->sampler_slot_count, 1u);
    EXPECT_EQ(k->texture_slot_count, 2u);
    EXPECT_EQ(k->storage_image_slot_end, 3u);
    Release();
}

TEST_F(CpomClKernelTest, ArgumentsTakeTheKindOfTheListThatHoldsThem)
{
    KernelBuilder b;
    b.Uniform("u", Address(0, 0), b.Basic(1, 4));
    b.Image("tex", 4, 15);
    b.Image("cube_storage", 6, 66);
    b.Image("buffer_image", 7, 70);
    b.Sampler("smp", 2, 1);
    // The declared name differs from the symbol's name here, so the checks below show which of the
    // two ends up in which field.
    b.Arg("value", "u", 1);
    b.Arg("t", "tex");
    b.Arg("c", "cube_storage");
    b.Arg("bi", "buffer_image");
    b.Arg("s", "smp");
    ASSERT_EQ(Create(b.Write()), 0u);
    ASSERT_EQ(k->arg_count, 5u);
    EXPECT_EQ(k->args[0].kind, CPOM_CL_ARG_UNIFORM);
    EXPECT_STREQ(k->args[0].declared_name, "value");
    EXPECT_EQ(k->args[0].flag, 1u);
    EXPECT_STREQ(k->args[0].uniform->name, "u");
    // The kind of an image argument depends on its opaque code as well as on its list. Code 15
    // gives 1, while 66 and 70 give 9 and 20.
    EXPECT_EQ(k->args[1].kind, 1u);
    EXPECT_EQ(k->args[1].first_slot_value, 4) << "the image's address";
    EXPECT_EQ(k->args[2].kind, 9u) << "code 66 among the storage images";
    EXPECT_EQ(k->args[2].first_slot_value, 6);
    EXPECT_EQ(k->args[3].kind, 20u);
    EXPECT_EQ(k->args[4].kind, CPOM_CL_ARG_SAMPLER);
    EXPECT_EQ(k->args[4].first_slot_value, 2);

    // A name in no list fails the creation; the record comes back to be
    // released.
    b.Arg("lost", "nowhere");
    // The same status comes with a null k when the binary itself is refused. Here the record
    // already exists, and the caller has to release it.
    EXPECT_EQ(Create(b.Write()), 3u);
    EXPECT_NE(k, nullptr);
    Release();
}

TEST_F(CpomClKernelTest, UniformElementsClipTheirRegisterRanges)
{
    KernelBuilder b;
    // A structure at byte 16 of buffer 1 whose float4 member lands at byte
    // 32; its one range starts at byte 24 and is 24 bytes long.
    KernelBuilder::Symbol &s =
        b.Uniform("s", Address(1, 16), b.Struct(32, {{"i", 0, b.Basic(2, 1)}, {"v", 16, b.Basic(1, 4)}}));
    // The fields are symbol index, register offset, offset within the symbol and size, so this
    // range covers bytes 8 to 32 of s. Member v covers bytes 16 to 32, which cuts 8 bytes off the
    // front: the register offset goes from 40 to 48 and the size from 24 to 16.
    s.ranges = {{0, 40, 8, 24}};
    // Three ints with one range over all of them.
    KernelBuilder::Symbol &a = b.Uniform("a", Address(0, 64), b.Array(b.Basic(2, 1), 3));
    a.ranges = {{0, 100, 0, 12}};
    // Two ranges out of order over one float2.
    KernelBuilder::Symbol &f = b.Uniform("f", Address(0, 0), b.Basic(1, 2));
    f.ranges = {{0, 7, 4, 4}, {0, 3, 0, 4}};
    // A float3 with a 16-byte stride: one range over all 16 bytes and one
    // over its padding alone. Its value is 12 bytes, and so is its range.
    KernelBuilder::Symbol &p = b.Uniform("p", Address(0, 128), b.Basic(1, 3, 2, 16));
    p.ranges = {{0, 60, 0, 16}, {0, 80, 12, 4}};
    ASSERT_EQ(Create(b.Write()), 0u);
    // Two members of s, three elements of a, and one element each for f and p.
    ASSERT_EQ(k->slots.element_count, 7u);

    const cpom_cl_uniform_element *v = static_cast<const cpom_cl_uniform_element *>(k->slots.uniforms.slots[1].pointer);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->remaining, 0);
    EXPECT_EQ(v->byte_size, 16u);
    EXPECT_EQ(v->buffer_index, 1u);
    // The symbol starts at byte 16 of its buffer and the member at byte 16 of the symbol.
    EXPECT_EQ(v->byte_offset, 32u);
    EXPECT_STREQ(v->node->name, "v");
    ASSERT_EQ(v->range_count, 1u);
    EXPECT_EQ(v->ranges[0].uniform_offset, 32u) << "advanced by 8";
    EXPECT_EQ(v->ranges[0].symbol_offset, 16u);
    EXPECT_EQ(v->ranges[0].register_offset, 48u);
    EXPECT_EQ(v->ranges[0].size, 16u);
    EXPECT_EQ(cpom_cl_slot_buffer_index(k, 1), 1u);
    EXPECT_EQ(cpom_cl_slot_byte_offset(k, 1), 32u);
    EXPECT_EQ(cpom_cl_slot_range_count(k, 1), 1u);
    EXPECT_EQ(cpom_cl_slot_ranges(k, 1), v->ranges);
    const cpom_cl_uniform_element *i = static_cast<const cpom_cl_uniform_element *>(k->slots.uniforms.slots[0].pointer);
    // The first member ends at byte 4 of the symbol and the range begins at byte 8, so nothing of
    // it is left after clipping. An element without ranges has a null pointer.
    EXPECT_EQ(i->range_count, 0u) << "the range starts after the first member";
    EXPECT_EQ(i->ranges, nullptr);

    for (int n = 0; n < 3; n++) {
        const cpom_cl_uniform_element *e =
            static_cast<const cpom_cl_uniform_element *>(k->slots.uniforms.slots[2 + n].pointer);
        ASSERT_NE(e, nullptr);
        // Counts the array elements from this one to the end, so it runs 3, 2, 1. An element
        // outside an array, such as v above, has 0.
        EXPECT_EQ(e->remaining, 3 - n);
        EXPECT_EQ(e->byte_offset, 64u + 4 * n);
        // The one 12-byte range of the symbol is divided among the elements, so that each has a
        // range of its own.
        EXPECT_EQ(e->range_count, 1u);
    }
    const cpom_cl_uniform_element *two =
        static_cast<const cpom_cl_uniform_element *>(k->slots.uniforms.slots[5].pointer);
    ASSERT_EQ(two->range_count, 2u);
    EXPECT_LT(two->ranges[0].uniform_offset, two->ranges[1].uniform_offset) << "sorted by uniform offset";
    const cpom_cl_uniform_element *padded =
        static_cast<const cpom_cl_uniform_element *>(k->slots.uniforms.slots[6].pointer);
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(padded->byte_size, 12u);
    ASSERT_EQ(padded->range_count, 1u) << "a range over the padding holds none of the value";
    EXPECT_EQ(padded->ranges[0].uniform_offset, 128u);
    EXPECT_EQ(padded->ranges[0].size, 12u);
    // Out of range or not a uniform slot: nothing.
    EXPECT_EQ(cpom_cl_slot_ranges(k, 7), nullptr);
    // The seven slots are numbered 0 to 6, so 7 is the first index past the end and 99 is far
    // beyond it. The answers are null and zero.
    EXPECT_EQ(cpom_cl_slot_buffer_index(k, 99), 0u);
    Release();
}

TEST_F(CpomClKernelTest, ConstantSamplersAndInitialisersAreCopied)
{
    KernelBuilder b;
    KernelBuilder::Symbol &sm = b.Sampler("constant_sampler", 3, 1);
    sm.has_initialiser = true;
    sm.initialiser = {0x1234, 5};
    b.Sampler("plain", 4, 1);
    b.Sampler("texture_sampler", 5, 14);
    KernelBuilder::Symbol &psv =
        b.Uniform("__bifl_psv_const_init", Address(3, 0), b.Struct(8, {{"x", 0, b.Basic(2, 2)}}));
    psv.has_initialiser = true;
    psv.initialiser = {1, 2, 3};
    // The fields are offset, kind and section. The three words hold 12 bytes and the relocated
    // value takes 8, so offset 4 is the last that fits: it ends at exactly 12. Offset 8, used
    // further down, would end at 16.
    psv.relocations = {{4, 3, 2}};
    ASSERT_EQ(Create(b.Write()), 0u);
    // Three samplers are declared, but only the one with an initialiser counts as constant. Its
    // value is the first of the initialiser's words.
    ASSERT_EQ(k->constant_sampler_count, 1u);
    EXPECT_EQ(k->constant_samplers[0].address, 3);
    EXPECT_EQ(k->constant_samplers[0].value, 0x1234u);
    // With no sampled images, a code-14 sampler makes the texture slots the
    // sampler slots.
    EXPECT_EQ(k->sampler_slot_count, 6u);
    EXPECT_EQ(k->texture_slot_count, 6u);
    int32_t slot;
    const cpom_cl_type *u = cpom_cl_find_symbol(&k->uniforms, "__bifl_psv_const_init", &slot);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->initialiser, nullptr);
    EXPECT_EQ(u->initialiser->word_count, 3u);
    EXPECT_EQ(u->initialiser->words[1], 2u);
    ASSERT_EQ(u->initialiser->relocation_count, 1u);
    EXPECT_EQ(u->initialiser->relocations[0].offset, 4u);

    // A relocation whose 64-bit value would end past the words is refused.
    psv.relocations = {{8, 3, 2}};
    EXPECT_EQ(Create(b.Write()), 3u);
    EXPECT_EQ(k, nullptr);
    Release();
}

// The code's own address patched into its bits; each case on fresh code.
TEST_F(CpomClKernelTest, RelocationsPatchTheCodeAddress)
{
    struct Case {
        const char *what;
        uint32_t kind, offset, section;
        // The size decides several cases. A 32-bit word at byte 8 ends at 12, yet code of 12 bytes
        // is refused, because the whole aligned word around the field has to lie inside the code.
        uint32_t code_size;
        uint32_t status;
    };
    const Case cases[] = {
        {"32-bit word at byte 8", 3, 8, 0, 64, 0},
        {"other section ignored", 3, 8, 1, 64, 0},
        {"kinds 9 and 10 passed over", 9, 0, 0, 64, 0},
        {"unknown kind", 13, 0, 0, 64, 3},
        {"aligned word past the end", 3, 8, 0, 12, 3},
        {"128-bit field past the end", 6, 0, 0, 8, 3},
        {"64-bit field across the aligned word", 4, 4, 0, 8, 3},
        {"64-bit field inside", 4, 8, 0, 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KernelBuilder b;
        b.code.assign(c.code_size, 0);
        // Puts a 5 into the word to be patched, so the test sees whether the address is added to
        // what is there or replaces it. Code of 8 bytes has no such byte and is left at zero.
        if (c.code_size >= 12)
            b.code[8] = 5;
        b.global_relocations = {{c.offset, c.kind, uint8_t(c.section)}};
        EXPECT_EQ(Create(b.Write()), c.status);
        if (c.status == 0 && c.kind == 3 && c.section == 0) {
            std::vector<uint8_t> code = Code(c.code_size);
            uint32_t word;
            memcpy(&word, &code[8], 4);
            EXPECT_EQ(word, uint32_t(k->code.address) + 5);
            // The byte right after the patched word has to stay as it was.
            EXPECT_EQ(code[12], 0u);
        } else if (c.status == 0 && c.kind != 4) {
            EXPECT_EQ(Code(c.code_size)[8], 5u) << "untouched";
        }
        Release();
    }
}

// Bit fields of a byte vector, little-endian.
uint64_t Bits(const std::vector<uint8_t> &v, uint32_t bit, uint32_t width)
{
    // Bit n is bit n % 8 of byte n / 8, counted from the lowest, so bit 41 is bit 1 of byte 5. A
    // field may start and end in the middle of a byte.
    uint64_t out = 0;
    for (uint32_t i = 0; i < width; i++)
        out |= uint64_t((v[(bit + i) / 8] >> ((bit + i) % 8)) & 1) << i;
    return out;
}

void SetBits(std::vector<uint8_t> &v, uint32_t bit, uint32_t width, uint64_t value)
{
    // Sets and clears bits as the value asks and keeps the others in each byte, so the filler
    // around a field survives.
    for (uint32_t i = 0; i < width; i++) {
        uint8_t mask = uint8_t(1u << ((bit + i) % 8));
        v[(bit + i) / 8] =
            ((value >> i) & 1) != 0 ? uint8_t(v[(bit + i) / 8] | mask) : uint8_t(v[(bit + i) / 8] & ~mask);
    }
}

TEST_F(CpomClKernelTest, SixteenBitRelocationCarriesIntoItsHighField)
{
    // Kind 7 at byte 1: 16 bits from bit 60 and 8 bits from bit 41 of the
    // code. The low field starts at 0xFFFF so that any address with a
    // non-zero low half carries; the bits around the fields stay.
    KernelBuilder b;
    // The filler mixes ones and zeros, so a write that strays outside the two fields shows up in
    // the comparisons at the end.
    b.code.assign(64, 0xA5);
    SetBits(b.code, 60, 16, 0xFFFF);
    SetBits(b.code, 41, 8, 0x10);
    b.global_relocations = {{1, 7, 0}};
    ASSERT_EQ(Create(b.Write()), 0u);
    const uint64_t address = k->code.address;
    const std::vector<uint8_t> code = Code();
    // If the low half of the address were 0x0080, the sum would be 0x1007F: the low field would
    // become 0x007F and a carry of 1 would go into the high field. That field has 8 bits, so its
    // own overflow is dropped.
    const uint64_t sum = 0xFFFFu + (address & 0xFFFFu);
    EXPECT_EQ(Bits(code, 60, 16), sum & 0xFFFFu);
    EXPECT_EQ(Bits(code, 41, 8), (0x10 + (address >> 16) + (sum >> 16)) & 0xFFu) << "with the carry";
    // Bits 49 to 59 lie between the two fields. The next two checks cover the four bits above the
    // upper field and the eight below the lower one.
    EXPECT_EQ(Bits(code, 49, 11), Bits(b.code, 49, 11));
    EXPECT_EQ(Bits(code, 76, 4), Bits(b.code, 76, 4));
    EXPECT_EQ(Bits(code, 33, 8), Bits(b.code, 33, 8));
}

// The uniform's value goes into its fix-ups through the compiler's
// relocation (64-bit code of the default GPU, a Drovane one): kind 1 is a
// one-byte data field, kind 4 an eight-byte one.
TEST_F(CpomClKernelTest, FixupsPatchTheCodeBeforeItIsUploaded)
{
    KernelBuilder b;
    KernelBuilder::Symbol &patched = b.Uniform("patched", Address(0, 0), b.Basic(2, 1));
    // The fields are kind, byte offset, addend and a selector for the upper half of the value. The
    // four entries show that one uniform can be patched into several places, each in its own form.
    patched.fixups = {{1, 3, 0, 0}, {1, 9, 0, 0}, {4, 16, 0x10, 0}, {4, 24, 0, 1}};
    b.Uniform("left", Address(0, 4), b.Basic(2, 1)).fixups = {{1, 5, 0, 0}};
    cutils_strdict dict;
    cutils_strdict_init(
        &dict, nullptr, [](void *, size_t n) { return malloc(n); }, [](void *p) { free(p); });
    // The dictionary stores pointers, and the number itself is carried in one; nothing is ever
    // read through it. The value needs more than 32 bits, so that its two halves can be told
    // apart.
    ASSERT_EQ(cutils_strdict_insert(&dict, "patched", reinterpret_cast<void *>(uintptr_t(0x300000042)), true), 0u);
    ASSERT_EQ(Create(b.Write(), &dict), 0u);
    std::vector<uint8_t> code = Code();
    // A one-byte field takes the lowest byte of the value.
    EXPECT_EQ(code[3], 0x42u);
    EXPECT_EQ(code[9], 0x42u);
    // The uniform named left has a fix-up at byte 5 but no entry in the dictionary, so its byte
    // stays zero.
    EXPECT_EQ(code[5], 0u) << "only the named uniform";
    uint64_t word = 0;
    memcpy(&word, &code[16], 8);
    EXPECT_EQ(word, 0x300000052ull) << "value plus addend";
    memcpy(&word, &code[24], 8);
    EXPECT_EQ(word, 3u) << "the upper half";
    Release();
    // A fix-up the target cannot encode fails the creation before the
    // record exists.
    patched.fixups = {{1, 3, 0, 0}, {0x7FFF, 9, 0, 0}};
    // The first fix-up alone would succeed. One that cannot be applied is enough to fail the whole
    // creation, and no record is handed back.
    EXPECT_EQ(Create(b.Write(), &dict), 2u);
    EXPECT_EQ(k, nullptr);
    // So does one past the code's end.
    patched.fixups = {{4, 60, 0, 0}};
    // An eight-byte field at byte 60 would end at 68, and the code has 64 bytes.
    EXPECT_EQ(Create(b.Write(), &dict), 2u);
    EXPECT_EQ(k, nullptr);
    // Without a dictionary nothing is patched.
    patched.fixups = {{1, 3, 0, 0}};
    ASSERT_EQ(Create(b.Write(), nullptr), 0u);
    EXPECT_EQ(Code()[3], 0u);
    Release();
    cutils_strdict_term(&dict);
}

TEST_F(CpomClKernelTest, BrokenBinariesAndMissingMemoryFail)
{
    const std::vector<uint8_t> garbage(40, 0xAB);
    EXPECT_EQ(Create(garbage), 3u);
    EXPECT_EQ(k, nullptr);

    // A binary of another stage has no compute chunk.
    cmpbe_chunk_VBS2 root;
    memset(&root, 0, sizeof root);
    root.version = VBS2_FORMAT_VERSION;
    cmpbe_chunk_CVER vertex;
    memset(&vertex, 0, sizeof vertex);
    root.cver = &vertex;
    // This root is written without error and has the right version, so the refusal comes from the
    // absent compute chunk and not from damaged bytes.
    EXPECT_EQ(Create(KernelBuilder::WriteRoot(&root)), 3u);
    EXPECT_EQ(k, nullptr);

    KernelBuilder matrix;
    matrix.Uniform("m", 0, matrix.Matrix());
    EXPECT_EQ(Create(matrix.Write()), 3u) << "no OpenCL type is a matrix";
    EXPECT_EQ(k, nullptr);

    KernelBuilder huge;
    // The element count is 65536 times 65536, which is 2 to the power of 32 and wraps to zero in
    // 32 bits.
    huge.Uniform("a", 0, huge.Array(huge.Array(huge.Basic(1, 1), 65536), 65536));
    EXPECT_EQ(Create(huge.Write()), 3u) << "counts that cannot be real are refused";

    // No GPU code heap: out of GPU memory, with the record to release.
    KernelBuilder plain;
    // Only the context's pointer is cleared. The heap itself stays alive, and the pointer is put
    // back at the end of the test.
    memory->code_heap = nullptr;
    EXPECT_EQ(Create(plain.Write()), 1u);
    EXPECT_NE(k, nullptr);
    Release();
    memory->code_heap = &code_heap;
}

// Hostile binaries: mutations of a rich kernel must fail cleanly or build
// a record, never touch memory they do not own (asan).
TEST_F(CpomClKernelTest, MutatedBinariesNeverCrash)
{
    KernelBuilder b;
    KernelBuilder::Symbol &s =
        b.Uniform("s", Address(1, 16), b.Struct(32, {{"i", 0, b.Basic(2, 1)}, {"v", 16, b.Array(b.Basic(1, 4), 2)}}));
    s.ranges = {{0, 0, 0, 24}, {8, 16, 16, 8}};
    b.Uniform("p", Address(0, 0), b.Pointer(b.Basic(1, 1)));
    b.Sampler("smp", 0, 71);
    b.Image("tex", 1, 15);
    b.Image("img", 2, 66);
    b.Arg("a", "s");
    b.Arg("t", "tex");
    b.Arg("i", "img");
    b.global_relocations = {{8, 3, 0}, {16, 7, 0}, {24, 12, 0}};
    b.preloads = {{0xFFFF, 1, 2, 3}};
    b.buffer_sizes = {20, 48};
    const std::vector<uint8_t> good = b.Write();
    // The unchanged kernel has to build first, or failures in the loop would say nothing about the
    // mutations.
    ASSERT_EQ(Create(good), 0u);
    Release();

    // The generator's output is fixed by the C++ standard, so with a constant seed a failing round
    // comes back on the next run.
    std::mt19937 rng(20261227);
    uint32_t built = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; f++) {
            const size_t at = rng() % bytes.size();
            // About one time in three the whole byte is replaced; otherwise a single bit is
            // flipped, which keeps counts and sizes near their real values.
            bytes[at] = rng() % 3 == 0 ? uint8_t(rng()) : uint8_t(bytes[at] ^ (1u << (rng() % 8)));
        }
        // About one binary in sixteen is also cut short, possibly down to no bytes at all.
        if (rng() % 16 == 0)
            bytes.resize(rng() % bytes.size());
        uint32_t status = Create(bytes);
        // Which status a mutation gives is left open; it only has to be one of the values 0 to 3.
        EXPECT_LE(status, 3u);
        built += status == 0 ? 1 : 0;
        // Failed rounds may have a record as well, so the release does not depend on the status.
        // The block count in TearDown then covers all rounds together.
        Release();
    }
    // If no round built a kernel, the mutations would have tested only the refusal of binaries and
    // not the building of records from altered values.
    EXPECT_GT(built, 0u) << "some mutations still build";
}

} // namespace
