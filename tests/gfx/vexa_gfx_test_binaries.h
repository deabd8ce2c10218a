/*
 * Builds VBS2 records in memory and turns them into bytes with the VBS2 writer. Small helpers make
 * types, strings, symbols and code blobs; a test collects them in a Stage, Root wraps the Stage in
 * a root record, and Write runs the writer over that root. The records refer to one another by raw
 * pointer, so what the helpers create stays in this object's deques and is valid only as long as
 * the object. The Stage's own vectors are pointed at, not copied, so the Stage must outlive a root
 * made from it and not change meanwhile.
 */
#ifndef VEXA_GFX_TEST_BINARIES_H
#define VEXA_GFX_TEST_BINARIES_H

// Stage binaries for the program tests, written with the VBS2 writer from
// records this object keeps alive.

#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/vbs2/vexa_vbs2.h"
#include "programs/objects/vexa_cpom_stage_code.h"

namespace gfx_test {

inline constexpr uint16_t kNoBinding = 0xFFFF;

// A copy of this object would hold records whose pointers still lead into the original, so one
// object should serve a whole test.
class Binaries {
  public:
    // The returned value carries only a pointer to the descriptor in tpge_, so copies of the type
    // share that one descriptor.
    cmpbe_chunk_TYPE Vec(uint32_t scalar_type, uint8_t components)
    {
        cmpbe_chunk_TPGE &g = tpge_.emplace_back();
        memset(&g, 0, sizeof g);
        g.scalar_type = scalar_type;
        g.vector_size = components;
        g.scalar_size = 2;
        cmpbe_chunk_TYPE t;
        memset(&t, 0, sizeof t);
        t.tpge = &g;
        return t;
    }
    // The element type is copied into the new record, so arrays nest: Array(Array(v, 3), 2) is two
    // arrays of three v, linked through two tpar_ entries down to the descriptor of v.
    cmpbe_chunk_TYPE Array(const cmpbe_chunk_TYPE &element, uint32_t n)
    {
        cmpbe_chunk_TPAR &a = tpar_.emplace_back();
        memset(&a, 0, sizeof a);
        a.array_size = n;
        a.element_type = element;
        cmpbe_chunk_TYPE t;
        memset(&t, 0, sizeof t);
        t.tpar = &a;
        return t;
    }
    cmpbe_chunk_STRI Str(const std::string &s)
    {
        // The pointer has to come from the stored copy, because s may be a temporary that ends
        // with the caller's statement. The size leaves out the terminator, which c_str still
        // places behind the text.
        const std::string &kept = strings_.emplace_back(s);
        return {uint32_t(kept.size()), reinterpret_cast<u8 *>(const_cast<char *>(kept.c_str()))};
    }
    cmpbe_chunk_SYMB Sym(const std::string &name, uint32_t semantics, uint16_t location, uint16_t binding,
                         const cmpbe_chunk_TYPE &type)
    {
        cmpbe_chunk_SYMB s;
        // Fields that are not assigned below stay zero or null.
        memset(&s, 0, sizeof s);
        s.name = Str(name);
        s.semantics = semantics;
        s.location = location;
        s.binding = binding;
        s.type = type;
        return s;
    }
    // The sixteen code bytes count up from seed and wrap at 256: seed 250 gives 250 to 255, then 0
    // to 9. Two different seeds therefore differ at each position, which lets binaries be told
    // apart.
    cmpbe_chunk_EBIN Bin(uint32_t variant, uint8_t seed, uint32_t tls = 0)
    {
        std::vector<uint8_t> &code = code_.emplace_back(16);
        for (uint32_t i = 0; i < 16; i++)
            code[i] = uint8_t(seed + i);
        cmpbe_chunk_EBIN b;
        memset(&b, 0, sizeof b);
        b.fsha.variant = variant;
        b.fsha.tls_size = tls;
        b.fsha.nof_reg = 16;
        b.objc = {16, code.data()};
        return b;
    }

    // Input for any stage kind; Root reads only the fields that fit. views counts for vertex, mtes
    // for both tessellation stages, word for tessellation control, mgeo and layer_counts for
    // geometry, and output_vars for the default case. Setting a field for another stage has no
    // effect.
    struct Stage {
        uint32_t core = 3, major = 1, minor = 0, lang = 2;
        std::vector<cmpbe_chunk_SYMB> inputs, outputs, uniforms, images, samplers, buffers;
        std::vector<cmpbe_chunk_EBIN> bins;
        uint32_t views = 0;
        cmpbe_chunk_MTES mtes = {};
        cmpbe_chunk_MGEO mgeo = {};
        uint32_t word = 0;
        std::vector<uint32_t> layer_counts;
        cmpbe_chunk_CXFB *cxfb = nullptr;
        cmpbe_chunk_FOTV *output_vars = nullptr; // fragment stages
    };

