// Programs from binaries and back through the compiler object: containers
// with compiled variants, program modules and library records, plain
// bitcode, the built-in fill kernels, and the container written out again.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "tests/compiler/clcc/clcc_compiler_fixture.h"
#include "tests/compiler/clcc/clcc_test_code.h"
#include "tests/compiler/clcc/container_fuzz_one.h"
#include "tests/compiler/clcc/load_binary_fuzz_one.h"
#include "tests/compiler/llvm-changes/llx_bitcode_counts.h"

namespace {

// Code of two kernels that the VBS2 reader takes: a container whose code
// does not read is refused.
const std::vector<uint8_t> code_a_bytes = clcctest::readable_code("fill_buffer_4");
// A second kernel's code, so that a container can hold two different records.
const std::vector<uint8_t> code_b_bytes = clcctest::readable_code("fill_buffer_8");
// These pointers have to be defined after the vectors they point into, because globals of one file
// are initialized from top to bottom.
const uint8_t *const code_a = code_a_bytes.data();
const uint8_t *const code_b = code_b_bytes.data();

// The record only points at the bytes, so the caller must keep them alive while the record is in
// use.
clcc::binary_record record_of(const uint8_t *bytes, size_t size)
{
    clcc::binary_record record;
    record.size = static_cast<uint32_t>(size);
    record.bytes = bytes;
    return record;
}

// Serializes the container into a buffer of its own, which a test can load after the writer is
// gone.
std::vector<uint8_t> finished(clcc::program_binary *container)
{
    std::vector<uint8_t> bytes;
    container->finish(&bytes);
    return bytes;
}

// Adds to the compiler fixture the helpers for a round trip: writing a compiler's program out as
// bytes, listing its variants, and making small modules to put into containers.
class ClccBinariesTest : public ClccCompilerFixture {
  protected:
    static std::vector<uint8_t> written(clcc::compiler *c, uint32_t expected = 0)
    {
        // Starts empty, so that a write that fails and leaves it alone gives an empty vector.
        clcc::binary_data out{nullptr, 0};
        EXPECT_EQ(c->write_binary(&out), expected) << log(c);
        // Copies the bytes, so the result does not depend on memory the compiler may hold.
        return std::vector<uint8_t>(out.pointer, out.pointer + out.size);
    }
    // Each kernel's variant keys, in the kernel's order.
    static std::vector<std::string> variant_names(clcc::compiler *c)
    {
        std::vector<std::string> out;
        // The names run through the kernels in map order. A kernel k with the keys "" and "2_1_1"
        // contributes k and k2_1_1.
        for (const auto &entry : c->kernels)
            for (const auto &v : entry.second->get_variants())
                out.push_back(v->name());
        return out;
    }
    // A module of the compiler's target with a kernel `k`, as bitcode would
    // carry it.
    std::unique_ptr<llvm::Module> program_module(llvm::LLVMContext &context, const char *name = "k")
    {
        // The name goes in twice, as the function and in the opencl.kernels metadata that lists it
        // as a kernel. The two must match or the metadata refers to an undefined function.
        const std::string text = std::string("target datalayout = \"e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32\"\n"
                                             "target triple = \"drovane\"\n"
                                             "define spir_kernel void @") +
                                 name +
                                 "(i32 addrspace(1)* %out) {\n  store i32 7, i32 addrspace(1)* %out\n"
                                 "  ret void\n}\n!opencl.kernels = !{!0}\n!0 = !{void (i32 addrspace(1)*)* @" +
                                 name + "}\n";
        llvm::SMDiagnostic error;
        // The module lives in the given context, which must therefore outlive it.
        std::unique_ptr<llvm::Module> m = llvm::parseAssemblyString(text, error, context);
        EXPECT_NE(m, nullptr) << error.getMessage().str();
        return m;
    }
    static std::vector<uint8_t> bitcode_of(const llvm::Module &m)
    {
        std::string bytes;
        llvm::raw_string_ostream out(bytes);
        llvm::WriteBitcodeToFile(m, out);
        // The stream may still hold bytes back, so it is flushed before the string is read.
        out.flush();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // A member of the fixture, so it outlives the modules that the test bodies make in it.
    llvm::LLVMContext writer_context_;
};

TEST_F(ClccBinariesTest, BuiltInKernelsAreRestoredByName)
{
    clcc::compiler *c = make();
    // The empty piece between the two ';' names nothing and is skipped.
    ASSERT_EQ(c->create_builtin_kernels("fill_buffer_4;;fill_image2d_uint4"), 0u) << log(c);
    EXPECT_EQ(names(c), (std::vector<std::string>{"fill_buffer_4", "fill_image2d_uint4"}));
    EXPECT_EQ(c->kernels.size(), 2u);
    // The kernels come back as compiled code, so there is no module to build from.
    EXPECT_EQ(c->module, nullptr);
    EXPECT_EQ(c->program_kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_EXECUTABLE));
    // The carried options are parsed in build mode.
    EXPECT_EQ(c->config->cl_version, 200u);
    EXPECT_EQ(c->config->joined_options(), "-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer");
    EXPECT_EQ(log(c), "");

