// The program binary container (layout, validation at open, lookups) and
// the compiler's binary operations: restore, write, built-in kernels; and
// the check of intermediate language.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/compiler/clcc/clcc_test_spirv.h"

namespace {

// Checks containers at two levels: raw bytes, read at fixed offsets by small helpers that do not
// use the reader under test, and objects, read back through open. Container tests take a writer,
// add kernels to its target views, call finish and open the result. Compiler tests feed such
// containers, the built-in program, source or SPIR-V to a compiler held by a fixture, whose make()
// replaces it so that nothing carries over between steps. Statuses are compared as plain numbers,
// 0 being success. The word helper copies with memcpy so that the offset need not be aligned, and
// leaves bounds to its caller.
uint32_t word(const std::vector<uint8_t> &bytes, size_t at)
{
    uint32_t value;
    memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// On disk a chunk is a tag of four bytes, a payload size of 32 bits and the payload, so the tag
// lies at payload - 8, where the tests below overwrite it.
struct Chunk {
    std::string tag;
    size_t payload; // offset of the payload in the file
    // Bytes of payload alone, without the padding after it.
    uint32_t size;
};

// The chunks of a file walked by hand, as the layout lays them out.
std::vector<Chunk> chunks_of(const std::vector<uint8_t> &bytes)
{
    std::vector<Chunk> chunks;
    size_t at = 0;
    // Goes on only while a whole header of 8 bytes is left. Sizes are taken as they are, so this
    // is meant for well-formed files.
    while (at + 8 <= bytes.size()) {
        Chunk c{std::string(reinterpret_cast<const char *>(bytes.data() + at), 4), at + 8, word(bytes, at + 4)};
        chunks.push_back(c);
        // Chunks start at multiples of four: a payload of 5 bytes at offset 8 ends at 13, and (13
        // + 3) & ~3 puts the next chunk at 16.
        at = (c.payload + c.size + 3) & ~size_t{3};
    }
    return chunks;
}

std::vector<uint8_t> finished(clcc::program_binary *container)
{
    std::vector<uint8_t> bytes;
    container->finish(&bytes);
    return bytes;
}

// The record points into the vector and owns nothing, so the vector must stay alive and unchanged
// while the record is in use. This is why a temporary must not be kept in a record.
clcc::binary_record record_of(const std::vector<uint8_t> &code)
{
    clcc::binary_record record;
    record.size = static_cast<uint32_t>(code.size());
    record.bytes = code.data();
    return record;
}

TEST(ClccProgramBinary, AnEmptyProgramIsThreeChunks)
{
    auto container = clcc::program_binary::create_for_writing(nullptr, 0);
    std::vector<uint8_t> bytes = finished(container.get());
    // 20 bytes for CLCC, its header and three words, and 8 each for STRT and TERM, which have no
    // payload here.
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(memcmp(bytes.data(), "CLCC", 4), 0);
    EXPECT_EQ(word(bytes, 4), 12u);
    // The three payload words are the chunk count, which includes CLCC itself, the version, and
    // the number of the string table chunk. Chunks are numbered from 1, so STRT, the second, is 2.
    EXPECT_EQ(word(bytes, 8), 3u);
    EXPECT_EQ(word(bytes, 12), 4u);
    EXPECT_EQ(word(bytes, 16), 2u);
    EXPECT_EQ(memcmp(bytes.data() + 20, "STRT\0\0\0\0TERM\0\0\0\0", 16), 0);
    EXPECT_NE(clcc::program_binary::open(bytes.data(), bytes.size()), nullptr);
}

TEST(ClccProgramBinary, KernelsRoundTripWithTheirCodeAndSource)
{
    const std::string source = "kernel void a() {}";
    auto container = clcc::program_binary::create_for_writing(source.data(), source.size());
    clcc::binary_target_view *view = container->get_target_view(2, 64, "-O2");
    std::vector<uint8_t> code_a = {1, 2, 3, 4, 5}, code_b = {6, 7};
    clcc::binary_record a = record_of(code_a), b = record_of(code_b);
    // Added in reverse alphabetical order on purpose: the file keeps the order of adding, while
    // kernel_names below gives the names sorted.
    ASSERT_NE(view->add_kernel("zeta", "", &a, "reqd_work_group_size(1,1,1)"), nullptr);
    ASSERT_NE(view->add_kernel("alpha", "", &b, ""), nullptr);
    // The same name with the same variant key is refused, and the counts below show that the
    // refused call left no record behind.
    EXPECT_EQ(view->add_kernel("alpha", "", &b, ""), nullptr);
    // Another variant of a kernel shares its binary's chunk.
    ASSERT_NE(view->add_kernel("alpha", "4_1_1", &b, ""), nullptr);
    std::vector<uint8_t> bytes = finished(container.get());

    std::vector<Chunk> chunks = chunks_of(bytes);
    std::vector<std::string> tags;
    for (const Chunk &c : chunks)
        tags.push_back(c.tag);
    // A binary stands right before the first record that uses it, so the last KRNL follows another
    // KRNL with no VBSX of its own. Source and strings come after the kernels.
    EXPECT_EQ(tags, (std::vector<std::string>{"CLCC", "VBSX", "KRNL", "VBSX", "KRNL", "KRNL", "CLCS", "STRT", "TERM"}));
    EXPECT_EQ(word(bytes, chunks[0].payload), 9u);
    EXPECT_EQ(word(bytes, chunks[0].payload + 8), 8u);
    // Both records of alpha head the same chain.
    EXPECT_EQ(word(bytes, chunks[4].payload + 20), 4u);
    // The word 20 bytes into a KRNL payload is a chunk number counted from 1, so 4 means chunks[3]
    // in this zero-based vector.
    EXPECT_EQ(word(bytes, chunks[5].payload + 20), 4u);
    EXPECT_EQ(word(bytes, chunks[3].payload), 0u);

    auto read = clcc::program_binary::open(bytes.data(), bytes.size());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->source_text(), source);
    // The star stands for any options, and the view then reports the options found in the file.
    clcc::binary_target_view *found = read->find_target_view(2, 64, "*");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->options(), "-O2");
    EXPECT_EQ(found->kernel_names(), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_EQ(found->count_kernel_entries("alpha"), 2u);
    EXPECT_EQ(found->count_kernel_entries("zeta"), 1u);
    EXPECT_EQ(found->kernel_attributes("zeta"), "reqd_work_group_size(1,1,1)");
    clcc::binary_kernel_entry *entry = found->kernel_entry("alpha", 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->variant_key(), "4_1_1");
    // Asking twice must give the same object, not a second one for the same record.
    EXPECT_EQ(found->kernel_entry("alpha", 1), entry);
    // Entries count from 0, so with two of them 2 is the first index past the end.
    EXPECT_EQ(found->kernel_entry("alpha", 2), nullptr);
    clcc::binary_record copy;
    ASSERT_EQ(found->kernel_entry("zeta", 0)->get_binary(&copy), 0u);
    // Compared before the release below, after which the bytes must not be touched.
    EXPECT_EQ(std::vector<uint8_t>(copy.bytes, copy.bytes + copy.size), code_a);
    copy.release(copy.owner);
    EXPECT_EQ(read->find_target_view(2, 32, "*"), nullptr);
    // Unlike a wrong width, which gives null, options that no record has give a view without
    // kernels. A view that is not null therefore does not prove a match.
    clcc::binary_target_view *other = read->find_target_view(2, 64, "-O0");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->kernel_names().empty());
}