    // The parsed-form record of `stage`; the bytes are written through it.
    cmpbe_chunk_VBS2 *Root(uint32_t gpu_stage, Stage &s)
    {
        cmpbe_chunk_VBS2 &root = roots_.emplace_back();
        memset(&root, 0, sizeof root);
        root.version = VBS2_FORMAT_VERSION;
        root.vehw.core = s.core;
        root.vehw.major = int32_t(s.major);
        root.vehw.minor = int32_t(s.minor);
        // This may live on the stack because each case copies it by value into a chunk that a
        // deque keeps; only the pointers inside it lead elsewhere.
        cmpbe_chunk_CMMN common;
        memset(&common, 0, sizeof common);
        common.vela.lang = s.lang;
        // The lists come in by reference since the record keeps their data pointer; a by-value
        // parameter would leave it dangling. An empty list becomes count 0 with a null pointer.
        auto set = [](cmpbe_chunk_SSYM &out, std::vector<cmpbe_chunk_SYMB> &in) {
            out.count = uint32_t(in.size());
            out.symb = in.empty() ? nullptr : in.data();
        };
        set(common.sinp, s.inputs);
        set(common.sout, s.outputs);
        set(common.suni, s.uniforms);
        set(common.simg, s.images);
        set(common.ssmp, s.samplers);
        set(common.s3bo, s.buffers);
        common.cxfb = s.cxfb;
        common.nof_ebin = uint32_t(s.bins.size());
        common.ebin = s.bins.empty() ? nullptr : s.bins.data();
        switch (gpu_stage) {
        case CPOM_GPU_STAGE_VERTEX: {
            cmpbe_chunk_CVER &c = cver_.emplace_back();
            memset(&c, 0, sizeof c);
            c.cmmn = common;
            // With no views the pointer stays null from the memset, so the record has no multiview
            // chunk at all rather than one with a zero count.
            if (s.views != 0) {
                cmpbe_chunk_VMVW &v = vmvw_.emplace_back();
                memset(&v, 0, sizeof v);
                v.num_views = uint8_t(s.views);
                c.vmvw = &v;
            }
            root.cver = &c;
            break;
        }
        case CPOM_GPU_STAGE_TESS_CONTROL: {
            cmpbe_chunk_CTSC &c = ctsc_.emplace_back();
            memset(&c, 0, sizeof c);
            c.cmmn = common;
            c.mtes = s.mtes;
            c.workgroup_local_size = s.word;
            root.ctsc = &c;
            break;
        }
        case CPOM_GPU_STAGE_TESS_EVALUATION: {
            cmpbe_chunk_CTSE &c = ctse_.emplace_back();
            memset(&c, 0, sizeof c);
            c.cmmn = common;
            c.mtes = s.mtes;
            root.ctse = &c;
            break;
        }
        case CPOM_GPU_STAGE_GEOMETRY: {
            cmpbe_chunk_CGEO &c = cgeo_.emplace_back();
            memset(&c, 0, sizeof c);
            c.cmmn = common;
            c.mgeo = s.mgeo;
            // index_counts points into the Stage's vector, one entry per layer: three counts give
            // nof_layers 3. The vertex and primitive numbers are fixed and do not follow from the
            // counts.
            if (!s.layer_counts.empty()) {
                cmpbe_chunk_GSVC &g = gsvc_.emplace_back();
                memset(&g, 0, sizeof g);
                g.nof_layers = uint16_t(s.layer_counts.size());
                g.index_counts = s.layer_counts.data();
                g.nof_vertices = 7;
                g.primitives_generated = 9;
                c.gsvc = &g;
            }
            root.cgeo = &c;
            break;
        }
        // Any stage value not named above lands here, not just the fragment stage.
        default: {
            cmpbe_chunk_CFRA &c = cfra_.emplace_back();
            memset(&c, 0, sizeof c);
            c.cmmn = common;
            c.output_vars = s.output_vars;
            root.cfra = &c;
            break;
        }
        }
        return &root;
    }

    const std::vector<uint8_t> &Write(uint32_t gpu_stage, Stage &s)
    {
        cmpbe_chunk_VBS2 *root = Root(gpu_stage, s);
        vbs2_stream w;
        memset(&w, 0, sizeof w);
        w.user_data = nullptr;
        EXPECT_EQ(vbs2_stream_init_writer(&w, Alloc, Free, nullptr), 0u);
        EXPECT_EQ(vbs2_write_binary(&w, root), 0u);
        // The bytes are copied while the stream still holds its buffer, before the stream is
        // terminated. The copy in bytes_ stays put, so the returned reference survives later calls
        // to Write.
        std::vector<uint8_t> &bytes = bytes_.emplace_back(w.buffer, w.buffer + w.size);
        vbs2_stream_term(&w);
        return bytes;
    }

  private:
    static void *Alloc(void *, size_t size) { return malloc(size); }
    static void Free(void *, void *p) { free(p); }
    // Deques, because emplace_back on them leaves references to existing elements valid, whereas a
    // growing vector would move its elements and break the pointers already handed out. Nothing is
    // erased before the object dies.
    std::deque<cmpbe_chunk_TPGE> tpge_;
    std::deque<cmpbe_chunk_TPAR> tpar_;
    std::deque<std::string> strings_;
    std::deque<std::vector<uint8_t>> code_;
    std::deque<std::vector<uint8_t>> bytes_;
    std::deque<cmpbe_chunk_VBS2> roots_;
    std::deque<cmpbe_chunk_CVER> cver_;
    std::deque<cmpbe_chunk_CFRA> cfra_;
    std::deque<cmpbe_chunk_VMVW> vmvw_;
    std::deque<cmpbe_chunk_CTSC> ctsc_;
    std::deque<cmpbe_chunk_CTSE> ctse_;
    std::deque<cmpbe_chunk_CGEO> cgeo_;
    std::deque<cmpbe_chunk_GSVC> gsvc_;
};

} // namespace gfx_test

#endif