    struct Case {
        uint32_t bits;
        const char *names;
        uint32_t status;
    };
    // A wrong address size, an unknown name, an empty list and a null list all give status 31 and
    // leave no kernels behind.
    const Case cases[] = {
        {32, "fill_buffer_4", 31}, // the driver carries 64-bit code only
        {64, "no_such_kernel", 31},
        {64, "", 31},
        {64, nullptr, 31},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.names != nullptr ? k.names : "(none)");
        clcc::compiler *other = make(k.bits);
        EXPECT_EQ(other->create_builtin_kernels(k.names), k.status);
        EXPECT_TRUE(names(other).empty());
    }
}

TEST_F(ClccBinariesTest, ABinaryOnlyContainerRoundTrips)
{
    auto writer = clcc::program_binary::create_for_writing(nullptr, 0);
    // The target numbers and the options identify the view. The reader below has to ask with the
    // same 2 and 64 to find it again.
    clcc::binary_target_view *view = writer->get_target_view(2, 64, "-cl-std=CL2.0");
    clcc::binary_record a = record_of(code_a, code_a_bytes.size()), b = record_of(code_b, code_b_bytes.size());
    // The empty key is the kernel's identity variant. k gets two variants with different code and
    // m just one, so a mix-up of kernels or variants would show.
    ASSERT_NE(view->add_kernel("k", "", &a, "attrs"), nullptr);
    ASSERT_NE(view->add_kernel("k", "2_1_1", &b, "attrs"), nullptr);
    ASSERT_NE(view->add_kernel("m", "", &b, ""), nullptr);
    std::vector<uint8_t> bytes = finished(writer.get());

    clcc::compiler *c = make();
    uint32_t kind = 0;
    ASSERT_EQ(c->load_binary(bytes.data(), bytes.size(), &kind), 0u) << log(c);
    EXPECT_EQ(kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_EXECUTABLE));
    EXPECT_EQ(c->module, nullptr);
    EXPECT_EQ(names(c), (std::vector<std::string>{"k", "m"}));
    EXPECT_EQ(variant_names(c), (std::vector<std::string>{"k", "k2_1_1", "m"}));
    EXPECT_EQ(c->kernels.at("k")->attributes(), "attrs");
    EXPECT_EQ(c->config->cl_version, 200u);
    clcc::kernel *k = nullptr;
    ASSERT_EQ(c->get_kernel("k", &k), 0u);
    ASSERT_NE(k->get_current_variant(), nullptr);
    // The current variant after loading is the identity variant: its size is that of code_a, while
    // 2_1_1 was given code_b.
    EXPECT_EQ(k->get_current_variant()->get_code().size, code_a_bytes.size());

    // Written again, the binary carries the same kernels and variants and
    // no module.
    std::vector<uint8_t> again = written(c);
    llvm::LLVMContext reader_context;
    auto reader = clcc::program_binary::open(again.data(), again.size(), &reader_context);
    ASSERT_NE(reader, nullptr);
    // With "*" the view is found without naming its options, which the next check then reads back.
    clcc::binary_target_view *back = reader->find_target_view(2, 64, "*");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->options(), "-cl-std=CL2.0");
    EXPECT_EQ(back->kernel_names(), (std::vector<std::string>{"k", "m"}));
    EXPECT_EQ(back->count_kernel_entries("k"), 2u);
    EXPECT_FALSE(back->kernel_entry("k", 0)->has_chunk(3));
    // Loading the rewritten bytes shows that what write_binary produces is itself accepted, with
    // the same kernels and variants.
    clcc::compiler *reloaded = make();
    ASSERT_EQ(reloaded->load_binary(again.data(), again.size(), nullptr), 0u) << log(reloaded);
    EXPECT_EQ(names(reloaded), names(c));
    EXPECT_EQ(variant_names(reloaded), variant_names(c));

    // Kernels for 64-bit addresses only: a 32-bit compiler finds nothing,
    // and is told the kind it is left with.
    clcc::compiler *narrow = make(32);
    // 99 is no expected answer, so the check below proves that a failed load still sets the kind.
    kind = 99;
    EXPECT_EQ(narrow->load_binary(bytes.data(), bytes.size(), &kind), 31u);
    EXPECT_EQ(kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_NONE));
    EXPECT_TRUE(names(narrow).empty());
}

