/*
 * Turns a description of one shader stage into the bytes of a VBS2 binary. A caller fills a Stage
 * with Symbols whose types were made by a Records object. StageWriter::Build links them into a
 * tree of zero-filled chunk records under one root, and Write hands that tree to the VBS2 test
 * writer. The tree holds raw pointers into the Records, so that object has to outlive the types,
 * the Stage and the root made from it. A StageWriter itself keeps nothing but a reference to its
 * Records, so a new one can be made for each call.
 */
#ifndef TEST_CPOM_STAGE_BUILDER_H
#define TEST_CPOM_STAGE_BUILDER_H

// Stage binaries from descriptions: type and symbol records are put
// together in memory and written with the VBS2 writer, as a compiler
// would. Shared by the linker tests and benchmarks.

#include <string.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "compiler/vbs2/vexa_vbs2.h"
#include "programs/objects/vexa_cpom_stage_code.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"

namespace linktest {

constexpr uint32_t kVertex = CPOM_SLOT_VERTEX;
constexpr uint32_t kFragment = CPOM_SLOT_FRAGMENT;

// Symbol flags of the binaries.
enum : uint32_t {
    kInvariant = 1u << 0,
    kHasLocation = 1u << 1,
    kUsed = 1u << 2,
    kSpecial = 1u << 3,
    kInstance = 1u << 4,
    kReferenced = 1u << 5,
    kPerPatch = 1u << 6,
};

// Owns every record and string the built trees point to.
class Records {
  public:
    template <typename T> T *make()
    {
        // The trailing parentheses zero the bytes, so a fresh record has zero counts and null
        // pointers and a builder sets only the fields it needs. T's constructor and destructor
        // never run, which limits this to plain data records.
        blocks_.emplace_back(new uint8_t[sizeof(T)]());
        return reinterpret_cast<T *>(blocks_.back().get());
    }
    template <typename T> T *array(size_t n)
    {
        // A length of zero still allocates one zeroed element, so the result is not null. Where an
        // empty list has to be a null pointer, the caller decides that itself, as members() and
        // FillSet do.
        blocks_.emplace_back(new uint8_t[sizeof(T) * (n ? n : 1)]());
        return reinterpret_cast<T *>(blocks_.back().get());
    }
    cmpbe_chunk_STRI stri(const std::string &s)
    {
        // The record points at the kept copy, not at the argument. A deque leaves its elements in
        // place when it grows at the end, so earlier data pointers stay valid, even for short
        // strings stored inside the string object. A vector would move them.
        strings_.push_back(s);
        cmpbe_chunk_STRI r{};
        // The terminator is not counted: "main" gives a size of 4.
        r.size = static_cast<uint32_t>(s.size());
        r.data = reinterpret_cast<uint8_t *>(&strings_.back()[0]);
        return r;
    }

