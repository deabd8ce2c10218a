// The fragment generator's entry: keys compiled to fragment binaries that
// carry the generated symbols, the binary handed over in one block of the
// caller's allocator, and every failure (of the key, of the compile, of an
// allocation) giving NULL with nothing left allocated.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/blit/gles1/vexa_gles1_fs.h"
#include "gfx/blit/gles1/vexa_gles1_vs.h"
#include "tests/support/vexa_records_stage_hook.h"

namespace {

// A GPU whose default options leave `gfx_hal` off (no resource tables),
// and one that has the tables and the option on.
constexpr uint32_t kNoTablesGpu = 0x120100;
constexpr uint32_t kTablesGpu = 0x110000;

// The caller's allocator: counts calls and live blocks, and fails the
// call numbered fail_at (0: none).
struct Allocations {
    uint32_t calls = 0;
    uint32_t fail_at = 0;
    uint32_t last_size = 0;
    std::set<void *> live;
};
Allocations g_allocations;

void *Alloc(uint32_t size)
{
    Allocations &a = g_allocations;
    if (++a.calls == a.fail_at)
        return nullptr;
    void *p = malloc(size != 0 ? size : 1);
    if (p != nullptr)
        a.live.insert(p);
    a.last_size = size;
    return p;
}

void Free(void *p)
{
    if (p == nullptr)
        return;
    EXPECT_EQ(g_allocations.live.erase(p), 1u) << "freed a block the allocator did not give";
    free(p);
}

// Combiner word: arguments (source, operand), function, scale code.
uint32_t Combiner(uint32_t function, uint32_t s0, uint32_t o0, uint32_t s1 = 0, uint32_t o1 = 0)
{
    return s0 | o0 << 5 | s1 << 8 | o1 << 13 | function << 24;
}

// Key word 0 with the primary colour as the initial previous and the given
// final colour; alpha test off.
struct Key {
    uint32_t words[GLES1_FRAGMENT_KEY_WORD_COUNT] = {};
    explicit Key(uint32_t final_colour = 10)
    {
        words[0] = 10u << 16 | final_colour << 21;
        words[1] = 7u << 16;
    }
    // Stage k modulates its texel (source 11 + k) with the previous colour,
    // both halves, sampling with texture kind `kind`.
    Key &Textured(uint32_t k, uint32_t kind)
    {
        words[0] |= 3u << (2 * k);
        words[2 + 2 * k] = Combiner(1, 11 + k, 0, 28, 0) | kind << 29;
        words[3 + 2 * k] = Combiner(1, 11 + k, 2, 28, 2);
        return *this;
    }
    Key &Word0(uint32_t bits)
    {
        words[0] |= bits;
        return *this;
    }
    Key &Word(uint32_t index, uint32_t bits)
    {
        words[index] |= bits;
        return *this;
    }
    Key &Alpha(uint32_t function)
    {
        words[1] = (words[1] & ~(7u << 16)) | function << 16;
        return *this;
    }
};

// A binary read back from its bytes, the tree in a pool of its own.
class Binary {
  public:
    Binary(const void *data, uint32_t length)
    {
        cmpbep_allocator_init(
            &allocator_, [](uint32_t size) { return malloc(size); }, [](void *p) { free(p); });
        cmpbep_pool_init(&pool_, 0, &allocator_);
        vbs2_stream reader;
        memset(&reader, 0, sizeof reader);
        reader.user_data = &pool_;
        vbs2_stream_init_reader(&reader, gles1_vs_pool_alloc, nullptr, nullptr, data, length);
        if (vbs2_read_binary(&reader, &root_) != VBS2_STATUS_OK)
            root_ = nullptr;
    }
    ~Binary() { cmpbep_pool_destroy(&pool_); }
    Binary(const Binary &) = delete;
    Binary &operator=(const Binary &) = delete;

