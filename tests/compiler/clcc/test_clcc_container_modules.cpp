// The program binary container's modules: bitcode chunks in the code
// chains and the library record, written once per module and parsed once
// per chunk into the reader's context; and the stricter validation of
// records and chains.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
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

namespace {

uint32_t word(const std::vector<uint8_t> &bytes, size_t at)
{
    uint32_t value;
    memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

void set_word(std::vector<uint8_t> *bytes, size_t at, uint32_t value)
{
    memcpy(bytes->data() + at, &value, sizeof value);
}

struct Chunk {
    std::string tag;
    size_t payload;
    uint32_t size;
};

std::vector<Chunk> chunks_of(const std::vector<uint8_t> &bytes)
{
    std::vector<Chunk> chunks;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        Chunk c{std::string(reinterpret_cast<const char *>(bytes.data() + at), 4), at + 8, word(bytes, at + 4)};
        chunks.push_back(c);
        at = (c.payload + c.size + 3) & ~size_t{3};
    }
    return chunks;
}

std::string print(const llvm::Module *m)
{
    std::string text;
    llvm::raw_string_ostream out(text);
    m->print(out, nullptr);
    out.flush();
    return text.rfind("; ModuleID", 0) == 0 ? text.substr(text.find('\n') + 1) : text;
}

class ClccContainerModulesTest : public ::testing::Test {
  protected:
    std::unique_ptr<llvm::Module> parse(const char *ir)
    {
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> m = llvm::parseAssemblyString(ir, error, writer_context_);
        EXPECT_NE(m, nullptr) << error.getMessage().str();
        return m;
    }

    llvm::LLVMContext writer_context_;
    llvm::LLVMContext reader_context_;
    const uint8_t code_a_[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t code_b_[4] = {9, 9, 9, 9};
};

const char *const program_ir = R"(
source_filename = "prog.cl"
define void @k() {
  ret void
}
)";
const char *const library_ir = R"(
@lib = global i32 3
)";

TEST_F(ClccContainerModulesTest, VariantsShareTheProgramModule)
{
    std::unique_ptr<llvm::Module> program = parse(program_ir);
    ASSERT_NE(program, nullptr);
    auto writer = clcc::program_binary::create_for_writing("", 0);
    clcc::binary_target_view *view = writer->get_target_view(clcc::BINARY_ARCH_DROVANE, 64, "-O2");
    std::vector<clcc::binary_target_view::variant_binary> variants(2);
    variants[0].binary.bytes = code_a_; // the identity layout: key ""
    variants[0].binary.size = sizeof code_a_;
    variants[1].layout.x = 4;
    variants[1].binary.bytes = code_b_;
    variants[1].binary.size = sizeof code_b_;
    EXPECT_EQ(view->add_kernel_variants("k", nullptr, program.get(), nullptr, variants, "attr"), 0u);
    EXPECT_EQ(view->add_kernel_variants("k", nullptr, program.get(), nullptr, variants, "attr"), 3u)
        << "a name and key added twice";
    EXPECT_EQ(view->add_kernel("k", "", nullptr, program.get(), nullptr, nullptr, ""), nullptr);
    std::vector<uint8_t> bytes;
    writer->finish(&bytes);

    std::vector<Chunk> chunks = chunks_of(bytes);
    uint32_t llvm_index = 0;
    int llvm_chunks = 0, vbsx_chunks = 0;
    for (size_t i = 0; i < chunks.size(); i++) {
        if (chunks[i].tag == "LLVM") {
            llvm_chunks++;
            llvm_index = static_cast<uint32_t>(i + 1);
            EXPECT_EQ(word(bytes, chunks[i].payload), 3u) << "kind 3, the program's module";
            EXPECT_EQ(word(bytes, chunks[i].payload + 4), 0u);
        }
    }
    for (const Chunk &c : chunks) {
        if (c.tag == "VBSX") {
            vbsx_chunks++;
            EXPECT_EQ(word(bytes, c.payload), llvm_index) << "each binary leads to the one module";
        }
    }
    EXPECT_EQ(llvm_chunks, 1);
    EXPECT_EQ(vbsx_chunks, 2);

    // Read back in another context: one parse per chunk.
    auto reader = clcc::program_binary::open(bytes.data(), bytes.size(), &reader_context_);
    ASSERT_NE(reader, nullptr);
    clcc::binary_target_view *read = reader->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->count_kernel_entries("k"), 2u);
    clcc::binary_kernel_entry *first = read->kernel_entry("k", 0);
    clcc::binary_kernel_entry *second = read->kernel_entry("k", 1);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(first->variant_key(), "");
    EXPECT_EQ(second->variant_key(), "4_1_1") << "each entry under its layout's key";
    EXPECT_TRUE(first->has_chunk(3));
    EXPECT_FALSE(first->has_chunk(4));
    llvm::Module *module = first->get_module(3);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(&module->getContext(), &reader_context_);
    EXPECT_EQ(second->get_module(3), module) << "asking twice parses once";
    EXPECT_EQ(print(module), print(program.get()));
    EXPECT_EQ(first->get_module(4), nullptr);
    delete module; // the taker owns it

    // Without a context no module is parsed.
    auto plain = clcc::program_binary::open(bytes.data(), bytes.size());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*")->kernel_entry("k", 0)->get_module(3),
              nullptr);
}