    // scalar type: 1 float, 2 int, 3 uint, 4 bool.
    // scalar size code: 1 16-bit, 2 32-bit.
    cmpbe_chunk_TYPE basic(uint32_t scalar_type, uint32_t components, uint32_t precision = 2, uint32_t size_code = 2)
    {
        cmpbe_chunk_TYPE t{};
        t.tpge = make<cmpbe_chunk_TPGE>();
        t.tpge->scalar_type = scalar_type;
        t.tpge->vector_size = static_cast<uint8_t>(components);
        t.tpge->scalar_size = size_code;
        t.tpge->precision = precision;
        // The size code is the base-2 logarithm of the scalar's bytes, so four 32-bit components
        // give 4 << 2 = 16 and three 16-bit ones give 3 << 1 = 6. No padding is added: a
        // three-component float vector has a stride of 12.
        t.tpge->stride = components << size_code;
        return t;
    }
    cmpbe_chunk_TYPE vec(uint32_t n) { return basic(1, n); }
    cmpbe_chunk_TYPE mat(uint32_t columns, uint32_t rows, bool row_major = false)
    {
        cmpbe_chunk_TYPE t{};
        t.tpma = make<cmpbe_chunk_TPMA>();
        t.tpma->nof_columns = static_cast<uint8_t>(columns);
        t.tpma->is_row_major = row_major;
        // The stride is 16 for every shape and for both majors. mat(4, 3) differs from mat(4, 4)
        // only in the column's vector size, and row_major changes nothing but the flag.
        t.tpma->major_stride = 16;
        // The column type is embedded by value, so the record that basic() makes is only a source
        // for the copy. It stays in the Records, unused, until they are destroyed.
        t.tpma->column_type = *basic(1, rows).tpge;
        return t;
    }
    cmpbe_chunk_TYPE sampler(uint32_t kind)
    {
        cmpbe_chunk_TYPE t{};
        t.tpsa = make<cmpbe_chunk_TPSA>();
        t.tpsa->kind = kind;
        return t;
    }
    cmpbe_chunk_TYPE counter(uint32_t offset)
    {
        cmpbe_chunk_TYPE t{};
        t.tpac = make<cmpbe_chunk_TPAC>();
        t.tpac->offset = offset;
        return t;
    }
    cmpbe_chunk_TYPE array(const cmpbe_chunk_TYPE &element, uint32_t size)
    {
        cmpbe_chunk_TYPE t{};
        t.tpar = make<cmpbe_chunk_TPAR>();
        t.tpar->array_size = size;
        // Only the holder of pointers is copied, so the array shares the element's record. Calls
        // nest from the inside out: array(array(vec(4), 2), 3) is three arrays of two vectors.
        t.tpar->element_type = element;
        return t;
    }
    struct Member {
        std::string name;
        cmpbe_chunk_TYPE type;
        uint32_t flags = 0;
        uint32_t semantics = 0;
        uint16_t location = 0;
    };
    cmpbe_chunk_TPSE *members(const std::vector<Member> &list)
    {
        cmpbe_chunk_TPSE *m = array<cmpbe_chunk_TPSE>(list.size());
        for (size_t i = 0; i < list.size(); i++) {
            m[i].name = stri(list[i].name);
            // Members sit 16 bytes apart whatever their types are, so the third one is at offset
            // 32. structure() and block() derive their strides from the same step, and a change
            // here has to be made there too.
            m[i].offset = static_cast<uint32_t>(16 * i);
            m[i].flags = list[i].flags;
            m[i].semantics = list[i].semantics;
            m[i].location = list[i].location;
            m[i].type = list[i].type;
        }
        // An empty list becomes a null pointer to go with its zero count. The one element that
        // array() made for it remains owned by the Records.
        return list.empty() ? nullptr : m;
    }
    cmpbe_chunk_TYPE structure(const std::string &name, const std::vector<Member> &list)
    {
        cmpbe_chunk_TYPE t{};
        t.tpst = make<cmpbe_chunk_TPST>();
        t.tpst->stride = static_cast<uint32_t>(16 * list.size());
        t.tpst->nof_members = static_cast<uint32_t>(list.size());
        t.tpst->type_name = stri(name);
        t.tpst->tpse = members(list);
        return t;
    }
    // layout: bit 1 set, or neither bit 0 nor 1, makes a block used by its layout.
    cmpbe_chunk_TYPE block(const std::vector<Member> &list, const char *instance = nullptr, uint32_t layout = 2,
                           uint32_t data_size = 0)
    {
        cmpbe_chunk_TYPE t{};
        t.tpib = make<cmpbe_chunk_TPIB>();
        t.tpib->layout = layout;
        // A data_size of zero means that the size follows from the members: two members give 32.
        // Any other value is written as it is, so a test can give a block a size that does not
        // match its members.
        t.tpib->stride = data_size != 0 ? data_size : static_cast<uint32_t>(16 * list.size());
        t.tpib->nof_members = static_cast<uint32_t>(list.size());
        t.tpib->tpse = members(list);
        // The name is a separate optional record. A null pointer marks a block without an instance
        // name, which differs from a record that holds an empty one.
        if (instance != nullptr) {
            t.tpib->instance_name = make<cmpbe_chunk_STRI>();
            *t.tpib->instance_name = stri(instance);
        }
        return t;
    }