    const cmpbe_chunk_VBS2 *root() const { return root_; }
    const cmpbe_chunk_CMMN *common() const { return root_ != nullptr && root_->cfra ? &root_->cfra->cmmn : nullptr; }
    std::vector<std::string> Names(const cmpbe_chunk_SSYM &set) const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < set.count; i++)
            names.push_back(Name(set.symb[i]));
        return names;
    }
    // The named symbol of the set, NULL when it is not there.
    static const cmpbe_chunk_SYMB *Find(const cmpbe_chunk_SSYM &set, const char *name)
    {
        for (uint32_t i = 0; i < set.count; i++)
            if (Name(set.symb[i]) == name)
                return &set.symb[i];
        return nullptr;
    }
    // The address of a named symbol of the set; ~0 when it is not there.
    static uint32_t Address(const cmpbe_chunk_SSYM &set, const char *name)
    {
        const cmpbe_chunk_SYMB *symbol = Find(set, name);
        return symbol != nullptr ? symbol->address : ~0u;
    }
    // The name's bytes up to its padding.
    static std::string Name(const cmpbe_chunk_SYMB &symbol)
    {
        const char *data = reinterpret_cast<const char *>(symbol.name.data);
        return std::string(data, strnlen(data, symbol.name.size));
    }

  private:
    cmpbep_allocator allocator_;
    cmpbep_pool pool_;
    cmpbe_chunk_VBS2 *root_ = nullptr;
};

bool Contains(const std::vector<std::string> &names, const char *name)
{
    for (const std::string &n : names)
        if (n == name)
            return true;
    return false;
}

class Gles1FsGenerateTest : public ::testing::Test {
  protected:
    void SetUp() override { g_allocations = Allocations(); }
    void TearDown() override
    {
        cmpbep_backend_set_run_hook(nullptr);
        EXPECT_TRUE(g_allocations.live.empty()) << g_allocations.live.size() << " blocks left";
    }
    void *Generate(const Key &key, uint32_t gpu = kNoTablesGpu, const char *overrides = nullptr)
    {
        length = 0xdeadbeefu;
        return gles1_generate_fragment_shader(key.words, &length, gpu, overrides, Alloc, Free);
    }

    uint32_t length = 0;
};

struct KeyCase {
    const char *name;
    Key key;
    // False for a key whose shader the code generator does not take yet:
    // its binary is the one of its symbol records alone, without code.
    bool code = true;
};