TEST_F(ClccContainerModulesTest, LibraryRecordCarriesItsModule)
{
    std::unique_ptr<llvm::Module> library = parse(library_ir);
    ASSERT_NE(library, nullptr);
    auto writer = clcc::program_binary::create_for_writing("src", 3);
    ASSERT_NE(writer->add_library(clcc::BINARY_ARCH_DROVANE, 64, "-create-library", library.get()), nullptr);
    EXPECT_EQ(writer->add_library(clcc::BINARY_ARCH_DROVANE, 64, "", library.get()), nullptr);
    std::vector<uint8_t> bytes;
    writer->finish(&bytes);

    auto reader = clcc::program_binary::open(bytes.data(), bytes.size(), &reader_context_);
    ASSERT_NE(reader, nullptr);
    clcc::binary_library_view *view = reader->find_library(clcc::BINARY_ARCH_DROVANE, 64);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->options, "-create-library");
    llvm::Module *module = reader->library_module(view);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(reader->library_module(view), module);
    EXPECT_EQ(print(module), print(library.get()));
    delete module;
    EXPECT_EQ(reader->library_module(nullptr), nullptr);

    // A library without a module has none.
    auto bare = clcc::program_binary::create_for_writing("", 0);
    bare->add_library(clcc::BINARY_ARCH_DROVANE, 64, "", nullptr);
    std::vector<uint8_t> bare_bytes;
    bare->finish(&bare_bytes);
    auto bare_reader = clcc::program_binary::open(bare_bytes.data(), bare_bytes.size(), &reader_context_);
    ASSERT_NE(bare_reader, nullptr);
    EXPECT_EQ(bare_reader->library_module(bare_reader->find_library(clcc::BINARY_ARCH_DROVANE, 64)), nullptr);
}

