// clcc_builtin_program_tool <source.cl> <output.cpp> <gpu id> [<output.bin>]:
// compiles the OpenCL C source of the driver's 26 built-in fill kernels with
// the driver's own compiler for the GPU model of <gpu id> (the compiler's
// id, e.g. 0x120100) and writes them as a program binary container,
// one compute binary per kernel (its machine code and the records the
// compiler made for it), emitted as a C++ byte array so that the driver
// carries it as read-only data; the last output holds the same bytes as a
// file, a program binary as an application would have saved it. The
// model's program is clccp_builtin_model_<id in hex>; the default model's
// bytes are also clccp_builtin_program.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace {

const char *const clccp_tool_options = "-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer";

// Image kinds in the order of the kernel names.
const char *const clccp_tool_image_kinds[] = {"1d", "1d_buffer", "1d_array", "2d", "2d_array", "3d"};

std::vector<std::string> clccp_tool_kernel_names()
{
    std::vector<std::string> names;
    for (unsigned width = 1; width <= 128; width *= 2)
        names.push_back("fill_buffer_" + std::to_string(width));
    const char *types[] = {"int4", "uint4", "float4"};
    for (const char *kind : clccp_tool_image_kinds)
        for (const char *type : types)
            names.push_back(std::string("fill_image") + kind + "_" + type);
    return names;
}

bool clccp_tool_read_file(const char *path, std::string *out)
{
    FILE *in = fopen(path, "rb");
    if (in == nullptr) {
        perror(path);
        return false;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0)
        out->append(chunk, n);
    const bool ok = ferror(in) == 0;
    fclose(in);
    return ok;
}

// The compiled binary of each kernel of `names`, in order; a kernel the
// compiler cannot build fails the tool with the compiler's log.
bool clccp_tool_compile(uint32_t gpu_id, const std::string &source, const std::vector<std::string> &names,
                        std::vector<std::vector<uint8_t>> *out)
{
    clcc::compiler *compiler = nullptr;
    if (clcc::compiler::create({2, 64, gpu_id, 0}, &compiler) != 0)
        return false;
    bool ok = compiler->build(source.c_str(), clccp_tool_options) == 0;
    if (!ok)
        fprintf(stderr, "clcc_builtin_program_tool: the fill kernels do not build:\n%s\n", compiler->get_build_log());
    for (size_t i = 0; ok && i < names.size(); i++) {
        clcc::kernel *kernel = nullptr;
        ok = compiler->get_kernel(names[i].c_str(), &kernel) == 0 && kernel->get_variants().size() == 1;
        if (!ok) {
            fprintf(stderr, "clcc_builtin_program_tool: %s does not compile:\n%s\n", names[i].c_str(),
                    compiler->get_build_log());
            break;
        }
        const clcc::variant_code code = kernel->get_variants().front()->get_code();
        (*out)[i].assign(code.data, code.data + code.size);
    }
    clcc::compiler::destroy(compiler);
    return ok;
}

bool clccp_tool_write_file(const char *path, const std::vector<uint8_t> &bytes)
{
    FILE *out = fopen(path, "wb");
    if (out == nullptr) {
        perror(path);
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return fclose(out) == 0 && ok;
}

} // namespace

// The tool's own compiler is never asked for the built-in kernels: it is
// what makes them.
alignas(16) const uint8_t clccp_builtin_program[1] = {};
const size_t clccp_builtin_program_size = 0;
const clccp_builtin_model clccp_tool_no_model = {0, clccp_builtin_program, 0};
const clccp_builtin_model *const clccp_builtin_models[] = {&clccp_tool_no_model};
const uint32_t clccp_builtin_model_count = 1;

int main(int argc, char **argv)
{
    char *end = nullptr;
    const uint32_t gpu_id = argc >= 4 ? uint32_t(strtoul(argv[3], &end, 0)) : 0;
    if ((argc != 4 && argc != 5) || *end != '\0' || gpu_id == 0) {
        fprintf(stderr, "usage: clcc_builtin_program_tool <source.cl> <output.cpp> <gpu id> [<output.bin>]\n");
        return 2;
    }
    std::string source;
    if (!clccp_tool_read_file(argv[1], &source))
        return 1;
    const std::vector<std::string> names = clccp_tool_kernel_names();
    std::vector<std::vector<uint8_t>> binaries(names.size());
    if (!clccp_tool_compile(gpu_id, source, names, &binaries))
        return 1;
    std::unique_ptr<clcc::program_binary> container = clcc::program_binary::create_for_writing(nullptr, 0);
    clcc::binary_target_view *view = container->get_target_view(clcc::BINARY_ARCH_DROVANE, 64, clccp_tool_options);
    for (size_t i = 0; i < names.size(); i++) {
        clcc::binary_record record;
        record.size = static_cast<uint32_t>(binaries[i].size());
        record.bytes = binaries[i].data();
        if (view->add_kernel(names[i], "", &record, "") == nullptr)
            return 1;
    }
    std::vector<uint8_t> bytes;
    container->finish(&bytes);

    FILE *out = fopen(argv[2], "w");
    if (out == nullptr) {
        perror(argv[2]);
        return 1;
    }
    fprintf(out, "// Generated by clcc_builtin_program_tool; do not edit.\n\n");
    fprintf(out, "#include \"compiler/clcc/driver/vexa_clcc_compiler.h\"\n\n");
    // The default model's bytes keep the name every reader of the
    // default program knows.
    char name[64];
    if (gpu_id == HWFEAT_DEFAULT_GPU_ID) {
        snprintf(name, sizeof name, "clccp_builtin_program");
        fprintf(out, "const size_t clccp_builtin_program_size = %zuu;\n\n", bytes.size());
    } else {
        snprintf(name, sizeof name, "clccp_builtin_program_%06x", gpu_id);
        fprintf(out, "namespace {\n\n");
    }
    fprintf(out, "alignas(16) const uint8_t %s[%zu] = {\n", name, bytes.size());
    for (size_t i = 0; i < bytes.size(); i++)
        fprintf(out, "%s0x%02x,%s", i % 16 == 0 ? "    " : " ", bytes[i],
                i % 16 == 15 || i + 1 == bytes.size() ? "\n" : "");
    fprintf(out, "};\n\n");
    if (gpu_id != HWFEAT_DEFAULT_GPU_ID)
        fprintf(out, "} // namespace\n\n");
    fprintf(out, "extern const clccp_builtin_model clccp_builtin_model_%06x;\n", gpu_id);
    fprintf(out, "const clccp_builtin_model clccp_builtin_model_%06x = {0x%06xu, %s, %zuu};\n", gpu_id, gpu_id, name,
            bytes.size());
    if (fclose(out) != 0)
        return 1;
    return argc == 5 && !clccp_tool_write_file(argv[4], bytes) ? 1 : 0;
}
