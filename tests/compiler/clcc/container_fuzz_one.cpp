/*
 * Builds one valid container in memory, damages copies of it and drives the container reader over
 * the result. container_fuzz_one takes the seed container and its bitcode ranges, both made once
 * per process, passes them with the input to container_fuzz_edit, then opens the edited bytes and
 * walks what can still be found. The inputs are triples of position and xor byte, optionally led
 * by a byte that cuts the length; fuzz_edit_inputs generates that format from a number, so a
 * failing run can be repeated.
 */
#include "tests/compiler/clcc/container_fuzz_one.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "tests/compiler/clcc/clcc_test_code.h"

namespace clcctest {

namespace {

// The container is built on the first call and kept as plain bytes, so the LLVM context and
// modules used to write it are gone once the lambda returns.
const std::vector<uint8_t> &seed()
{
    static const std::vector<uint8_t> bytes = [] {
        // Declared first so that it is destroyed last: both modules belong to this context, and
        // the writer is handed pointers to them.
        llvm::LLVMContext context;
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> program =
            llvm::parseAssemblyString("define void @k() {\n  ret void\n}\n", error, context);
        std::unique_ptr<llvm::Module> library = llvm::parseAssemblyString("@g = global i32 1\n", error, context);
        // 18 is the length of the source text without its terminating zero.
        auto writer = clcc::program_binary::create_for_writing("kernel void k() {}", 18);
        clcc::binary_target_view *view = writer->get_target_view(clcc::BINARY_ARCH_DROVANE, 64, "-O2");
        view->add_kernel_variants("k", library.get(), program.get(), nullptr, fuzz_seed_variants(), "attributes");
        view->add_kernel("j", "", nullptr, program.get(), nullptr, nullptr, "");
        writer->add_library(clcc::BINARY_ARCH_DROVANE, 64, "-create-library", library.get());
        std::vector<uint8_t> out;
        writer->finish(&out);
        return out;
    }();
    return bytes;
}

} // namespace

// The records hold bare pointers into two static vectors, so the code bytes stay valid after the
// return and for later calls.
std::vector<clcc::binary_target_view::variant_binary> fuzz_seed_variants()
{
    // Code the VBS2 reader takes, as a loaded container's must.
    static const std::vector<uint8_t> code_a = clcctest::readable_code("fill_buffer_4");
    static const std::vector<uint8_t> code_b = clcctest::readable_code("fill_buffer_8");
    std::vector<clcc::binary_target_view::variant_binary> variants(2);
    variants[0].binary.bytes = code_a.data();
    variants[0].binary.size = static_cast<uint32_t>(code_a.size());
    variants[1].layout.x = 2;
    variants[1].binary.bytes = code_b.data();
    variants[1].binary.size = static_cast<uint32_t>(code_b.size());
    return variants;
}

std::vector<std::vector<uint8_t>> fuzz_edit_inputs(int count, uint64_t seed)
{
    // Xorshift keeps a zero state at zero, so the seed must be nonzero for the inputs to vary.
    uint64_t state = seed;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<std::vector<uint8_t>> inputs(count);
    for (int iter = 0; iter < count; iter++) {
        std::vector<uint8_t> &input = inputs[iter];
        // One to three edits, plus one byte on every fifth input. A length of 7 is a cut and two
        // edits, because container_fuzz_edit reads a remainder of 1 modulo 3 as a cut.
        input.resize(3 * (1 + next() % 3) + (iter % 5 == 0 ? 1 : 0));
        for (uint8_t &b : input)
            b = (uint8_t)next();
        // Single-bit and small edits keep most containers valid enough to
        // reach the lookups.
        for (size_t i = input.size() % 3; i + 3 <= input.size(); i += 3)
            input[i + 2] = (uint8_t)(1u << (next() % 8));
    }
    return inputs;
}

// The byte ranges of a container's bitcode (behind each "LLVM" chunk's
// kind and next index), which the edits leave alone: bitcode on which
// LLVM's reader faults is caught by the crash guard (its own tests), which
// leaves the faulted parse's memory behind, and thousands of runs would
// pile it up.
std::vector<std::pair<size_t, size_t>> bitcode_ranges(const std::vector<uint8_t> &bytes)
{
    std::vector<std::pair<size_t, size_t>> found;
    size_t chunk = 0;
    while (chunk + 8 <= bytes.size()) {
        uint32_t size;
        memcpy(&size, bytes.data() + chunk + 4, 4);
        // The range starts 16 bytes in, past the tag, the size and two payload words, which stay
        // open to edits. A chunk at 0 with size 100 gives 16 to 108.
        if (memcmp(bytes.data() + chunk, "LLVM", 4) == 0)
            found.emplace_back(chunk + 16, chunk + 8 + size);
        // Chunks start on multiples of four: a chunk at 0 with size 5 ends at 13, and the next one
        // is read at 16.
        chunk = (chunk + 8 + size + 3) & ~size_t{3};
    }
    return found;
}

std::vector<uint8_t> container_fuzz_edit(const std::vector<uint8_t> &seed,
                                         const std::vector<std::pair<size_t, size_t>> &bitcode, const uint8_t *data,
                                         size_t size)
{
    std::vector<uint8_t> bytes = seed;
    // The offsets were taken from the whole seed and still hold after a cut, which removes bytes
    // from the end alone.
    auto in_bitcode = [&](size_t at) {
        for (const auto &range : bitcode)
            if (at >= range.first && at < range.second)
                return true;
        return false;
    };
    size_t at = 0;
    // The first byte scales the length: 0 leaves nothing, 255 keeps everything, and 128 cuts 1000
    // bytes to 501.
    if (size % 3 == 1) {
        bytes.resize(data[0] * bytes.size() / 255);
        at = 1;
    }
    // An empty container must stop the loop, as the position is taken modulo its size. One or two
    // bytes left at the end are ignored.
    for (; at + 3 <= size && !bytes.empty(); at += 3) {
        // The high byte comes first: 1 and 2 give 258, which in a container of 200 bytes wraps to
        // 58.
        size_t position = ((size_t)data[at] << 8 | data[at + 1]) % bytes.size();
        if (!in_bitcode(position))
            bytes[position] ^= data[at + 2];
    }
    return bytes;
}

bool container_fuzz_one(const uint8_t *data, size_t size)
{
    static const std::vector<std::pair<size_t, size_t>> bitcode = bitcode_ranges(seed());
    std::vector<uint8_t> bytes = container_fuzz_edit(seed(), bitcode, data, size);

    llvm::LLVMContext context;
    std::unique_ptr<clcc::program_binary> container = clcc::program_binary::open(bytes.data(), bytes.size(), &context);
    if (container == nullptr)
        return true;
    // A set, so that a module reached by more than one lookup is deleted once.
    std::set<llvm::Module *> parsed;
    for (const char *options : {"*", "-O2", ""}) {
        clcc::binary_target_view *view = container->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, options);
        if (view == nullptr)
            continue;
        for (const std::string &name : view->kernel_names()) {
            (void)view->kernel_attributes(name);
            uint32_t count = view->count_kernel_entries(name);
            // Runs one past the last index on purpose, to try the lookup with a number that is out
            // of range.
            for (uint32_t n = 0; n <= count; n++) {
                clcc::binary_kernel_entry *entry = view->kernel_entry(name, n);
                if (entry == nullptr)
                    continue;
                (void)entry->variant_key();
                for (uint32_t kind = 0; kind <= 4; kind++)
                    if (entry->has_chunk(kind))
                        parsed.insert(entry->get_module(kind));
                clcc::binary_record code;
                if (entry->get_binary(&code) == 0)
                    code.release(code.owner);
            }
        }
    }
    if (clcc::binary_library_view *library = container->find_library(clcc::BINARY_ARCH_DROVANE, 64))
        parsed.insert(container->library_module(library));
    (void)container->source_text();
    // The container hands its parsed modules to whoever takes them.
    for (llvm::Module *module : parsed)
        delete module;
    return true;
}

} // namespace clcctest