TEST_F(Gles1FsGenerateTest, KeysCompileToFragmentBinariesOfTheirSymbols)
{
    const float size = 4.5f;
    uint32_t size_bits = 0;
    memcpy(&size_bits, &size, sizeof size);
    const KeyCase cases[] = {
        {"no stage, the primary colour", Key()},
        {"two-sided colour", Key().Word0(1u << 29)},
        {"flat shading", Key().Word0(1u << 26)},
        {"fog, linear", Key().Word0(1u << 27)},
        {"fog, squared exponential", Key().Word0(3u << 27)},
        {"alpha test greater", Key().Alpha(4)},
        {"alpha test never", Key().Alpha(0)},
        {"clip plane", Key().Word0(1u << 30)},
        {"point smoothing", Key().Word0(1u << 31).Word(18, size_bits)},
        {"point smoothing with gfx_hal", Key().Word0(1u << 31).Word(18, size_bits).Word(1, 1u << 19)},
        {"2D texture in stage 0", Key(28).Textured(0, 0)},
        {"projective texture (s, t, q)", Key(28).Textured(0, 1)},
        {"projective texture (s, t, r, q)", Key(28).Textured(0, 2)},
        {"colour-space texture", Key(28).Textured(0, 4).Word(3, 1u << 30)},
        {"cube map", Key(28).Textured(0, 6)},
        {"point sprite", Key(28).Textured(0, 0).Word(3, 1u << 29)},
        {
            "eight stages, fog, clip plane, two-sided",
            Key(28)
                .Textured(0, 0)
                .Textured(1, 1)
                .Textured(2, 2)
                .Textured(3, 3)
                .Textured(4, 4)
                .Textured(5, 5)
                .Textured(6, 6)
                .Textured(7, 0)
                .Word0(1u << 27 | 1u << 29 | 1u << 30),
        },
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VexaRecordsStageScope> records;
        if (!c.code)
            records = std::make_unique<VexaRecordsStageScope>();
        void *out = Generate(c.key);
        ASSERT_NE(out, nullptr);
        std::unique_ptr<void, void (*)(void *)> owned(out, Free);
        EXPECT_EQ(g_allocations.live.size(), 1u) << "only the binary outlives the call";
        ASSERT_EQ(length % 4, 0u);
        const uint32_t *words = static_cast<const uint32_t *>(out);
        EXPECT_EQ(memcmp(out, "VBS2", 4), 0);
        EXPECT_EQ(words[1] + 8, length) << "the length is the binary's own";

        Binary binary(out, length);
        ASSERT_NE(binary.root(), nullptr);
        EXPECT_EQ(binary.root()->cver, nullptr);
        const cmpbe_chunk_CMMN *common = binary.common();
        ASSERT_NE(common, nullptr) << "a fragment stage";
        EXPECT_EQ(common->nof_ebin, 1u);
        EXPECT_NE(common->ebin[0].objc.size, 0u);

        const std::vector<std::string> uniforms = binary.Names(common->suni);
        const std::vector<std::string> samplers = binary.Names(common->ssmp);
        const std::vector<std::string> inputs = binary.Names(common->sinp);
        EXPECT_EQ(uniforms.size(), 15u);
        for (const char *name : {"ConstantColor", "Rotate", "FogColor", "ClipPlaneTie", "FogAdd", "AlphaReference",
                                 "gl_vexa_ColorSpaceCoeffFragment", "StageConstant0", "StageConstant7"})
            EXPECT_TRUE(Contains(uniforms, name)) << name;
        EXPECT_EQ(samplers.size(), 8u);
        EXPECT_TRUE(Contains(samplers, "StageSampler0"));
        EXPECT_TRUE(Contains(samplers, "StageSampler7"));
        for (const char *name : {"var_TexCoord0", "var_TexCoord7", "var_PrimaryColor", "var_PrimaryColorTwosided",
                                 "var_ClipPlaneSignedDist", "var_FogDist"})
            EXPECT_TRUE(Contains(inputs, name)) << name;
        EXPECT_EQ(common->sout.count, 0u);
    }
}

// The keys whose shaders take half exponentials, half square roots and
// every stage at once, on a GPU of every Drovane model: each compiles to a
// binary with code.
TEST_F(Gles1FsGenerateTest, HalfMathKeysCompileToCodeOnEveryModel)
{
    const float size = 4.5f;
    uint32_t size_bits = 0;
    memcpy(&size_bits, &size, sizeof size);
    const KeyCase cases[] = {
        {"fog, squared exponential", Key().Word0(3u << 27)},
        {"fog, exponential", Key().Word0(2u << 27)},
        {"point smoothing with gfx_hal", Key().Word0(1u << 31).Word(18, size_bits).Word(1, 1u << 19)},
        {"seven stages, fog, clip plane, two-sided", Key(28)
                                                         .Textured(0, 0)
                                                         .Textured(1, 1)
                                                         .Textured(2, 2)
                                                         .Textured(3, 3)
                                                         .Textured(4, 4)
                                                         .Textured(5, 5)
                                                         .Textured(7, 0)
                                                         .Word0(3u << 27 | 1u << 29 | 1u << 30)},
    };
    for (uint32_t gpu : {0x0c0001u, 0x0e0003u, 0x0d0101u, 0x130000u, 0x0f0000u, 0x120100u})
        for (const KeyCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on GPU " + std::to_string(gpu));
            void *out = Generate(c.key, gpu);
            ASSERT_NE(out, nullptr);
            std::unique_ptr<void, void (*)(void *)> owned(out, Free);
            Binary binary(out, length);
            const cmpbe_chunk_CMMN *common = binary.common();
            ASSERT_NE(common, nullptr);
            ASSERT_EQ(common->nof_ebin, 1u);
            EXPECT_NE(common->ebin[0].objc.size, 0u);
        }
}