TEST_F(ClccBinariesTest, RecordsThatCannotBeRestoredRefuseTheBinary)
{
    // The two modules define different kernels, so the case with both is not refused for a name
    // defined twice.
    std::unique_ptr<llvm::Module> one = program_module(writer_context_, "k");
    std::unique_ptr<llvm::Module> two = program_module(writer_context_, "m");
    clcc::binary_record a = record_of(code_a, code_a_bytes.size());
    struct Case {
        const char *what;
        // A plain function pointer, which the lambdas convert to only because they capture
        // nothing. That is why the record and both modules are passed in even where a case ignores
        // them.
        void (*fill)(clcc::binary_target_view *, const clcc::binary_record &, const llvm::Module *,
                     const llvm::Module *);
    };
    const Case cases[] = {
        {"a key that does not read", [](clcc::binary_target_view *v, const clcc::binary_record &r, const llvm::Module *,
                                        const llvm::Module *) { v->add_kernel("k", "x", &r, ""); }},
        {"variants without the identity variant",
         [](clcc::binary_target_view *v, const clcc::binary_record &r, const llvm::Module *, const llvm::Module *) {
             // The same record under the empty key would load, so what is refused here is the lack
             // of an identity variant.
             v->add_kernel("k", "2_1_1", &r, "");
         }},
        {"two executable modules",
         [](clcc::binary_target_view *v, const clcc::binary_record &, const llvm::Module *p, const llvm::Module *q) {
             // There is no code in these two records, only a module each.
             v->add_kernel("k", "", nullptr, p, nullptr, nullptr, "");
             v->add_kernel("m", "", nullptr, q, nullptr, nullptr, "");
         }},
        {"no record with code or a module",
         [](clcc::binary_target_view *v, const clcc::binary_record &, const llvm::Module *, const llvm::Module *) {
             v->add_kernel("k", "", nullptr, "");
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets its own writer and compiler, so nothing from one refused binary can
        // influence the next.
        auto writer = clcc::program_binary::create_for_writing(nullptr, 0);
        k.fill(writer->get_target_view(2, 64, ""), a, one.get(), two.get());
        std::vector<uint8_t> bytes = finished(writer.get());
        clcc::compiler *c = make();
        EXPECT_EQ(c->load_binary(bytes.data(), bytes.size(), nullptr), 31u) << log(c);
        // A refusal must not leave behind the kernels read before the bad record.
        EXPECT_TRUE(names(c).empty());
    }
}

// A kernel whose code does not read as VBS2 would make a program whose
// kernels cannot be made: the container is refused as a whole.
TEST_F(ClccBinariesTest, CodeThatDoesNotReadRefusesTheBinary)
{
    // Drops the last four bytes, so the code begins correctly and ends too early. The other case
    // is wrong from its first byte.
    const std::vector<uint8_t> cut(code_a_bytes.begin(), code_a_bytes.end() - 4);
    const std::vector<uint8_t> placeholder = {1, 2, 3, 4};
    for (const std::vector<uint8_t> *code : {&cut, &placeholder}) {
        SCOPED_TRACE(code == &cut ? "cut short" : "not VBS2");
        auto writer = clcc::program_binary::create_for_writing(nullptr, 0);
        clcc::binary_target_view *view = writer->get_target_view(2, 64, "");
        // Kernel a is readable, so the refusal can only come from b, and the final check shows
        // that a is not kept either.
        clcc::binary_record readable = record_of(code_b, code_b_bytes.size());
        clcc::binary_record unreadable = record_of(code->data(), code->size());
        ASSERT_NE(view->add_kernel("a", "", &readable, ""), nullptr);
        ASSERT_NE(view->add_kernel("b", "", &unreadable, ""), nullptr);
        std::vector<uint8_t> bytes = finished(writer.get());
        clcc::compiler *c = make();
        EXPECT_EQ(c->load_binary(bytes.data(), bytes.size(), nullptr), 31u) << log(c);
        EXPECT_TRUE(names(c).empty());
    }
}

TEST_F(ClccBinariesTest, TheProgramModuleOfTheRecordsIsLinked)
{
    std::unique_ptr<llvm::Module> program = program_module(writer_context_);
    auto writer = clcc::program_binary::create_for_writing(nullptr, 0);
    clcc::binary_target_view *view = writer->get_target_view(2, 64, "-cl-std=CL1.2");
    // The record has a module in place of code, so loading has to link the module and cannot
    // restore a variant.
    ASSERT_NE(view->add_kernel("k", "", nullptr, program.get(), nullptr, nullptr, ""), nullptr);
    std::vector<uint8_t> bytes = finished(writer.get());
    clcc::compiler *c = make();
    uint32_t kind = 0;
    ASSERT_EQ(c->load_binary(bytes.data(), bytes.size(), &kind), 0u) << log(c);
    EXPECT_EQ(kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_EXECUTABLE));
    ASSERT_NE(c->module, nullptr);
    EXPECT_TRUE(c->kernels.empty()) << "no compiled code: the kernel is built on request";
    EXPECT_EQ(names(c), std::vector<std::string>{"k"});
    // The version follows the options stored with the view: CL1.2 gives 120, where the CL2.0 view
    // above gave 200.
    EXPECT_EQ(c->config->cl_version, 120u);
}

TEST_F(ClccBinariesTest, ALibraryRecordGivesACompiledObjectOrLibrary)
{
    std::unique_ptr<llvm::Module> program = program_module(writer_context_);
    struct Case {
        const char *options;
        uint32_t status;
        uint32_t kind;
    };
    // The recorded options decide the kind: -create-library makes a library, other valid options a
    // compiled object. Options that do not parse give 32, not the 31 of the other refusals here.
    const Case cases[] = {
        {"-create-library", 0, clcc::PROGRAM_KIND_LIBRARY},
        {"-cl-std=CL2.0", 0, clcc::PROGRAM_KIND_COMPILED_OBJECT},
        {"-no-such-option", 32, clcc::PROGRAM_KIND_NONE},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.options);
        auto writer = clcc::program_binary::create_for_writing(nullptr, 0);
        ASSERT_NE(writer->add_library(2, 64, k.options, program.get()), nullptr);
        std::vector<uint8_t> bytes = finished(writer.get());
        clcc::compiler *c = make();
        uint32_t kind = 99;
        EXPECT_EQ(c->load_binary(bytes.data(), bytes.size(), &kind), k.status) << log(c);
        EXPECT_EQ(c->program_kind, k.kind);
        EXPECT_EQ(kind, k.kind);
        // The module must be present exactly when the load succeeded.
        EXPECT_EQ(c->module != nullptr, k.status == 0);
        if (k.status != 0)
            continue;
        // Written out, it is a library record with the module again.
        std::vector<uint8_t> again = written(c);
        // Declared before the reader and the module, so that it is destroyed after both.
        llvm::LLVMContext reader_context;
        auto reader = clcc::program_binary::open(again.data(), again.size(), &reader_context);
        ASSERT_NE(reader, nullptr);
        clcc::binary_library_view *library = reader->find_library(2, 64);
        ASSERT_NE(library, nullptr);
        // The options have to survive the rewrite, since loading takes the kind from them.
        EXPECT_EQ(library->options, k.options);
        // The caller owns the module that library_module returns, hence the unique_ptr.
        std::unique_ptr<llvm::Module> module(reader->library_module(library));
        ASSERT_NE(module, nullptr);
        EXPECT_NE(module->getFunction("k"), nullptr);
    }
    // A library for 64-bit addresses does not serve a 32-bit compiler.
    auto writer = clcc::program_binary::create_for_writing(nullptr, 0);
    writer->add_library(2, 64, "", program.get());
    std::vector<uint8_t> bytes = finished(writer.get());
    // The options are empty and the module is good, so only the address size can cause this
    // refusal.
    EXPECT_EQ(make(32)->load_binary(bytes.data(), bytes.size(), nullptr), 31u);
}

