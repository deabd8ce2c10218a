// The kernel lowering's assembler over the back end's text output: a
// kernel's printed code assembles to the bytes of its object's code, for the
// GPU revision of the target record; text that does not assemble fails with
// a named status and a message.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_build.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/compiler/clcc/clcc_kernel_corpus.h"
#include "tests/compiler/clcc/kernel/clcc_kernel_generator.h"
#include "tests/compiler/clcc/kernel/clcc_vbs2_read_back.h"
#include "tests/support/vexa_drovane_code_record.h"

#include <gtest/gtest.h>

namespace {

// The code of a kernel's object: its first entry's code, up to its data.
std::vector<uint8_t> object_code(const clcc::variant_code &code)
{
    vbs2_read_back binary(code);
    std::vector<uint8_t> out;
    if (binary.status != 0 || binary.root == nullptr || binary.root->ccom == nullptr ||
        binary.root->ccom->cmmn.nof_ebin == 0)
        return out;
    const cmpbe_chunk_EBIN &entry = binary.root->ccom->cmmn.ebin[0];
    u32 size = entry.objc.size;
    if (entry.data_section_offset != 0 && entry.data_section_offset < size)
        size = entry.data_section_offset;
    const uint8_t *bytes = static_cast<const uint8_t *>(entry.objc.data);
    out.assign(bytes, bytes + size);
    return out;
}

struct Printed {
    std::vector<uint8_t> code;
    std::string text;
    // The code of every entry of the kernel's object, and its data.
    std::vector<std::vector<uint8_t>> codes, datas;
    // The first entry's bytes, its data after its code.
    std::vector<uint8_t> entry;
};

class ClccAssembleTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/clcc_assemble_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
    }
    void TearDown() override
    {
        for (const std::string &file : files_)
            unlink(file.c_str());
        rmdir(directory_.c_str());
    }

    // The kernel's object code and its text, from one build.
    Printed compile(const clcc::compiler_create_record &target, const char *name, const char *source,
                    const char *options = "-cl-std=CL1.2")
    {
        Printed out;
        clcc::compiler *c = nullptr;
        EXPECT_EQ(clcc::compiler::create(target, &c), 0u);
        if (c == nullptr)
            return out;
        EXPECT_EQ(c->build(source, options), 0u) << c->get_build_log();
        c->config->input_files.push_back({directory_ + "/prog.cl", 0});
        c->config->emit_mask |= clcc::VARIANT_DUMP_ASSEMBLY;
        clcc::kernel *k = nullptr;
        EXPECT_EQ(c->get_kernel(name, &k), 0u) << c->get_build_log();
        if (k != nullptr && !k->get_variants().empty()) {
            const clcc::variant_code &code = k->get_variants().front()->get_code();
            out.code = object_code(code);
            const uint8_t *bytes = static_cast<const uint8_t *>(code.data);
            if (bytes != nullptr)
                vexa_test::drovane_object_codes(std::vector<uint8_t>(bytes, bytes + code.size), &out.codes, &out.datas);
            if (!out.codes.empty()) {
                out.entry = out.codes[0];
                out.entry.insert(out.entry.end(), out.datas[0].begin(), out.datas[0].end());
            }
        }
        const std::string path = clcc::variant_dump_path(*c->config, name);
        files_.push_back(path);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        out.text = text.str();
        clcc::compiler::destroy(c);
        return out;
    }

    std::string directory_;
    std::vector<std::string> files_;
};

struct Kernel {
    const char *name;
    const char *source;
};

// Loads, stores, arithmetic on words, pairs and four-word vectors, the
// work-item functions, a branch around a store and a loop (block labels and
// their PC-relative operands), a barrier.
const Kernel kernels[] = {
    {"words", "kernel void words(global float *p, global int *q) { p[0] = 0.5f; q[0] = 3; q[9] = -1; }\n"},
    {"vector_add", "kernel void vector_add(global float4 *v) { v[0] = v[1] + v[2]; }\n"},
    {"halves", "kernel void halves(global int2 *v, global int *p) { int2 a = v[1]; p[0] = a.x + a.y; }\n"},
    {"vadd", "kernel void vadd(global const float *a, global const float *b, global float *c) {\n"
             "  size_t i = get_global_id(0); c[i] = a[i] + b[i];\n}\n"},
    {"branch", "kernel void branch(global int *p) { if (p[0] > 0) p[1] = 2; }\n"},
    {"loop",
     "kernel void loop(global int *p, int n) { int s = 0; for (int i = 0; i < n; ++i) s += p[i]; p[0] = s; }\n"},
    {"barrier_local", "kernel void barrier_local(global int *p, local int *l) {\n"
                      "  l[0] = p[0]; barrier(CLK_LOCAL_MEM_FENCE); p[1] = l[0];\n}\n"},
    {"product64", "kernel void product64(global long *p) { p[0] = p[1] * p[2]; }\n"},
    {"scaled_at", "kernel void scaled_at(global float *p, int i) { p[i] = p[i] * 2.0f; }\n"},
};