struct PlaceCase {
    const char *name;
    const char *overrides;
    uint32_t hal_bit;
    uint32_t uniform_base;
    uint32_t color_space;
};

TEST_F(Gles1FsGenerateTest, TheBinaryCarriesTheLocationsOfItsGeneration)
{
    const PlaceCase cases[] = {
        {"hal off", nullptr, 0, 0x10000, 0x1005c},
        {"hal from the key, no tables", nullptr, 1, 0xd0000, 0x50000},
        {"hal from the key, tables by override", "+ShaderResourceTables", 1, 0, 0x50000},
    };
    // Stage 3 samples a colour-space texture and modulates it with the
    // constant colour; fog and the alpha test read their uniforms too.
    Key key = Key(28).Textured(3, 4).Word(9, 1u << 30).Word0(1u << 27).Alpha(4);
    key.words[8] = Combiner(1, 14, 0, 9, 0) | 4u << 29;
    for (const PlaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        Key placed = key;
        void *out = Generate(placed.Word(1, c.hal_bit << 19), kNoTablesGpu, c.overrides);
        ASSERT_NE(out, nullptr);
        std::unique_ptr<void, void (*)(void *)> owned(out, Free);
        Binary binary(out, length);
        ASSERT_NE(binary.common(), nullptr);
        const cmpbe_chunk_SSYM &uniforms = binary.common()->suni;
        EXPECT_EQ(Binary::Address(uniforms, "ConstantColor"), c.uniform_base + 64);
        EXPECT_EQ(Binary::Address(uniforms, "AlphaReference"), c.uniform_base + 90);
        EXPECT_EQ(Binary::Address(uniforms, "gl_vexa_ColorSpaceCoeffFragment"), c.color_space);
        EXPECT_EQ(Binary::Address(binary.common()->sinp, "var_PrimaryColor"), 2u);
        // A sampler keeps its stage as its index only when the code samples
        // it; one nothing samples has no index.
        EXPECT_EQ(Binary::Address(binary.common()->ssmp, "StageSampler3"), 3u);
        for (const char *unsampled : {"StageSampler0", "StageSampler7"}) {
            ASSERT_NE(Binary::Find(binary.common()->ssmp, unsampled), nullptr) << unsampled;
            EXPECT_EQ(Binary::Address(binary.common()->ssmp, unsampled), ~0u) << unsampled;
        }
        // The register locations are the uniform block's bytes whatever the
        // symbols' own locations: every byte of the symbol once, at its byte
        // offset of the block (neighbouring rows may share one entry).
        const struct {
            const char *name;
            uint32_t first, bytes;
        } pinned[] = {
            {"ConstantColor", 64, 8},
            {"FogColor", 80, 6},
            {"AlphaReference", 90, 2},
            {"gl_vexa_ColorSpaceCoeffFragment", 92, 24 * 8},
        };
        for (const auto &p : pinned) {
            const cmpbe_chunk_SYMB *symbol = Binary::Find(uniforms, p.name);
            ASSERT_NE(symbol, nullptr) << p.name;
            ASSERT_NE(symbol->nof_rloc, 0u) << p.name;
            std::set<uint32_t> bytes;
            uint32_t total = 0;
            for (uint32_t i = 0; i < symbol->nof_rloc; i++) {
                const cmpbe_chunk_RLOC &r = symbol->rloc[i];
                EXPECT_EQ(r.reg_offset - p.first, r.uni_offset) << p.name;
                total += r.size;
                for (uint32_t b = 0; b < r.size; b++)
                    bytes.insert(r.uni_offset + b);
            }
            EXPECT_EQ(total, p.bytes) << p.name << ": no byte twice";
            EXPECT_EQ(bytes.size(), p.bytes) << p.name;
            EXPECT_EQ(*bytes.begin(), 0u) << p.name;
            EXPECT_EQ(*bytes.rbegin(), p.bytes - 1) << p.name;
        }
    }
}

