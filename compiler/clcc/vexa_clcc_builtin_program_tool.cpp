// clcc_builtin_program_tool <output.cpp> [<output.bin>]: writes the program
// of the driver's 26 built-in fill kernels as a program binary container,
// one VBS2 compute binary per kernel, and emits it as a C++ byte array so
// that the driver carries it as read-only data; the second output holds the
// same bytes as a file, a program binary as an application would have saved
// it.
//
// The kernels' GPU code is a placeholder block until the OpenCL C compiler
// can compile the fill kernels' source: the binaries carry each kernel's
// name, its two arguments (the memory object and the pattern or colour)
// and an empty code section.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/clcc/vexa_clcc_program_binary.h"
#include "compiler/vbs2/vexa_vbs2.h"

namespace {

const char *const clccp_tool_options = "-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer";

// Image kinds in the order of the kernel names, and the write-only storage
// image code of the first.
const char *const clccp_tool_image_kinds[] = {"1d", "1d_buffer", "1d_array", "2d", "2d_array", "3d"};
constexpr uint32_t clccp_tool_write_only_image_code = 21;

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

void *clccp_tool_alloc(void *, size_t size)
{
    return malloc(size);
}

void clccp_tool_free(void *, void *pointer)
{
    free(pointer);
}

void clccp_tool_error(vbs2_stream *, u32 status, const char *message)
{
    fprintf(stderr, "clcc_builtin_program_tool: %u: %s\n", status, message != nullptr ? message : "");
}

// The arguments of a fill kernel: the memory object first (a global
// pointer at byte 0 of the uniform buffer, or a write-only storage image in
// image slot 0), then the value written (the pattern at byte 16, or the
// 16-byte colour at byte 0), as the runtime sets them; behind them the
// global offset and size the work-item's coordinate is made of.
struct clccp_tool_fill_args {
    cmpbe_chunk_TPGE element; // what the pointer points at
    cmpbe_chunk_TPPO pointer;
    cmpbe_chunk_TPSA image;
    cmpbe_chunk_TPGE value;
    cmpbe_chunk_TPGE range; // the global offset and size: four 64-bit words
    cmpbe_chunk_SYMB uniforms[4];
    cmpbe_chunk_SYMB images[1];
    cmpbe_chunk_KPAR args[2];
    uint32_t uniform_count;
    uint32_t buffer_size;
};

cmpbe_chunk_STRI clccp_tool_string(const char *text)
{
    return {static_cast<u32>(strlen(text)), reinterpret_cast<u8 *>(const_cast<char *>(text))};
}

// `width` bytes as one vector type: up to 16 components of 1, 2, 4 or 8
// bytes.
void clccp_tool_value_type(cmpbe_chunk_TPGE *type, uint32_t scalar_type, uint32_t width)
{
    uint32_t components = width < 16 ? width : 16;
    uint32_t scalar_size = 0;
    while ((components << scalar_size) < width)
        scalar_size++;
    type->scalar_type = scalar_type;
    type->vector_size = static_cast<u8>(components);
    type->scalar_size = scalar_size;
    type->stride = width;
}

// The global offset and size as uniforms `at` and `at` + 1 from byte `end`
// on, 16-byte aligned.
void clccp_tool_add_range(clccp_tool_fill_args *out, uint32_t at, uint32_t end)
{
    const uint32_t base = (end + 15) & ~15u;
    out->range.scalar_type = 3;
    out->range.vector_size = 4;
    out->range.scalar_size = 3;
    out->range.stride = 32;
    out->uniforms[at].name = clccp_tool_string("__bifl_global_offset");
    out->uniforms[at].address = base;
    out->uniforms[at].type.tpge = &out->range;
    out->uniforms[at + 1].name = clccp_tool_string("__bifl_global_size");
    out->uniforms[at + 1].address = base + 32;
    out->uniforms[at + 1].type.tpge = &out->range;
    out->uniform_count = at + 2;
    out->buffer_size = base + 64;
}

bool clccp_tool_fill_arguments(const std::string &name, clccp_tool_fill_args *out)
{
    memset(out, 0, sizeof *out);
    static const char buffer_prefix[] = "fill_buffer_";
    if (name.compare(0, sizeof buffer_prefix - 1, buffer_prefix) == 0) {
        const uint32_t width = static_cast<uint32_t>(atoi(name.c_str() + sizeof buffer_prefix - 1));
        clccp_tool_value_type(&out->element, 3, width);
        out->pointer.scalar_size = 3;
        out->pointer.address_space = 1; // global
        out->pointer.pointed_type.tpge = &out->element;
        clccp_tool_value_type(&out->value, 3, width);
        out->uniforms[0].name = clccp_tool_string("buffer");
        out->uniforms[0].address = 0;
        out->uniforms[0].type.tppo = &out->pointer;
        out->uniforms[1].name = clccp_tool_string("pattern");
        out->uniforms[1].address = 16;
        out->uniforms[1].type.tpge = &out->value;
        out->args[0].declared_name = out->args[0].uniform_name = clccp_tool_string("buffer");
        out->args[1].declared_name = out->args[1].uniform_name = clccp_tool_string("pattern");
        clccp_tool_add_range(out, 2, 16 + width);
        return true;
    }
    for (uint32_t kind = 0; kind < 6; kind++) {
        const std::string stem = std::string("fill_image") + clccp_tool_image_kinds[kind] + "_";
        if (name.compare(0, stem.size(), stem) != 0 || name.find('_', stem.size()) != std::string::npos)
            continue;
        const std::string type = name.substr(stem.size());
        const uint32_t scalar_type = type == "float4" ? 1 : type == "int4" ? 2 : 3;
        out->image.kind = clccp_tool_write_only_image_code + kind;
        out->images[0].name = clccp_tool_string("image");
        out->images[0].address = 0;
        out->images[0].type.tpsa = &out->image;
        clccp_tool_value_type(&out->value, scalar_type, 16);
        out->value.vector_size = 4;
        out->value.scalar_size = 2;
        out->uniforms[0].name = clccp_tool_string("color");
        out->uniforms[0].address = 0;
        out->uniforms[0].type.tpge = &out->value;
        out->args[0].declared_name = out->args[0].uniform_name = clccp_tool_string("image");
        out->args[1].declared_name = out->args[1].uniform_name = clccp_tool_string("color");
        clccp_tool_add_range(out, 1, 16);
        return true;
    }
    return false;
}

// The VBS2 binary of one compute kernel called `name` with its arguments.
bool clccp_tool_kernel_binary(const std::string &name, std::vector<uint8_t> *out)
{
    static u8 code[64] = {};
    clccp_tool_fill_args fill;
    if (!clccp_tool_fill_arguments(name, &fill))
        return false;
    const bool is_image = fill.images[0].type.tpsa != nullptr;
    cmpbe_chunk_VBS2 root;
    memset(&root, 0, sizeof root);
    root.version = VBS2_FORMAT_VERSION;
    root.vehw.core = 3;
    cmpbe_chunk_CCOM compute;
    memset(&compute, 0, sizeof compute);
    compute.cmmn.vela.lang = 1;
    compute.cmmn.suni.count = fill.uniform_count;
    compute.cmmn.suni.symb = fill.uniforms;
    if (is_image) {
        compute.cmmn.simg.count = 1;
        compute.cmmn.simg.symb = fill.images;
    }
    compute.cmmn.ubuf.count = 1;
    compute.cmmn.ubuf.sizes = &fill.buffer_size;
    cmpbe_chunk_EBIN binary;
    memset(&binary, 0, sizeof binary);
    binary.objc.size = sizeof code;
    binary.objc.data = code;
    compute.cmmn.nof_ebin = 1;
    compute.cmmn.ebin = &binary;
    compute.kern.name.size = static_cast<u32>(name.size());
    compute.kern.name.data = reinterpret_cast<u8 *>(const_cast<char *>(name.c_str()));
    compute.kern.nof_kpar = 2;
    compute.kern.kpar = fill.args;
    root.ccom = &compute;

    vbs2_stream writer;
    memset(&writer, 0, sizeof writer);
    if (vbs2_stream_init_writer(&writer, clccp_tool_alloc, clccp_tool_free, clccp_tool_error) != 0)
        return false;
    bool ok = vbs2_write_binary(&writer, &root) == VBS2_STATUS_OK;
    if (ok)
        out->assign(writer.buffer, writer.buffer + writer.size);
    vbs2_stream_term(&writer);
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

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: clcc_builtin_program_tool <output.cpp> [<output.bin>]\n");
        return 2;
    }
    const std::vector<std::string> names = clccp_tool_kernel_names();
    std::vector<std::vector<uint8_t>> binaries(names.size());
    std::unique_ptr<clcc::program_binary> container = clcc::program_binary::create_for_writing(nullptr, 0);
    clcc::binary_target_view *view = container->get_target_view(clcc::BINARY_ARCH_DROVANE, 64, clccp_tool_options);
    for (size_t i = 0; i < names.size(); i++) {
        if (!clccp_tool_kernel_binary(names[i], &binaries[i]))
            return 1;
        clcc::binary_record record;
        record.size = static_cast<uint32_t>(binaries[i].size());
        record.bytes = binaries[i].data();
        if (view->add_kernel(names[i], "", &record, "") == nullptr)
            return 1;
    }
    std::vector<uint8_t> bytes;
    container->finish(&bytes);

    FILE *out = fopen(argv[1], "w");
    if (out == nullptr) {
        perror(argv[1]);
        return 1;
    }
    fprintf(out, "// Generated by clcc_builtin_program_tool; do not edit.\n\n");
    fprintf(out, "#include \"compiler/clcc/vexa_clcc_compiler.h\"\n\n");
    fprintf(out, "const size_t clccp_builtin_program_size = %zuu;\n\n", bytes.size());
    fprintf(out, "alignas(16) const uint8_t clccp_builtin_program[%zu] = {\n", bytes.size());
    for (size_t i = 0; i < bytes.size(); i++)
        fprintf(out, "%s0x%02x,%s", i % 16 == 0 ? "    " : " ", bytes[i],
                i % 16 == 15 || i + 1 == bytes.size() ? "\n" : "");
    fprintf(out, "};\n");
    if (fclose(out) != 0)
        return 1;
    return argc == 3 && !clccp_tool_write_file(argv[2], bytes) ? 1 : 0;
}