TEST_F(ClccContainerModulesTest, BrokenRecordsAndChainsAreRejected)
{
    std::unique_ptr<llvm::Module> program = parse(program_ir);
    ASSERT_NE(program, nullptr);
    auto writer = clcc::program_binary::create_for_writing("", 0);
    clcc::binary_record code;
    code.bytes = code_a_;
    code.size = sizeof code_a_;
    writer->get_target_view(clcc::BINARY_ARCH_DROVANE, 64, "")
        ->add_kernel("k", "", nullptr, program.get(), nullptr, &code, "");
    std::vector<uint8_t> good;
    writer->finish(&good);
    ASSERT_NE(clcc::program_binary::open(good.data(), good.size(), &reader_context_), nullptr);
    std::vector<Chunk> chunks = chunks_of(good);
    size_t krnl = 0, vbsx = 0, llvm_chunk = 0;
    for (size_t i = 0; i < chunks.size(); i++) {
        if (chunks[i].tag == "KRNL")
            krnl = i;
        if (chunks[i].tag == "VBSX")
            vbsx = i;
        if (chunks[i].tag == "LLVM")
            llvm_chunk = i;
    }
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"a name outside the string table", chunks[krnl].payload + 16, 0x10000},
        {"options outside the string table", chunks[krnl].payload + 8, 0xffffffffu},
        {"a head beyond the chunks", chunks[krnl].payload + 20, 99},
        {"a head at a non-code chunk", chunks[krnl].payload + 20, 1},
        {"a chain that loops", chunks[llvm_chunk].payload + 4, static_cast<uint32_t>(vbsx + 1)},
        {"a binary's next at the string table", chunks[vbsx].payload, static_cast<uint32_t>(chunks.size() - 1)},
    };
    for (const Case &k : cases) {
        std::vector<uint8_t> broken = good;
        set_word(&broken, k.at, k.value);
        EXPECT_EQ(clcc::program_binary::open(broken.data(), broken.size(), &reader_context_), nullptr) << k.what;
    }
    // A "KRNL" payload that is short.
    std::vector<uint8_t> shortened = good;
    set_word(&shortened, chunks[krnl].payload - 4, 24);
    EXPECT_EQ(clcc::program_binary::open(shortened.data(), shortened.size(), &reader_context_), nullptr);

    // Bitcode that does not parse is an absent module.
    std::vector<uint8_t> garbled = good;
    garbled[chunks[llvm_chunk].payload + 8] ^= 0xff;
    auto reader = clcc::program_binary::open(garbled.data(), garbled.size(), &reader_context_);
    ASSERT_NE(reader, nullptr);
    clcc::binary_kernel_entry *entry =
        reader->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*")->kernel_entry("k", 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->has_chunk(3));
    EXPECT_EQ(entry->get_module(3), nullptr);
}

} // namespace

namespace {

class ClccKernelEntriesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &compiler_), 0u);
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        llvm::SMDiagnostic error;
        compiler_->module =
            llvm::parseAssemblyString(program_ir, error, clcc::current_shared_context(lock).context).release();
        ASSERT_NE(compiler_->module, nullptr);
    }
    void TearDown() override { clcc::compiler::destroy(compiler_); }

    // The chunk tags of the container the entries make, after a parse of
    // `options` in the build step.
    std::vector<std::string> write(const char *options, const std::vector<std::string> &names, uint32_t *status)
    {
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        EXPECT_EQ(compiler_->parse_options(options, 2), 0u) << compiler_->get_build_log();
        auto writer = clcc::program_binary::create_for_writing("", 0);
        *status = compiler_->write_kernel_entries(writer.get(), names);
        std::vector<uint8_t> bytes;
        writer->finish(&bytes);
        std::vector<std::string> tags;
        for (const Chunk &c : chunks_of(bytes))
            tags.push_back(c.tag);
        return tags;
    }

    void compile_kernel(const char *name)
    {
        std::unique_ptr<clcc::kernel> made = compiler_->make_kernel(name, "a");
        const uint8_t code[] = {1, 2, 3, 4};
        clcc::binary_record record;
        record.size = sizeof code;
        record.bytes = code;
        ASSERT_TRUE(made->load_variant(name, record, ""));
        compiler_->kernels[name] = std::move(made);
    }

    clcc::compiler *compiler_ = nullptr;
};

TEST_F(ClccKernelEntriesTest, NoNamesWriteNothing)
{
    uint32_t status = 1;
    EXPECT_EQ(write("", {}, &status), (std::vector<std::string>{"CLCC", "STRT", "TERM"}));
    EXPECT_EQ(status, 0u);
}