TEST_F(Gles1FsGenerateTest, TheDefaultGpuCompilesToo)
{
    void *out = Generate(Key(), 0);
    ASSERT_NE(out, nullptr);
    Binary binary(out, length);
    EXPECT_NE(binary.common(), nullptr);
    Free(out);
}

TEST_F(Gles1FsGenerateTest, AGpuWhoseBackEndWritesNothingGivesNull)
{
    // This GPU is of the family the back end has no pipeline for yet: its
    // compile succeeds with no words.
    EXPECT_EQ(Generate(Key(), kTablesGpu), nullptr);
}

struct BadKeyCase {
    const char *name;
    Key key;
};

TEST_F(Gles1FsGenerateTest, AnInvalidKeyGivesNullAndReleasesEverything)
{
    const BadKeyCase cases[] = {
        {"final colour source 0", Key(0)},
        {"final colour source 29", Key(29)},
        {"operand 6", Key(28).Word0(1u).Word(2, Combiner(0, 10, 6))},
        {"texture kind 7", Key(28).Textured(0, 7)},
        {"a stage naming its own result", Key(28).Word0(1u).Word(2, Combiner(0, 20, 0))},
        {"a present stage with no source", Key(28).Word0(3u)},
    };
    for (const BadKeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = g_allocations.calls;
        EXPECT_EQ(Generate(c.key), nullptr);
        EXPECT_GT(g_allocations.calls, before) << "the generation was started";
        EXPECT_TRUE(g_allocations.live.empty());
    }
}

cmpbep_backend_run_action FailTheRun(const cmpbep_backend_run &, std::string *failure)
{
    *failure = "the pipeline failed";
    return CMPBEP_BACKEND_RUN_FAIL;
}

cmpbep_backend_run_action WriteNothing(const cmpbep_backend_run &, std::string *)
{
    return CMPBEP_BACKEND_RUN_NOTHING;
}

TEST_F(Gles1FsGenerateTest, AFailedCompileOrOneWithoutWordsGivesNull)
{
    const struct {
        const char *name;
        cmpbep_backend_run_hook_fn hook;
    } cases[] = {
        {"status 1", FailTheRun},
        {"no words", WriteNothing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cmpbep_backend_set_run_hook(c.hook);
        EXPECT_EQ(Generate(Key()), nullptr);
        EXPECT_TRUE(g_allocations.live.empty());
    }
    cmpbep_backend_set_run_hook(nullptr);
    void *out = Generate(Key());
    EXPECT_NE(out, nullptr) << "the same key compiles without the hook";
    Free(out);
}

TEST_F(Gles1FsGenerateTest, AFailingResultAllocationGivesNull)
{
    void *out = Generate(Key());
    ASSERT_NE(out, nullptr);
    const uint32_t calls = g_allocations.calls;
    EXPECT_EQ(g_allocations.last_size, length) << "the binary is the last allocation";
    Free(out);

    g_allocations = Allocations();
    g_allocations.fail_at = calls;
    EXPECT_EQ(Generate(Key()), nullptr);
    EXPECT_EQ(g_allocations.calls, calls) << "the compile ran as before";
    EXPECT_TRUE(g_allocations.live.empty());
}

TEST_F(Gles1FsGenerateTest, AnyFailingAllocationReleasesWhatWasMade)
{
    g_allocations = Allocations();
    void *out = Generate(Key().Word0(1u << 27 | 1u << 30));
    ASSERT_NE(out, nullptr);
    Free(out);
    const uint32_t calls = g_allocations.calls;
    for (uint32_t n = 1; n <= calls; n++) {
        SCOPED_TRACE(n);
        g_allocations = Allocations();
        g_allocations.fail_at = n;
        out = Generate(Key().Word0(1u << 27 | 1u << 30));
        if (out != nullptr) {
            // A failure the compile could live with: the binary is whole.
            EXPECT_EQ(static_cast<const uint32_t *>(out)[1] + 8, length);
            Free(out);
        }
        EXPECT_TRUE(g_allocations.live.empty());
    }
}

} // namespace