TEST(ClccProgramBinary, TheFirstRecordGivesTheOptionsOfAnyView)
{
    auto container = clcc::program_binary::create_for_writing(nullptr, 0);
    std::vector<uint8_t> code = {1};
    clcc::binary_record r = record_of(code);
    // The star passes over this 32-bit record and takes its options from the first 64-bit one. The
    // view is then bound to those options, so j, stored under -second, is not listed.
    container->get_target_view(2, 32, "-thirty-two")->add_kernel("k", "", &r, "");
    container->get_target_view(2, 64, "-first")->add_kernel("k", "", &r, "");
    container->get_target_view(2, 64, "-second")->add_kernel("j", "", &r, "");
    std::vector<uint8_t> bytes = finished(container.get());
    auto read = clcc::program_binary::open(bytes.data(), bytes.size());
    ASSERT_NE(read, nullptr);
    clcc::binary_target_view *view = read->find_target_view(2, 64, "*");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->options(), "-first");
    EXPECT_EQ(view->kernel_names(), std::vector<std::string>{"k"});
}

TEST(ClccProgramBinary, OpenRejectsWhatIsNotAContainer)
{
    auto container = clcc::program_binary::create_for_writing("src", 3);
    std::vector<uint8_t> code = {1, 2, 3};
    clcc::binary_record r = record_of(code);
    container->get_target_view(2, 64, "")->add_kernel("k", "", &r, "");
    // Holds CLCC, VBSX, KRNL, CLCS, STRT and TERM. It must open as it stands, so that a refusal
    // below can be put down to the one change made in each case.
    const std::vector<uint8_t> good = finished(container.get());
    ASSERT_NE(clcc::program_binary::open(good.data(), good.size()), nullptr);
    std::vector<Chunk> chunks = chunks_of(good);
    const uint32_t n = word(good, 8);

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Works on a copy, so changes do not add up. Offsets 8, 12 and 16 are the chunk count, the
    // version and the string table number.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    auto retagged = [&](size_t at, const char *tag) {
        std::vector<uint8_t> bytes = good;
        memcpy(bytes.data() + at, tag, 4);
        return bytes;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"a byte after the last chunk", longer});
    cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // A CLCC chunk of 20 bytes and one more header make 28, so 27 is the longest input that is too
    // short.
    cases.push_back({"shorter than 28 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 27)});
    cases.push_back({"another first tag", retagged(0, "XLCC")});
    cases.push_back({"version 3", patched(12, 3)});
    cases.push_back({"no chunks", patched(8, 0)});
    // Valid numbers run from 1 to N, and 0 and N + 1 are the nearest outside. The 2 below is in
    // range but names the VBSX chunk, so only a check of the tag can refuse it.
    cases.push_back({"string table index 0", patched(16, 0)});
    cases.push_back({"string table index N + 1", patched(16, n + 1)});
    cases.push_back({"string table index at a chunk that is not STRT", patched(16, 2)});
    cases.push_back({"an unknown tag", retagged(chunks[1].payload - 8, "XXXX")});
    cases.push_back({"the last chunk not TERM", retagged(chunks.back().payload - 8, "LLVM")});
    // A second CLCS in place of the kernel record, with the sizes kept.
    cases.push_back({"two CLCS chunks", retagged(chunks[2].payload - 8, "CLCS")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clcc::program_binary::open(c.bytes.data(), c.bytes.size()), nullptr);
    }
}

TEST(ClccProgramBinary, TheBuiltInProgramHoldsTheFillKernels)
{
    std::vector<uint8_t> bytes(clccp_builtin_program, clccp_builtin_program + clccp_builtin_program_size);
    std::vector<Chunk> chunks = chunks_of(bytes);
    // CLCC, 26 pairs of VBSX and KRNL, STRT and TERM: 1 + 52 + 2. There is no CLCS, as the program
    // carries no source.
    ASSERT_EQ(chunks.size(), 55u);
    EXPECT_EQ(word(bytes, chunks[0].payload), 55u);
    EXPECT_EQ(word(bytes, chunks[0].payload + 4), 4u);
    EXPECT_EQ(word(bytes, chunks[0].payload + 8), 54u);
    EXPECT_EQ(chunks[53].tag, "STRT");
    EXPECT_EQ(chunks[54].tag, "TERM");
    // Records name their texts by byte offset from the start of the STRT payload, and each text
    // ends at its NUL. The 53 is the zero-based place of chunk number 54.
    auto text = [&](uint32_t offset) {
        return std::string(reinterpret_cast<const char *>(bytes.data() + chunks[53].payload + offset));
    };
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 26; i++) {
        // Pair i lies at 1 + 2i and 2 + 2i, so the last, i = 25, is chunks[51] and chunks[52],
        // right before STRT.
        const Chunk &vbsx = chunks[1 + 2 * i], &krnl = chunks[2 + 2 * i];
        ASSERT_EQ(vbsx.tag, "VBSX");
        ASSERT_EQ(krnl.tag, "KRNL");
        EXPECT_EQ(word(bytes, vbsx.payload), 0u);
        // Seven words: the two target numbers, then the offsets of options, variant key and name,
        // the number of the binary's chunk at 20, and the offset of the attributes at 24.
        EXPECT_EQ(krnl.size, 28u);
        EXPECT_EQ(word(bytes, krnl.payload), 2u);
        EXPECT_EQ(word(bytes, krnl.payload + 4), 64u);
        EXPECT_EQ(text(word(bytes, krnl.payload + 8)), "-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer");
        EXPECT_EQ(text(word(bytes, krnl.payload + 12)), "");
        // One shared empty text for the variant key and the attributes.
        EXPECT_EQ(word(bytes, krnl.payload + 12), word(bytes, krnl.payload + 24));
        // Chunk numbers start at 1, so this is the VBSX just before: for i = 0 the number 2 means
        // chunks[1].
        EXPECT_EQ(word(bytes, krnl.payload + 20), 2 + 2 * i);
        names.push_back(text(word(bytes, krnl.payload + 16)));
    }
    EXPECT_EQ(names.front(), "fill_buffer_1");
    EXPECT_EQ(names[7], "fill_buffer_128");
    EXPECT_EQ(names[8], "fill_image1d_int4");
    EXPECT_EQ(names.back(), "fill_image3d_float4");
}