TEST_F(ClccKernelEntriesTest, AKernelNeverCompiled)
{
    uint32_t status = 1;
    // The driver's compilers know no "-container=" option: binary and
    // bitcode are the defaults, so the module is referenced.
    EXPECT_EQ(write("", {"k"}, &status), (std::vector<std::string>{"CLCC", "LLVM", "KRNL", "STRT", "TERM"}));
    EXPECT_EQ(status, 0u);
    compiler_->config->container_bitcode = 0;
    EXPECT_EQ(write("", {"k"}, &status), (std::vector<std::string>{"CLCC", "STRT", "TERM"})) << "binary only: no entry";
    EXPECT_EQ(status, 0u);
}

TEST_F(ClccKernelEntriesTest, CompiledKernelsCarryTheirBinaries)
{
    compile_kernel("k");
    uint32_t status = 1;
    EXPECT_EQ(write("", {"k"}, &status), (std::vector<std::string>{"CLCC", "VBSX", "KRNL", "STRT", "TERM"}))
        << "every kernel compiled: no module";
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(write("", {"k", "other"}, &status),
              (std::vector<std::string>{"CLCC", "LLVM", "VBSX", "KRNL", "KRNL", "STRT", "TERM"}));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(write("", {"k", "k"}, &status).size(), 5u);
    EXPECT_EQ(status, 3u) << "a name and key added twice";
    // Bitcode only: one module entry per name, a repeated one refused.
    compiler_->config->container_binary = 0;
    EXPECT_EQ(write("", {"k", "k"}, &status), (std::vector<std::string>{"CLCC", "LLVM", "KRNL", "STRT", "TERM"}));
    EXPECT_EQ(status, 2u);
}

// What write_binary hands out, read back in another context.
class ClccWriteBinaryTest : public ClccKernelEntriesTest {
  protected:
    std::vector<uint8_t> written(uint32_t kind)
    {
        compiler_->program_kind = kind;
        compiler_->clear_kernel_infos();
        for (auto &entry : compiler_->kernels)
            compiler_->register_kernel(entry.first.data(), entry.first.size(), clcc::kernel_attributes());
        clcc::binary_data out{nullptr, 1};
        EXPECT_EQ(compiler_->write_binary(&out), 0u);
        return std::vector<uint8_t>(out.pointer, out.pointer + out.size);
    }
    void parse(const char *options)
    {
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        ASSERT_EQ(compiler_->parse_options(options, 2), 0u) << compiler_->get_build_log();
    }
    std::string original() const { return print(compiler_->module); }

    llvm::LLVMContext reader_context_;
};

TEST_F(ClccWriteBinaryTest, AnExecutableCarriesItsKernelsAndTheModuleWhereNeeded)
{
    parse("-cl-std=CL2.0");
    compile_kernel("k");
    compile_kernel("m");
    compiler_->source_text = "kernel void k() {}";
    std::vector<uint8_t> bytes = written(clcc::PROGRAM_KIND_EXECUTABLE);
    auto reader = clcc::program_binary::open(bytes.data(), bytes.size(), &reader_context_);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->source_text(), "") << "no source unless the container asks for it";
    clcc::binary_target_view *view = reader->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->options(), "-cl-std=CL2.0");
    EXPECT_EQ(view->kernel_names(), (std::vector<std::string>{"k", "m"}));
    for (const char *name : {"k", "m"}) {
        clcc::binary_kernel_entry *entry = view->kernel_entry(name, 0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->variant_key(), "");
        EXPECT_EQ(view->kernel_attributes(name), "a");
        clcc::binary_record code;
        ASSERT_EQ(entry->get_binary(&code), 0u);
        EXPECT_EQ(std::vector<uint8_t>(code.bytes, code.bytes + code.size), (std::vector<uint8_t>{1, 2, 3, 4}));
        code.release(code.owner);
        EXPECT_FALSE(entry->has_chunk(3)) << "every kernel compiled with binaries: no module";
    }
    EXPECT_EQ(reader->find_library(clcc::BINARY_ARCH_DROVANE, 64), nullptr);

    // Bitcode only, with the source: one module entry per kernel, sharing
    // one chunk, and the module parses like the original.
    compiler_->config->container_binary = 0;
    compiler_->config->container_source = 1;
    bytes = written(clcc::PROGRAM_KIND_EXECUTABLE);
    reader = clcc::program_binary::open(bytes.data(), bytes.size(), &reader_context_);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->source_text(), "kernel void k() {}");
    view = reader->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "-cl-std=CL2.0");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->kernel_names(), (std::vector<std::string>{"k", "m"}));
    clcc::binary_kernel_entry *k = view->kernel_entry("k", 0);
    clcc::binary_kernel_entry *m = view->kernel_entry("m", 0);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(k->has_chunk(0));
    EXPECT_EQ(k->find_chunk(3), m->find_chunk(3));
    std::unique_ptr<llvm::Module> module(k->get_module(3));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(&module->getContext(), &reader_context_);
    EXPECT_EQ(print(module.get()), original());
}

