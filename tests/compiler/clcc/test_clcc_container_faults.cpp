// A program binary whose "LLVM" chunk holds bitcode on which LLVM's own
// reader faults: the module is absent, and the process, the reader's
// context and the kernel's code go on. (Not in the ThreadSanitizer build:
// it does not follow the crash recovery's jump back.)

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "tests/compiler/llvm-changes/llx_bitcode_faults.h"

namespace {

const char *const program_ir = R"(
%s = type { i32, float, <4 x i32> }
@g = global %s zeroinitializer
define float @k(i32 %a, float* %p, <4 x float> %v) {
entry:
  %c = icmp sgt i32 %a, 3
  br i1 %c, label %t, label %e
t:
  %x = load float, float* %p, align 4
  br label %e
e:
  %r = phi float [ %x, %t ], [ 0.0, %entry ]
  %z = extractelement <4 x float> %v, i32 2
  %w = fmul float %r, %z
  store i32 %a, i32* getelementptr (%s, %s* @g, i32 0, i32 0)
  ret float %w
}
)";

TEST(ClccContainerFaults, BitcodeThatMakesTheReaderFaultIsAnAbsentModule)
{
    llvm::LLVMContext writer_context, reader_context;
    llvm::SMDiagnostic error;
    std::unique_ptr<llvm::Module> program = llvm::parseAssemblyString(program_ir, error, writer_context);
    ASSERT_NE(program, nullptr) << error.getMessage().str();
    const std::string bitcode = llxBitcodeOf(*program);
    const std::string faulting = llxFaultingBitcode(bitcode);
    ASSERT_FALSE(faulting.empty());

    const uint8_t code_bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    clcc::binary_record code;
    code.bytes = code_bytes;
    code.size = sizeof code_bytes;
    auto writer = clcc::program_binary::create_for_writing("", 0);
    writer->get_target_view(clcc::BINARY_ARCH_DROVANE, 64, "")
        ->add_kernel("k", "", nullptr, program.get(), nullptr, &code, "");
    std::vector<uint8_t> bytes;
    writer->finish(&bytes);
    // The "LLVM" chunk: tag, size, kind, next, then the module's bitcode,
    // which the corrupted copy (of the same length) replaces.
    const uint8_t magic[4] = {0x42, 0x43, 0xC0, 0xDE};
    auto at = std::search(bytes.begin(), bytes.end(), magic, magic + 4);
    ASSERT_NE(at, bytes.end());
    const size_t start = static_cast<size_t>(at - bytes.begin());
    ASSERT_GE(start, 16u);
    ASSERT_EQ(std::string(bytes.begin() + (start - 16), bytes.begin() + (start - 12)), "LLVM");
    uint32_t size;
    memcpy(&size, bytes.data() + start - 12, sizeof size);
    ASSERT_EQ(size, faulting.size() + 8) << "the chunk holds bitcode as long as the module's";
    std::copy(faulting.begin(), faulting.end(), at);

    auto reader = clcc::program_binary::open(bytes.data(), bytes.size(), &reader_context);
    ASSERT_NE(reader, nullptr);
    clcc::binary_kernel_entry *entry =
        reader->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*")->kernel_entry("k", 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->get_module(3), nullptr);
    clcc::binary_record kept;
    ASSERT_EQ(entry->get_binary(&kept), 0u) << "the kernel's code is still there";
    EXPECT_EQ(kept.size, sizeof code_bytes);
    if (kept.release != nullptr)
        kept.release(kept.owner);
}

} // namespace