// The first parameter is the user pointer of the stream callbacks, which neither function needs;
// the writer below is set up with null for it.
void *test_alloc(void *, size_t size)
{
    return malloc(size);
}

void test_free(void *, void *pointer)
{
    free(pointer);
}

// The VBS2 binary of a compute kernel whose uniforms hold `symbol`, its
// details giving `words` 32-bit words.
std::vector<uint8_t> compute_binary(const std::string &symbol, uint32_t size, bool with_details = true)
{
    // Each struct is cleared first, so a field not set below is zero or null. They are linked by
    // pointers to locals, so the tree must be written out before this function returns.
    cmpbe_chunk_VBS2 root;
    memset(&root, 0, sizeof root);
    root.version = VBS2_FORMAT_VERSION;
    root.vehw.core = 3;
    cmpbe_chunk_CCOM compute;
    memset(&compute, 0, sizeof compute);
    compute.cmmn.vela.lang = 1;
    static u8 code[16] = {};
    cmpbe_chunk_EBIN binary;
    memset(&binary, 0, sizeof binary);
    binary.objc = {sizeof code, code};
    compute.cmmn.nof_ebin = 1;
    compute.cmmn.ebin = &binary;
    // A text is a length and a pointer, with no NUL counted.
    compute.kern.name = {1, reinterpret_cast<u8 *>(const_cast<char *>("k"))};
    cmpbe_chunk_TPGE scalar;
    memset(&scalar, 0, sizeof scalar);
    scalar.scalar_type = 1;
    scalar.vector_size = 1;
    scalar.scalar_size = 2;
    scalar.stride = 4;
    cmpbe_chunk_SYMD details;
    memset(&details, 0, sizeof details);
    // The value the test expects back. Its 12 differs from the stride of 4 above, so a size taken
    // from the type would be noticed.
    details.size = size;
    cmpbe_chunk_SYMB uniform;
    memset(&uniform, 0, sizeof uniform);
    uniform.name = {static_cast<u32>(symbol.size()), reinterpret_cast<u8 *>(const_cast<char *>(symbol.c_str()))};
    uniform.type.tpge = &scalar;
    // Without details the symbol keeps its name and type, which leaves the missing size as the
    // only difference.
    uniform.symd = with_details ? &details : nullptr;
    compute.cmmn.suni.count = 1;
    compute.cmmn.suni.symb = &uniform;
    root.ccom = &compute;
    vbs2_stream writer;
    memset(&writer, 0, sizeof writer);
    EXPECT_EQ(vbs2_stream_init_writer(&writer, test_alloc, test_free, nullptr), 0u);
    EXPECT_EQ(vbs2_write_binary(&writer, &root), 0u);
    // Copied out before the stream is terminated, since the buffer belongs to the stream.
    std::vector<uint8_t> bytes(writer.buffer, writer.buffer + writer.size);
    vbs2_stream_term(&writer);
    return bytes;
}