TEST_F(ClccBinariesTest, KeptSourceIsCompiledAgain)
{
    const char source[] = "kernel void k(global int *p) { *p = 1; }";
    // The length leaves out the terminating zero, so the source read back compares equal to the
    // literal.
    auto writer = clcc::program_binary::create_for_writing(source, strlen(source));
    clcc::binary_target_view *view = writer->get_target_view(2, 64, "-cl-std=CL2.0");
    // A record of a kernel whose code this target cannot use leaves the
    // source to compile.
    ASSERT_NE(view->add_kernel("k", "", nullptr, ""), nullptr);
    std::vector<uint8_t> bytes = finished(writer.get());
    clcc::compiler *c = make();
    // An equally empty record was refused in the container without source above. The kept source
    // is what makes this load succeed.
    ASSERT_EQ(c->load_binary(bytes.data(), bytes.size(), nullptr), 0u) << log(c);
    ASSERT_NE(c->module, nullptr);
    EXPECT_EQ(c->source_text, source);
    EXPECT_EQ(names(c), std::vector<std::string>{"k"});
}

// A compiled object written out and read back is a link input like the
// original: its module travels in the library record.
TEST_F(ClccBinariesTest, ARestoredCompiledObjectLinks)
{
    clcc::compiler *object = make();
    // compile stops at an object that still has to be linked, so the bytes written from it carry a
    // module and not finished kernels.
    ASSERT_EQ(object->compile("kernel void k(global int *p) { *p = 1; }", "", 0, nullptr, nullptr), 0u) << log(object);
    std::vector<uint8_t> bytes = written(object);
    clcc::compiler *restored = make();
    uint32_t kind = 0;
    ASSERT_EQ(restored->load_binary(bytes.data(), bytes.size(), &kind), 0u) << log(restored);
    EXPECT_EQ(kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_COMPILED_OBJECT));
    clcc::compiler *linked = make();
    // The restored object is passed as an array of one input. Linking turns its kind from compiled
    // object to executable.
    ASSERT_EQ(linked->link("", 1, &restored, &kind), 0u) << log(linked);
    EXPECT_EQ(kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_EXECUTABLE));
    EXPECT_EQ(names(linked), std::vector<std::string>{"k"});
}