  private:
    // Each block has its own heap allocation, so record addresses do not depend on how this
    // container grows.
    std::deque<std::unique_ptr<uint8_t[]>> blocks_;
    std::deque<std::string> strings_;
};

struct Symbol {
    std::string name;
    cmpbe_chunk_TYPE type;
    // Assigning flags replaces this default, so a symbol that needs another flag and is still to
    // count as used has to include kUsed again.
    uint32_t flags = kUsed;
    uint32_t semantics = 0;
    uint32_t address = 0;
    int location = -1; // -1: none
    int binding = -1;
};

// The six symbol sets of a stage, in the binary's order.
enum Set { kInputs, kOutputs, kUniforms, kImages, kSamplers, kStorage, kSetCount };

// Build reads the symbol sets, pass_through, preloads, uniform_buffers and code for every slot.
// The other fields are read only for the slot they belong to and are ignored elsewhere: local_size
// in a vertex stage, for instance, has no effect.
struct Stage {
    std::vector<Symbol> sets[kSetCount];
    // Fragment stage: its outputs and whether it writes depth.
    std::vector<Symbol> fragment_outputs;
    bool writes_depth = false;
    // Fragment stage: the output locations it reads back through
    // framebuffer fetch and those it writes, one bit each (none: no record).
    uint16_t read_resources = 0;
    uint16_t write_resources = 0;
    // Vertex stage: pass-through entries {left name, left offset, right name}.
    struct PassThrough {
        std::string left;
        uint32_t offset;
        std::string right;
    };
    std::vector<PassThrough> pass_through;
    // Register-preloaded uniform ranges {symbol index, uniform offset, size}.
    struct Preload {
        uint16_t symbol;
        uint16_t offset;
        uint16_t size;
    };
    std::vector<Preload> preloads;
    // Stage records.
    bool has_local_size = false;
    uint32_t local_size[3] = {1, 1, 1};
    uint32_t tess_primitive_mode = 1;
    bool has_gsvc = false;
    std::vector<uint32_t> index_counts;
    uint32_t gsvc_vertices = 0, gsvc_primitives = 0;
    // Sizes of the stage's uniform buffers.
    std::vector<uint32_t> uniform_buffers;
    // A binary with machine code, as the GPU program build needs.
    bool code = false;
};

// Puts the root record of one stage together from a description.
class StageWriter {
  public:
    explicit StageWriter(Records &r) : r_(r) {}