class ClccCompiler : public ::testing::Test {
  protected:
    // Runs for tests that never call make() as well, so destroy has to accept null.
    void TearDown() override { clcc::compiler::destroy(compiler_); }
    // Calling this again is how a test starts afresh. Kernels and logs of the earlier compiler
    // must not be used afterwards. The member is cleared before create, so a failed creation
    // leaves no stale pointer for TearDown to destroy twice.
    clcc::compiler *make(uint32_t bits = 64)
    {
        clcc::compiler::destroy(compiler_);
        compiler_ = nullptr;
        EXPECT_EQ(clcc::compiler::create({2, bits, 0, 0}, &compiler_), 0u);
        return compiler_;
    }
    // Copies the names into strings, because a test may keep them past the compiler that gave
    // them.
    std::vector<std::string> names()
    {
        clcc::kernel_list list{0, nullptr};
        EXPECT_EQ(compiler_->get_kernels(&list), 0u);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list.count; i++)
            out.push_back(list.names[i]);
        return out;
    }
    clcc::compiler *compiler_ = nullptr;
};

TEST_F(ClccCompiler, CreationRecordsItCannotServeAreRefused)
{
    clcc::compiler *c = nullptr;
    // Each refused record differs in one number from the {2, 64, 0, 0} that make() uses. The
    // pointer stays null, so there is nothing to destroy.
    EXPECT_EQ(clcc::compiler::create({1, 64, 0, 0}, &c), 32u);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(clcc::compiler::create({2, 16, 0, 0}, &c), 32u);
    EXPECT_EQ(c, nullptr);
}