// Bitcode arrives in a buffer of exactly its size (the sanitizers check
// that nothing reads past it) and builds with the options it records.
TEST_F(ClccBinariesTest, BitcodeBuildsWithTheOptionsItRecords)
{
    struct Case {
        const char *what;
        const char *options; // NULL: none recorded
        const char *triple;
        uint32_t status;
        uint32_t kind;
    };
    // The two refusals differ in the kind they leave: options that do not parse are found after
    // the binary was taken as an executable, while a foreign triple leaves no kind at all.
    const Case cases[] = {
        {"recorded options", "-cl-std=CL2.0", "drovane", 0, clcc::PROGRAM_KIND_EXECUTABLE},
        {"no options", nullptr, "drovane", 0, clcc::PROGRAM_KIND_EXECUTABLE},
        {"options that do not parse", "-no-such-option", "drovane", 31, clcc::PROGRAM_KIND_EXECUTABLE},
        {"another target", "-cl-std=CL2.0", "spir64-unknown-unknown", 31, clcc::PROGRAM_KIND_NONE},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::unique_ptr<llvm::Module> m = program_module(writer_context_);
        // Replaces the triple of the module's text, so only the last case differs from the
        // compiler's target.
        m->setTargetTriple(k.triple);
        if (k.options != nullptr) {
            llvm::NamedMDNode *named = m->getOrInsertNamedMetadata("opencl.build_options");
            // The options are recorded as one metadata node holding a string. With a null in the
            // table the named metadata is not created at all.
            named->addOperand(llvm::MDNode::get(writer_context_, {llvm::MDString::get(writer_context_, k.options)}));
        }
        std::vector<uint8_t> bitcode = bitcode_of(*m);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bitcode.size()]);
        memcpy(exact.get(), bitcode.data(), bitcode.size());
        clcc::compiler *c = make();
        uint32_t kind = 99;
        EXPECT_EQ(c->load_binary(exact.get(), bitcode.size(), &kind), k.status) << log(c);
        EXPECT_EQ(kind, k.kind);
        if (k.status != 0)
            continue;
        // Without recorded options the version falls back to 120.
        EXPECT_EQ(c->config->cl_version, k.options != nullptr ? 200u : 120u);
        EXPECT_EQ(names(c), std::vector<std::string>{"k"});
    }
    // Starts with the bitcode signature but breaks off after seven bytes, so recognizing the
    // format is not enough to accept it.
    const uint8_t garbage[] = {'B', 'C', 0xc0, 0xde, 1, 2, 3};
    clcc::compiler *c = make();
    EXPECT_EQ(c->load_binary(garbage, sizeof garbage, nullptr), 31u);
    EXPECT_EQ(c->module, nullptr);
}