    // The slot decides which one of the root's stage pointers is set; the others stay null. Each
    // case leaves common pointing at the shared part inside its stage chunk, and the code after
    // the switch fills that part without knowing the stage. The returned root belongs to the
    // Records.
    cmpbe_chunk_VBS2 *Build(uint32_t slot, const Stage &stage, uint32_t lang)
    {
        cmpbe_chunk_VBS2 *root = r_.make<cmpbe_chunk_VBS2>();
        root->version = VBS2_FORMAT_VERSION;
        root->vehw.core = 17;
        root->vehw.major = 1;
        cmpbe_chunk_CMMN *common = nullptr;
        switch (slot) {
        case CPOM_SLOT_COMPUTE:
            root->ccom = r_.make<cmpbe_chunk_CCOM>();
            root->ccom->kern.name = r_.stri("main");
            // Without a local size the pointer stays null, which keeps an undeclared size apart
            // from a declared 1, 1, 1.
            if (stage.has_local_size) {
                root->ccom->kern.workgroup_size = r_.make<cmpbe_chunk_KWGS>();
                root->ccom->kern.workgroup_size->x = stage.local_size[0];
                root->ccom->kern.workgroup_size->y = stage.local_size[1];
                root->ccom->kern.workgroup_size->z = stage.local_size[2];
            }
            common = &root->ccom->cmmn;
            break;
        case CPOM_SLOT_VERTEX:
            root->cver = r_.make<cmpbe_chunk_CVER>();
            common = &root->cver->cmmn;
            break;
        case CPOM_SLOT_TESS_CONTROL:
            root->ctsc = r_.make<cmpbe_chunk_CTSC>();
            common = &root->ctsc->cmmn;
            break;
        case CPOM_SLOT_TESS_EVALUATION:
            root->ctse = r_.make<cmpbe_chunk_CTSE>();
            root->ctse->mtes.primitive_mode = stage.tess_primitive_mode;
            common = &root->ctse->cmmn;
            break;
        case CPOM_SLOT_GEOMETRY:
            root->cgeo = r_.make<cmpbe_chunk_CGEO>();
            if (stage.has_gsvc) {
                cmpbe_chunk_GSVC *g = root->cgeo->gsvc = r_.make<cmpbe_chunk_GSVC>();
                g->nof_layers = static_cast<uint16_t>(stage.index_counts.size());
                g->index_counts = r_.array<uint32_t>(stage.index_counts.size());
                for (size_t i = 0; i < stage.index_counts.size(); i++)
                    g->index_counts[i] = stage.index_counts[i];
                g->nof_vertices = stage.gsvc_vertices;
                g->primitives_generated = stage.gsvc_primitives;
            }
            common = &root->cgeo->cmmn;
            break;
        // The fragment slot has no case of its own, so any slot value not named above is built as
        // a fragment stage too.
        default:
            root->cfra = r_.make<cmpbe_chunk_CFRA>();
            common = &root->cfra->cmmn;
            Fragment(root->cfra, stage);
            break;
        }
        common->vela.lang = lang;
        // The loop below uses one index for both arrays, so this order has to match enum Set. All
        // entries have the same type, so a swapped pair would compile and put symbols into the
        // wrong set.
        cmpbe_chunk_SSYM *sets[kSetCount] = {&common->sinp, &common->sout, &common->suni,
                                             &common->simg, &common->ssmp, &common->s3bo};
        for (int s = 0; s < kSetCount; s++)
            FillSet(sets[s], stage.sets[s]);
        // The code record is made only when something has to go into it. Pass-through entries or
        // preloads alone are enough, and the binary then has a code record with no machine code.
        if (!stage.pass_through.empty() || !stage.preloads.empty() || stage.code)
            Code(common, stage);
        if (!stage.uniform_buffers.empty()) {
            common->ubuf.count = static_cast<uint32_t>(stage.uniform_buffers.size());
            common->ubuf.sizes = r_.array<uint32_t>(stage.uniform_buffers.size());
            for (size_t i = 0; i < stage.uniform_buffers.size(); i++)
                common->ubuf.sizes[i] = stage.uniform_buffers[i];
        }

        return root;
    }

    // The stage as VBS2 bytes; empty when the writer refused it.
    std::vector<uint8_t> Write(uint32_t slot, const Stage &stage, uint32_t lang)
    {
        std::vector<uint8_t> bytes;
        if (vbs2test::write_tree(Build(slot, stage, lang), &bytes) != 0)
            bytes.clear();
        return bytes;
    }