TEST_F(ClccAssembleTest, PrintedKernelsAssembleToTheirObjectCode)
{
    // The default GPU, and one of another revision whose code differs.
    const clcc::compiler_create_record targets[] = {{2, 64, 0, 0}, {2, 64, 0x0c0001u, 0}};
    for (const clcc::compiler_create_record &target : targets)
        for (const Kernel &test : kernels) {
            SCOPED_TRACE(std::string(test.name) + " on " + std::to_string(target.gpu_id));
            const Printed printed = compile(target, test.name, test.source);
            ASSERT_FALSE(printed.code.empty());
            ASSERT_NE(printed.text.find("clause 0x"), std::string::npos) << printed.text;
            std::vector<uint8_t> code;
            std::string message = "unset";
            EXPECT_EQ(clcc::assemble_for_gpu_revision(target, &code, &message, nullptr, printed.text.data(),
                                                      printed.text.size()),
                      0u)
                << message << "\n"
                << printed.text;
            EXPECT_EQ(message, "");
            EXPECT_TRUE(code == printed.code)
                << code.size() << " bytes assembled, " << printed.code.size() << " in the object\n"
                << printed.text;
        }
}

TEST_F(ClccAssembleTest, TheRevisionOfTheRecordEncodes)
{
    // Gx01's texts assembled for the default GPU, a Gx06, which lacks some
    // of Gx01's instructions: those are refused by name, the others give
    // Gx01's bytes only where the two encode alike.
    const clcc::compiler_create_record gx01 = {2, 64, 0x0c0001u, 0}, gx06 = {2, 64, 0, 0};
    unsigned refused = 0;
    for (const Kernel &test : kernels) {
        SCOPED_TRACE(test.name);
        const Printed printed = compile(gx01, test.name, test.source);
        ASSERT_FALSE(printed.code.empty());
        std::vector<uint8_t> code;
        std::string message;
        const uint32_t status =
            clcc::assemble_for_gpu_revision(gx06, &code, &message, nullptr, printed.text.data(), printed.text.size());
        if (status != 0u) {
            EXPECT_EQ(status, 31u);
            EXPECT_NE(message.find("Instruction not valid on this target"), std::string::npos) << message;
            EXPECT_TRUE(code.empty());
            ++refused;
        }
    }
    EXPECT_GT(refused, 0u);
}