TEST_F(ClccCompiler, BuiltInKernelsAreTakenByName)
{
    make();
    // The list is split at semicolons. An empty name, an unknown one and a repeat are passed over,
    // and the call succeeds because two names were found.
    EXPECT_EQ(compiler_->create_builtin_kernels("fill_buffer_4;;fill_image2d_uint4;no_such_kernel;fill_buffer_4"), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"fill_buffer_4", "fill_image2d_uint4"}));
    clcc::kernel *k = nullptr;
    EXPECT_EQ(compiler_->get_kernel("fill_image2d_uint4", &k), 0u);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->get_current_variant(), nullptr);
    EXPECT_NE(k->get_current_variant()->get_code().size, 0u);
    // Only the kernels asked for are taken, and this one was not in the list.
    EXPECT_EQ(compiler_->get_kernel("fill_buffer_8", &k), 35u);
    // A program of no fill kernel is no program (the earlier kernels of a
    // compiler would stay).
    make();
    EXPECT_EQ(compiler_->create_builtin_kernels("no_such_kernel"), 31u);
    // The records of the built-in program are all for 64 bits, so a 32-bit compiler finds nothing,
    // with the same status as for an unknown name.
    make(32);
    EXPECT_EQ(compiler_->create_builtin_kernels("fill_buffer_4"), 31u);
}