TEST_F(ClccWriteBinaryTest, ALibraryCarriesItsRecordAndModule)
{
    parse("-cl-std=CL1.2 -O2");
    compile_kernel("k");
    for (uint32_t kind : {clcc::PROGRAM_KIND_COMPILED_OBJECT, clcc::PROGRAM_KIND_LIBRARY}) {
        std::vector<uint8_t> bytes = written(kind);
        auto reader = clcc::program_binary::open(bytes.data(), bytes.size(), &reader_context_);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*"), nullptr) << "no kernel records";
        clcc::binary_library_view *library = reader->find_library(clcc::BINARY_ARCH_DROVANE, 64);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->options, "-cl-std=CL1.2 -O2");
        std::unique_ptr<llvm::Module> module(reader->library_module(library));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(print(module.get()), original());
    }
}

TEST_F(ClccWriteBinaryTest, AProgramOfNoKindWritesAnEmptyContainer)
{
    parse("");
    compile_kernel("k");
    std::vector<uint8_t> bytes = written(clcc::PROGRAM_KIND_NONE);
    EXPECT_EQ(bytes.size(), 36u);
    std::vector<std::string> tags;
    for (const Chunk &c : chunks_of(bytes))
        tags.push_back(c.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"CLCC", "STRT", "TERM"}));
}

// The chunks "-container=" asks for, as a compiler of the standalone
// configuration parses it (the driver's compilers know no such option and
// write bitcode and binaries).
TEST_F(ClccWriteBinaryTest, TheContainerOptionChoosesTheChunks)
{
    compile_kernel("k");
    compiler_->source_text = "kernel void k() {}";
    struct Case {
        const char *options;
        std::vector<std::string> tags;
    } cases[] = {
        {"-container=cl -container=bc", {"CLCC", "LLVM", "KRNL", "CLCS", "STRT", "TERM"}},
        {"-container=bin", {"CLCC", "VBSX", "KRNL", "STRT", "TERM"}},
        {"-container=bc -container=bin", {"CLCC", "VBSX", "KRNL", "STRT", "TERM"}},
        {"-container=cl -container=bin", {"CLCC", "VBSX", "KRNL", "CLCS", "STRT", "TERM"}},
        {"-container=none", {"CLCC", "STRT", "TERM"}},
        {"", {"CLCC", "VBSX", "KRNL", "STRT", "TERM"}},
    };
    for (const Case &k : cases) {
        delete compiler_->config;
        clcc::target_creation creation;
        compiler_->config = new clcc::target_config(creation, true);
        parse(k.options);
        std::vector<uint8_t> bytes = written(clcc::PROGRAM_KIND_EXECUTABLE);
        std::vector<std::string> tags;
        for (const Chunk &c : chunks_of(bytes))
            tags.push_back(c.tag);
        EXPECT_EQ(tags, k.tags) << k.options;
    }
}

} // namespace