TEST_F(ClccAssembleTest, TextThatDoesNotAssembleFailsWithItsLine)
{
    const clcc::compiler_create_record target = {2, 64, 0, 0};
    const Printed printed = compile(target, "vadd", kernels[3].source);
    ASSERT_NE(printed.text.find(" ;"), std::string::npos);
    struct Case {
        const char *what;
        std::string text;
        const char *message;
    };
    const std::string head = "\t.stack\tf, 0\nf:\n\tclause 0x0000000000011800\n";
    const Case cases[] = {
        {"no text at all but a word", "nop\n", "line 1: 'nop' is no label"},
        {"an unknown opcode", head + "\t{ DRV9999 R0 ; DRV0607 }\n", "line 4: no instruction 'DRV9999'"},
        {"an unknown operand", head + "\t{ DRV0979 R61, 0, ?, 0 ; DRV0607 }\n", "line 4: no register, number"},
        {"a bad lane", head + "\t{ DRV0979 R61, pcrel.w7(x), 0, 0 ; DRV0607 }\n", "line 4: no lane 'w7'"},
        {"one slot", head + "\t{ DRV0979 R61, 0, 0, 0 }\n", "line 4: a tuple without its two slots"},
        {"a tuple first", "\t{ DRV0985 ; DRV0607 }\n", "line 1: a tuple outside a clause"},
        {"a clause outside a function", "\tclause 0x0\n", "line 1: a clause outside a function"},
        {"a bad header", "\t.stack\tf, 0\nf:\n\tclause 0xZZ\n", "line 3: a clause header that is no number"},
        {"data", "\t.stack\tf, 0\nf:\n\t.long\t7\n", "line 3: the directive '.long' is not assembled"},
        {"a label before any function", "x:\n", "line 1: the label 'x' outside a function"},
        {"an encoded line without its clause", "\t.stack\tf, 0\nf:\n\t; encoded 0x0\n",
         "line 3: an encoded line without its clause"},
        {"an encoded word that is no number", head + "\t{ DRV0985 ; DRV0607 }\n\t; encoded 0x28 zz\n",
         "line 5: an encoded word that is no number: 'zz'"},
        {"an encoded line of another length", head + "\t{ DRV0985 ; DRV0607 }\n\t; encoded 0x28\n",
         "line 5: the clause is written as 2 words, its encoded line has 1"},
        {"zeros in a data section", "\t.section\t.data\n\t.zero\t4\n",
         "line 2: '.zero\t4' in the section '.data', which holds no code"},
        {"a kernel's text with its first tuple cut",
         printed.text.substr(0, printed.text.find(" ;", printed.text.find("clause 0x"))) + "\n", "line "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> code = {1, 2, 3};
        std::string message;
        EXPECT_EQ(clcc::assemble_for_gpu_revision(target, &code, &message, nullptr, c.text.data(), c.text.size()), 31u);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // Nothing is written over the caller's code on failure.
        EXPECT_EQ(code, (std::vector<uint8_t>{1, 2, 3}));
    }
    std::string message;
    EXPECT_EQ(clcc::assemble_for_gpu_revision(target, nullptr, &message, nullptr, nullptr, 0), 18u);
    EXPECT_EQ(message, "no text to assemble");
}

// Kernels whose objects carry data after their code (a constant table, a
// table of pointers to other constants, a string, a table of halves and of
// longs, a printf's format): the text assembles to the entry's bytes, code
// and data alike; the printf's callees read the argument's uniform from the
// slot the object's code does.
TEST_F(ClccAssembleTest, KernelsWithDataAssembleToTheirObjects)
{
    vexa_test::drovane_code_record_install();
    const Kernel with_data[] = {
        {"with_table", "constant int table[4] = {3, 1, 4, 1};\n"
                       "kernel void with_table(global int *p, int i) { p[0] = table[i & 3]; }\n"},
        {"two_tables", "constant float weights[3] = {0.25f, 0.5f, -2.0f};\n"
                       "constant long wide[2] = {0x123456789abcdefl, -7};\n"
                       "kernel void two_tables(global float *p, global long *q, int i) {\n"
                       "  p[0] = weights[i % 3]; q[0] = wide[i & 1];\n}\n"},
        {"bytes", "constant char word[6] = \"a\\tb\\\"\\\\\";\n"
                  "constant short halves[3] = {-1, 2, 300};\n"
                  "kernel void bytes(global int *p, int i) { p[0] = word[i % 6] + halves[i % 3]; }\n"},
        {"printed_arg", "kernel void printed_arg(global int *p) { printf(\"%d\\n\", p[get_global_id(0)]); }\n"},
    };
    const clcc::compiler_create_record targets[] = {{2, 64, 0, 0}, {2, 64, 0x0c0001u, 0}};
    for (const clcc::compiler_create_record &target : targets)
        for (const Kernel &test : with_data) {
            SCOPED_TRACE(std::string(test.name) + " on " + std::to_string(target.gpu_id));
            const Printed printed = compile(target, test.name, test.source);
            ASSERT_FALSE(printed.codes.empty());
            // The object does carry data, and the text says where it begins.
            ASSERT_FALSE(printed.datas[0].empty());
            ASSERT_NE(printed.text.find(".data_block\t"), std::string::npos) << printed.text;
            std::vector<uint8_t> code;
            std::string message = "unset";
            EXPECT_EQ(clcc::assemble_for_gpu_revision(target, &code, &message, nullptr, printed.text.data(),
                                                      printed.text.size()),
                      0u)
                << message << "\n"
                << printed.text;
            EXPECT_EQ(message, "");
            EXPECT_TRUE(code == printed.entry)
                << code.size() << " bytes assembled, " << printed.entry.size() << " in the object\n"
                << printed.text;
            // Clause by clause as the decoder reads the object, each
            // function's clauses where the layout placed them.
            vexa_test::drovane_code_record_start();
            std::vector<uint8_t> again;
            clcc::assemble_for_gpu_revision(target, &again, &message, nullptr, printed.text.data(),
                                            printed.text.size());
            EXPECT_EQ(vexa_test::drovane_check_assembled(vexa_test::drovane_code_record_take(), again, printed.codes,
                                                         printed.datas,
                                                         vexa_test::drovane_text_functions(printed.text)),
                      "");
        }
}

// A kernel's text with its data block changed: a value edited assembles to
// other bytes; malformed data and data outside a block are refused with
// their line, never assembled.
TEST_F(ClccAssembleTest, EditedOrMalformedDataIsSeenOrRefused)
{
    const clcc::compiler_create_record target = {2, 64, 0, 0};
    const Printed printed = compile(target, "with_table",
                                    "constant int table[4] = {3, 1, 4, 1};\n"
                                    "kernel void with_table(global int *p, int i) { p[0] = table[i & 3]; }\n");
    ASSERT_FALSE(printed.entry.empty());
    const std::string &text = printed.text;
    const size_t value = text.find("\t.long\t4");
    ASSERT_NE(value, std::string::npos) << text;
    std::string changed = text;
    changed.replace(value, 8, "\t.long\t5");
    std::vector<uint8_t> code;
    std::string message;
    ASSERT_EQ(clcc::assemble_for_gpu_revision(target, &code, &message, nullptr, changed.data(), changed.size()), 0u)
        << message;
    ASSERT_EQ(code.size(), printed.entry.size());
    // The one byte changed is in the data, after the code.
    size_t at = 0;
    while (at < code.size() && code[at] == printed.entry[at])
        at++;
    EXPECT_GE(at, printed.codes[0].size());
    EXPECT_LT(at, code.size());
    EXPECT_TRUE(std::equal(code.begin() + std::min(at + 1, code.size()), code.end(),
                           printed.entry.begin() + std::min(at + 1, code.size())));

    const size_t block = text.find("\t.data_block\t");
    ASSERT_NE(block, std::string::npos);
    const size_t block_end = text.find('\n', block) + 1;
    struct Case {
        const char *what;
        std::string text;
        const char *message;
    };
    const Case cases[] = {
        {"a value that is no expression", std::string(text).replace(value, 8, "\t.long\t?"),
         "a value that is no expression"},
        {"a data block without its alignment",
         std::string(text).replace(block, block_end - block, "\t.data_block\ttable\n"),
         "a data block without its symbol and alignment"},
        {"the data without its block", std::string(text).erase(block, block_end - block), "holds no code"},
        {"a directive a data block has not", std::string(text).replace(value, 8, "\t.fill\t4"),
         "the directive '.fill' is not assembled in a data block"},
        {"a string unclosed", std::string(text).replace(value, 8, "\t.ascii\t\"ab"), "a string that is not one"},
        {"an alignment too large", std::string(text).replace(value, 8, "\t.p2align\t40"),
         "an alignment that is no power"},
        {"a clause in a data block", std::string(text).replace(value, 8, "\tclause 0x0"),
         "a clause outside a function"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> kept = {1, 2, 3};
        std::string why;
        EXPECT_EQ(clcc::assemble_for_gpu_revision(target, &kept, &why, nullptr, c.text.data(), c.text.size()), 31u);
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        EXPECT_EQ(why.rfind("line ", 0), 0u) << why;
        EXPECT_EQ(kept, (std::vector<uint8_t>{1, 2, 3}));
    }
}

// Every tuple of a printed kernel with its FMA slot one operand short, one
// operand long, or a register where a number was: refused by name with the
// line, never assembled and never a crash.
TEST_F(ClccAssembleTest, SlotsOfTheWrongShapeAreRefused)
{
    const clcc::compiler_create_record target = {2, 64, 0, 0};
    const Printed printed = compile(target, "vadd", kernels[3].source);
    ASSERT_NE(printed.text.find(" ;"), std::string::npos);
    std::vector<std::string> lines;
    std::stringstream in(printed.text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    enum Edit { Short, Long, Register };
    unsigned tried = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        const size_t semicolon = lines[n].find(" ;");
        if (lines[n].find('{') == std::string::npos || semicolon == std::string::npos)
            continue;
        const std::string fma = lines[n].substr(0, semicolon), rest = lines[n].substr(semicolon);
        for (Edit edit : {Short, Long, Register}) {
            std::string changed;
            const size_t last = fma.rfind(", ");
            if (edit == Short) {
                if (last == std::string::npos)
                    continue;
                changed = fma.substr(0, last) + rest;
            } else if (edit == Long) {
                changed = fma + (fma.find(' ', fma.find("DRV")) == std::string::npos ? " 0" : ", 0") + rest;
            } else {
                if (last == std::string::npos || fma.substr(last + 2).find_first_not_of("0123456789-") == 0)
                    continue;
                changed = fma.substr(0, last) + ", R5" + rest;
            }
            std::string text;
            for (size_t k = 0; k < lines.size(); ++k)
                text += (k == n ? changed : lines[k]) + "\n";
            SCOPED_TRACE(changed);
            std::vector<uint8_t> code;
            std::string message;
            const uint32_t status =
                clcc::assemble_for_gpu_revision(target, &code, &message, nullptr, text.data(), text.size());
            EXPECT_EQ(status, 31u);
            EXPECT_FALSE(message.empty());
            EXPECT_TRUE(code.empty());
            ++tried;
        }
    }
    EXPECT_GT(tried, 10u);
}

// A printed kernel against its object: assembled with the recording code
// emitter in place, what differs ("" when nothing).
std::string check_printed(const clcc::compiler_create_record &target, const Printed &printed,
                          const std::function<std::string(const std::string &)> &edit = nullptr)
{
    const std::string text = edit ? edit(printed.text) : printed.text;
    std::vector<uint8_t> code;
    std::string message;
    vexa_test::drovane_code_record_start();
    const uint32_t status = clcc::assemble_for_gpu_revision(target, &code, &message, nullptr, text.data(), text.size());
    std::vector<vexa_test::EncodedRun> runs = vexa_test::drovane_code_record_take();
    if (status != 0u)
        return "does not assemble: " + message;
    return vexa_test::drovane_check_assembled(std::move(runs), code, printed.codes, printed.datas,
                                              vexa_test::drovane_text_functions(text));
}

// The stored kernels (the front end's corpus, every kernel of each of its
// programs) and the generated kernel corpus, on Gx06 and Gx01: each
// kernel's printed code assembles, instruction by instruction, to what its
// object's code decodes to, and to its bytes, data included; code of more
// than one function (a kernel and its callees) may be laid out in another
// order than it was printed in.
TEST_F(ClccAssembleTest, PrintedCorporaAgreeWithTheirObjects)
{
    vexa_test::drovane_code_record_install();
    struct Source {
        std::string name, kernel, source, options;
    };
    std::vector<Source> sources;
    for (const clcc_test::corpus_kernel &program : clcc_test::kernel_corpus())
        for (size_t at = program.text.find("kernel void "); at != std::string::npos;
             at = program.text.find("kernel void ", at + 1)) {
            const size_t begin = at + 12, end = program.text.find('(', begin);
            const std::string kernel = program.text.substr(begin, end - begin);
            sources.push_back({std::string(program.name) + "/" + kernel, kernel, program.text, "-cl-std=CL2.0"});
        }
    const size_t stored = sources.size();
    // VEXA_CL_CORPUS_ONLY=<text>: the generated cases whose name holds it.
    const char *only = getenv("VEXA_CL_CORPUS_ONLY");
    for (const clcc_corpus::Case &test : clcc_corpus::generate())
        if (only == nullptr || test.name.find(only) != std::string::npos)
            sources.push_back({test.name, "k", test.source, test.options});
    const clcc::compiler_create_record targets[] = {{2, 64, 0, 0}, {2, 64, 0x0c0001u, 0}};
    std::vector<std::string> differing;
    size_t agree = 0, objects = 0;
    for (const clcc::compiler_create_record &target : targets)
        for (const Source &source : sources) {
            const std::string build = source.name + " on " + std::to_string(target.gpu_id);
            clcc::compiler *c = nullptr;
            // Only the kernels that build: the corpus's list names the others.
            ASSERT_EQ(clcc::compiler::create(target, &c), 0u);
            clcc::kernel *k = nullptr;
            const bool builds = c->build(source.source.c_str(), source.options.c_str()) == 0 &&
                                c->get_kernel(source.kernel.c_str(), &k) == 0 && k != nullptr;
            clcc::compiler::destroy(c);
            if (!builds)
                continue;
            const Printed printed =
                compile(target, source.kernel.c_str(), source.source.c_str(), source.options.c_str());
            if (printed.codes.empty() || printed.text.empty()) {
                differing.push_back(build + ": no object or no text");
                continue;
            }
            ++objects;
            const std::string differs = check_printed(target, printed);
            if (!differs.empty()) {
                differing.push_back(build + ": " + differs);
            } else {
                ++agree;
            }
        }
    std::string some;
    for (size_t k = 0; k < differing.size() && k < 30; k++)
        some += "\n  " + differing[k];
    EXPECT_TRUE(differing.empty()) << differing.size() << " printed kernels differ from their objects:" << some;
    EXPECT_GT(objects, 2 * stored);
    std::cout << agree << " of " << objects << " printed kernels agree with their objects\n";
}

// The check is not blind: a printed kernel with one clause header changed,
// or with a tuple repeated, no longer agrees with its object.
TEST_F(ClccAssembleTest, APrintedKernelEditedNoLongerAgrees)
{
    vexa_test::drovane_code_record_install();
    const clcc::compiler_create_record target = {2, 64, 0, 0};
    const Printed printed = compile(target, "vadd", kernels[3].source);
    ASSERT_FALSE(printed.codes.empty());
    EXPECT_EQ(check_printed(target, printed), "") << printed.text;
    const std::function<std::string(const std::string &)> edits[] = {
        [](const std::string &text) {
            std::string changed = text;
            const size_t at = text.find("clause 0x") + 17;
            changed[at] = changed[at] == '1' ? '2' : '1';
            return changed;
        },
        [](const std::string &text) {
            const size_t at = text.find("\t{");
            return std::string(text).insert(at, text.substr(at, text.find('\n', at) - at + 1));
        },
    };
    for (const auto &edit : edits)
        EXPECT_NE(check_printed(target, printed, edit), "") << edit(printed.text);
}

// Nor is it blind to what the encoder derives from the operands: a clause
// constant's low bits (which the layout patches into its reader's
// selector), its other bits, a uniform read's selector, and a 64-bit
// clause's constant, each changed in the text. Under the clause's encoded
// line the assembler refuses the change with the line; without the encoded
// lines the text assembles and the clause check names what differs.
TEST_F(ClccAssembleTest, ChangedConstantsAndSelectorsAreNamed)
{
    vexa_test::drovane_code_record_install();
    const clcc::compiler_create_record target = {2, 64, 0, 0};
    const Printed printed = compile(target, kernels[0].name, kernels[0].source);
    ASSERT_FALSE(printed.codes.empty());
    ASSERT_EQ(check_printed(target, printed), "") << printed.text;
    ASSERT_NE(printed.text.find("\t; encoded 0x"), std::string::npos) << printed.text;
    const auto without_encoded_lines = [](const std::string &text) {
        std::string kept;
        std::stringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("\t; encoded", 0) != 0)
                kept += line + "\n";
        return kept;
    };
    // The encoded lines say nothing the operands do not: the text without
    // them agrees too.
    EXPECT_EQ(check_printed(target, printed, without_encoded_lines), "");
    struct Case {
        const char *what, *from, *to, *named;
    };
    const Case cases[] = {
        {"a constant's low bits", "DRV1909 1056964608,", "DRV1909 1056964609,", "tuple 0: another selector"},
        {"a constant's high bits", "DRV1909 1056964608,", "DRV1909 1056964624,", "clause constant 0: another value"},
        {"a uniform read", "plain1(u1)", "plain1(u2)", "tuple 0: another selector"},
        {"a 64-bit clause's constant", "DRV0693 D1, D0, 0, 36,", "DRV0693 D1, D0, 0, 52,", ": another value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = printed.text.find(c.from);
        ASSERT_NE(at, std::string::npos) << printed.text;
        const auto edit = [&](const std::string &text) { return std::string(text).replace(at, strlen(c.from), c.to); };
        const std::string refused = check_printed(target, printed, edit);
        EXPECT_EQ(refused.rfind("does not assemble: line ", 0), 0u) << refused;
        EXPECT_NE(refused.find("the clause's operands write word "), std::string::npos) << refused;
        const std::string differs =
            check_printed(target, printed, [&](const std::string &text) { return without_encoded_lines(edit(text)); });
        EXPECT_NE(differs.find("the printed clauses against the decoded ones"), std::string::npos) << differs;
        EXPECT_NE(differs.find(c.named), std::string::npos) << differs;
    }
}

} // namespace