TEST_F(ClccCompiler, ABinaryWrittenLoadsBackWithItsKernels)
{
    make();
    std::vector<uint8_t> bytes(clccp_builtin_program, clccp_builtin_program + clccp_builtin_program_size);
    uint32_t kind = 0;
    ASSERT_EQ(compiler_->load_binary(bytes.data(), bytes.size(), &kind), 0u);
    EXPECT_EQ(kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_EXECUTABLE));
    EXPECT_EQ(names().size(), 26u);
    clcc::binary_data written{nullptr, 0};
    ASSERT_EQ(compiler_->write_binary(&written), 0u);
    // Copied now, because the make() below destroys the compiler that wrote it.
    std::vector<uint8_t> again(written.pointer, written.pointer + written.size);
    std::vector<std::string> before = names();
    make();
    ASSERT_EQ(compiler_->load_binary(again.data(), again.size(), &kind), 0u);
    EXPECT_EQ(names(), before);
    make(32);
    // The very bytes that loaded above are refused for the other width, and no kernel is left half
    // loaded.
    EXPECT_EQ(compiler_->load_binary(again.data(), again.size(), &kind), 31u);
    EXPECT_TRUE(names().empty());
}

// A program restored from kernel code alone has no module to size its
// program-scope variables by: the size is the one the code's symbol
// details state, for that symbol only; code without the details leaves
// the size as it was.
TEST_F(ClccCompiler, ProgramScopeSizeIsTheOneTheSymbolsDetailsState)
{
    struct Case {
        const char *symbol;
        bool details;
        uint64_t size;
    };
    // The second row takes away the details and the third the name. Each alone must be enough to
    // leave the size at 0.
    const Case cases[] = {
        {"__bifl_psv_const_init", true, 12},
        {"__bifl_psv_const_init", false, 0},
        {"another", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        SCOPED_TRACE(c.details);
        make();
        std::vector<uint8_t> code = compute_binary(c.symbol, 12, c.details);
        // Neither source nor module goes in, so the kernel's code is the only place the size can
        // come from.
        auto container = clcc::program_binary::create_for_writing(nullptr, 0);
        clcc::binary_record first = record_of(code);
        container->get_target_view(2, 64, "")->add_kernel("a", "", &first, "");
        std::vector<uint8_t> bytes = finished(container.get());
        ASSERT_EQ(compiler_->load_binary(bytes.data(), bytes.size(), nullptr), 0u);
        // 99 is none of the expected sizes, so the call must store its answer even when that is 0.
        uint64_t size = 99;
        EXPECT_EQ(compiler_->get_global_variable_total_size(&size), 0u);
        EXPECT_EQ(size, c.size);
    }
}

// The same for a program built from source: its kernel's code alone
// gives back the size the program had.
TEST_F(ClccCompiler, AProgramRestoredFromItsKernelCodeKeepsItsProgramScopeSize)
{
    make();
    ASSERT_EQ(compiler_->build("global int table[6] = {1, 2, 3, 4, 5, 6};\n"
                               "kernel void k(global int *out) { out[0] = table[2]; }",
                               "-cl-std=CL2.0"),
              0u)
        << compiler_->get_build_log();
    uint64_t built = 0;
    ASSERT_EQ(compiler_->get_global_variable_total_size(&built), 0u);
    // With 0 here the comparison at the end could pass without anything having been restored.
    ASSERT_GT(built, 0u);
    clcc::kernel *k = nullptr;
    ASSERT_EQ(compiler_->get_kernel("k", &k), 0u) << compiler_->get_build_log();
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->get_current_variant(), nullptr);
    clcc::variant_code code = k->get_current_variant()->get_code();
    ASSERT_NE(code.size, 0u);
    std::vector<uint8_t> copy(code.data, code.data + code.size);
    // Only the kernel's code is carried over, not the source or the module it was built from.
    auto container = clcc::program_binary::create_for_writing(nullptr, 0);
    clcc::binary_record record = record_of(copy);
    container->get_target_view(2, 64, "")->add_kernel("k", "", &record, "");
    std::vector<uint8_t> bytes = finished(container.get());
    // A new compiler, so the size cannot be one remembered from the build.
    make();
    ASSERT_EQ(compiler_->load_binary(bytes.data(), bytes.size(), nullptr), 0u) << compiler_->get_build_log();
    uint64_t restored = 0;
    EXPECT_EQ(compiler_->get_global_variable_total_size(&restored), 0u);
    EXPECT_EQ(restored, built);
}