  private:
    void FillSymbol(cmpbe_chunk_SYMB *out, const Symbol &s)
    {
        out->name = r_.stri(s.name);
        // The location flag follows from the location field, so location 0 is written with the
        // flag and -1 is written as 0 without it. The flag is the only thing that tells those two
        // apart.
        out->flags = s.flags | (s.location >= 0 ? uint32_t(kHasLocation) : 0u);
        out->semantics = s.semantics;
        out->address = s.address;
        // No flag goes with a binding, so its absence is written as 0xFFFF, which keeps it
        // distinct from binding 0.
        out->binding = static_cast<uint16_t>(s.binding >= 0 ? s.binding : 0xFFFF);
        out->location = static_cast<uint16_t>(s.location >= 0 ? s.location : 0);
        out->type = s.type;
    }
    void FillSet(cmpbe_chunk_SSYM *set, const std::vector<Symbol> &symbols)
    {
        set->count = static_cast<uint32_t>(symbols.size());
        set->symb = symbols.empty() ? nullptr : r_.array<cmpbe_chunk_SYMB>(symbols.size());
        for (size_t i = 0; i < symbols.size(); i++)
            FillSymbol(&set->symb[i], symbols[i]);
    }
    void Fragment(cmpbe_chunk_CFRA *f, const Stage &stage)
    {
        if (!stage.fragment_outputs.empty()) {
            f->output_vars = r_.make<cmpbe_chunk_FOTV>();
            f->output_vars->nb_outputs = static_cast<uint8_t>(stage.fragment_outputs.size());
            f->output_vars->outputs = r_.array<cmpbe_chunk_OUTV>(stage.fragment_outputs.size());
            for (size_t i = 0; i < stage.fragment_outputs.size(); i++) {
                cmpbe_chunk_OUTV &o = f->output_vars->outputs[i];
                o.name = r_.stri(stage.fragment_outputs[i].name);
                o.type = stage.fragment_outputs[i].type;
                // An output without a location (-1) is written as location 0. Unlike FillSymbol,
                // nothing here records the difference.
                o.location = static_cast<uint16_t>(std::max(stage.fragment_outputs[i].location, 0));
            }
        }
        if (stage.writes_depth) {
            f->bldm = r_.make<cmpbe_chunk_BLDM>();
            f->bldm->flags = 1u << 3;
        }
        // One non-zero mask is enough for the record to exist, and the other is then written as 0.
        if (stage.read_resources != 0 || stage.write_resources != 0) {
            f->spas = r_.make<cmpbe_chunk_SPAS>();
            f->spas->resource_read_mask = stage.read_resources;
            f->spas->resource_write_mask = stage.write_resources;
        }
    }
    void Code(cmpbe_chunk_CMMN *common, const Stage &stage)
    {
        common->nof_ebin = 1;
        common->ebin = r_.make<cmpbe_chunk_EBIN>();
        cmpbe_chunk_EBIN &code = *common->ebin;
        code.nof_rloc = static_cast<uint32_t>(stage.preloads.size());
        code.rloc = r_.array<cmpbe_chunk_RLOC>(stage.preloads.size());
        for (size_t i = 0; i < stage.preloads.size(); i++) {
            code.rloc[i].sym_idx = stage.preloads[i].symbol;
            code.rloc[i].uni_offset = stage.preloads[i].offset;
            code.rloc[i].size = stage.preloads[i].size;
        }
        if (stage.code) {
            uint8_t *machine = r_.array<uint8_t>(16);
            // The bytes run from 0xA0 to 0xAF and no two are equal, so a shifted or shortened copy
            // of the code does not compare equal.
            for (uint8_t i = 0; i < 16; i++)
                machine[i] = static_cast<uint8_t>(0xA0 + i);
            code.objc.size = 16;
            code.objc.data = machine;
            code.fsha.nof_reg = 16;
        }
        const std::vector<Stage::PassThrough> &entries = stage.pass_through;
        // The flag and the entry list go together: bit 1 is set exactly when there is at least one
        // pass-through entry.
        code.fsha.flags = entries.empty() ? 0 : 1u << 1;
        code.nof_epta = static_cast<uint32_t>(entries.size());
        code.epta = r_.array<cmpbe_chunk_EPTA>(entries.size());
        for (size_t i = 0; i < entries.size(); i++) {
            code.epta[i].sym_lhs_name = r_.stri(entries[i].left);
            code.epta[i].sym_lhs_offset = entries[i].offset;
            code.epta[i].sym_rhs_name = r_.stri(entries[i].right);
        }
    }

    Records &r_;
};

} // namespace linktest

#endif