// Bitcode whose counts its bytes cannot hold, on which LLVM's reader would
// allocate gigabytes: refused as a binary, with the compiler as it was.
TEST_F(ClccBinariesTest, BitcodeWhoseCountsExceedItsBytesIsRefused)
{
    // The first input has 1 << 30 in one count and the second 1 << 27 in the other, so each count
    // is tested as the oversized one.
    for (const std::string &bytes : {llxCountedBitcode(1u << 30, 1), llxCountedBitcode(2, 1u << 27)}) {
        clcc::compiler *c = make();
        uint32_t kind = 99;
        EXPECT_EQ(c->load_binary(bytes.data(), bytes.size(), &kind), 31u) << log(c);
        EXPECT_EQ(kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_NONE));
        EXPECT_EQ(c->module, nullptr);
    }
}

TEST_F(ClccBinariesTest, AWriteThatMissesAKernelFails)
{
    clcc::compiler *c = make();
    ASSERT_EQ(c->create_builtin_kernels("fill_buffer_4"), 0u);
    std::vector<uint8_t> first = written(c);
    // The first write succeeds, which ties the later failure to the variant added in between.
    ASSERT_FALSE(first.empty());
    // A second default variant makes the kernel's entries collide.
    clcc::binary_record twice = record_of(code_a, code_a_bytes.size());
    // The variant name equals the kernel name, so its key is empty, just like that of the variant
    // already there.
    ASSERT_TRUE(c->kernels.at("fill_buffer_4")->load_variant("fill_buffer_4", twice, ""));
    // Starts with a made-up pointer and size, so the checks below prove that a failed write clears
    // both. The pointer is never read through.
    clcc::binary_data out{reinterpret_cast<const uint8_t *>(1), 1};
    EXPECT_EQ(c->write_binary(&out), 31u);
    EXPECT_EQ(out.pointer, nullptr);
    EXPECT_EQ(out.size, 0u);
}

} // namespace

namespace {

// A bounded, deterministic share of the fuzzing of load_binary: edited
// binaries load or are refused, and what loads is written out again.
TEST(ClccLoadBinaryFuzz, EditedBinariesLoadSafely)
{
    // Unedited, the binary reaches the restore's every road: compiled
    // variants, the program module's link, the program-scope size.
    const std::vector<uint8_t> &seed = clcctest::load_binary_fuzz_seed();
    // Made without the fixture, so this test has to destroy the compiler itself.
    clcc::compiler *c = nullptr;
    ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 0u);
    uint32_t kind = 0;
    EXPECT_EQ(c->load_binary(seed.data(), seed.size(), &kind), 0u) << c->get_build_log();
    EXPECT_EQ(kind, static_cast<uint32_t>(clcc::PROGRAM_KIND_EXECUTABLE));
    // One compiled kernel and a module are expected together, so the seed holds both forms and
    // edits can damage either.
    EXPECT_EQ(c->kernels.size(), 1u);
    EXPECT_NE(c->module, nullptr);
    clcc::compiler::destroy(c);

    const std::vector<std::vector<uint8_t>> inputs = clcctest::fuzz_edit_inputs(300, 0x2545F4914F6CDD1Dull);
    // Stops at the first input that fails and names its iteration. The inputs are the same in each
    // run, so that number is enough to repeat the case.
    for (size_t iter = 0; iter < inputs.size(); iter++)
        ASSERT_TRUE(clcctest::load_binary_fuzz_one(inputs[iter].data(), inputs[iter].size())) << "iteration " << iter;
    // A null input of size 0 carries no edits, so the seed goes through the same steps unchanged.
    EXPECT_TRUE(clcctest::load_binary_fuzz_one(nullptr, 0)) << "the seed itself";
}

} // namespace