TEST_F(ClccCompiler, SourceAndIntermediateLanguageTakeTheSteps)
{
    make();
    EXPECT_EQ(compiler_->build("kernel void k() {}", ""), 0u);
    EXPECT_EQ(names(), std::vector<std::string>{"k"});
    EXPECT_EQ(compiler_->compile("kernel void k( {}", "", 0, nullptr, nullptr), 61u);
    // The brace is the 16th character of the line, where a parameter or a closing parenthesis was
    // due.
    EXPECT_NE(std::string(compiler_->get_build_log()).find("<source>:1:16: error: "), std::string::npos);

    // A SPIR-V module takes the real steps: it compiles, and its build
    // ends where every program without kernels does.
    std::vector<uint8_t> spirv = clcctest::minimal_spirv_module();
    clcc::il_module *module = nullptr;
    ASSERT_EQ(clcc::validate_il(&module, spirv.data(), spirv.size()), 0u);
    struct Case {
        const char *what;
        bool build;
        uint32_t status;
        const char *log;
    };
    const Case cases[] = {{"build", true, 14, "error: program contains no kernel information"},
                          {"compile", false, 0, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make();
        ASSERT_EQ(compiler_->load_il(module), 0u);
        // Both calls work on what load_il gave: build_loaded takes no source, and compile is
        // passed null for it. Only the build asks for a kernel, so the same module compiles with 0
        // and builds with 14.
        EXPECT_EQ(c.build ? compiler_->build_loaded("") : compiler_->compile(nullptr, "", 0, nullptr, nullptr),
                  c.status);
        EXPECT_NE(std::string(compiler_->get_build_log()).find(c.log), std::string::npos) << compiler_->get_build_log();
        EXPECT_TRUE(names().empty());
    }
    // Destroyed once, after two compilers have loaded it, so load_il does not take it over. The
    // second compiler lives on until TearDown and must not need it by then.
    clcc::il_module_destroy(module);
}

TEST_F(ClccCompiler, IntermediateLanguageMustBeAValidModule)
{
    const std::vector<uint8_t> good = clcctest::minimal_spirv_module();
    std::vector<uint8_t> swapped = good;
    // Reverses the bytes within each word. The module means the same in the other byte order,
    // which a reader can tell from the magic word, so it has to be accepted.
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4) {
        std::swap(swapped[i], swapped[i + 3]);
        std::swap(swapped[i + 1], swapped[i + 2]);
    }
    std::vector<uint8_t> other_magic = good;
    // One flipped bit makes the magic match in neither byte order.
    other_magic[0] ^= 0x10;
    std::vector<uint8_t> not_words = good;
    // One byte more, so the size is no longer a multiple of four.
    not_words.push_back(0);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        uint32_t status;
    };
    // A SPIR-V header is five words. The slice of 20 bytes is a whole header with no instruction
    // after it, and the one of 16 lacks the header's last word.
    const Case cases[] = {
        {"SPIR-V", good, 0},
        {"byte-swapped", swapped, 0},
        {"other magic", other_magic, 18},
        {"the header alone", std::vector<uint8_t>(good.begin(), good.begin() + 20), 18},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 16), 18},
        {"not words", not_words, 18},
        {"an unknown instruction",
         [&] {
             std::vector<uint8_t> bytes = good;
             // The last instruction is three words long, so it starts 12 bytes before the end.
             // Only the low byte of its first word changes; the word count in the upper half stays
             // right, and the opcode alone is at fault.
             bytes[bytes.size() - 12] = 0xFF; // the memory model's opcode
             return bytes;
         }(),
         18},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a pointer that is neither null nor valid, so a refusal must store null. If it
        // left the value alone, the destroy below would be handed this address.
        clcc::il_module *module = reinterpret_cast<clcc::il_module *>(1);
        EXPECT_EQ(clcc::validate_il(&module, c.bytes.data(), c.bytes.size()), c.status);
        EXPECT_EQ(module != nullptr, c.status == 0);
        clcc::il_module_destroy(module);
    }
    clcc::il_module_destroy(nullptr);
}

} // namespace
