/*
 * Supplies OpenCL C sources as named strings, three written out by hand and one built by a
 * generator that hits an exact line count. The list is put together on the first request and
 * shared by later callers, so the long kernel is generated once for the list. The generator fills
 * most of its lines with numbered helper functions, calls each from a single kernel and makes up
 * the remainder with plain statements. The empty kernel stands apart from the list, so a loop over
 * the corpus does not meet it.
 */
#ifndef CLCC_KERNEL_CORPUS_H
#define CLCC_KERNEL_CORPUS_H

// The OpenCL C 2.0 kernels the front end's benchmark times and its test
// parses: a vector add, a local-memory reduction with barriers, an image
// filter and a generated kernel of 2,000 lines, each of them taken by
// clang-14 with its default header as well. The empty kernel is what the
// benchmark takes a process's start-up off with.

#include <stdio.h>

#include <string>
#include <vector>

namespace clcc_test {

struct corpus_kernel {
    const char *name; // also the file name the benchmark writes
    // Owns its characters, because the generated entry is built at run time and has no literal to
    // point to.
    std::string text;
};

// Being const at namespace scope, this has internal linkage, so the header can be included in
// several source files without clashing definitions.
const char *const empty_kernel = "kernel void empty(void) {}\n";

const unsigned generated_kernel_lines = 2000;

// Helpers of arithmetic, vector, conversion and math built-ins, each called
// by one kernel, padded with statements to exactly `lines` lines.
inline std::string generated_kernel(unsigned lines)
{
    // A helper is 15 lines with the blank one after it, and one more calls it.
    const unsigned helper_lines = 15, kernel_fixed_lines = 7;
    // With 2000 lines this is 1993 / 16 = 124 helpers, each costing its 15 lines and one call. The
    // arithmetic is unsigned, so lines must be at least 7; from 7 to 22 there are no helpers, only
    // padding.
    const unsigned helpers = (lines - kernel_fixed_lines) / (helper_lines + 1);
    std::string text;
    // Reused for each formatted line, so its text has to be appended before the next snprintf. It
    // must also stay longer than any line, as a truncated one would lose its newline and upset the
    // count.
    char line[256];
    for (unsigned h = 0; h < helpers; h++) {
        snprintf(line, sizeof line, "float helper_%u(float x, float4 v, global const float *p, int i)\n{\n", h);
        text += line;
        snprintf(line, sizeof line, "    float4 w = v * (float4)(x, %u.0f, 1.5f, -2.0f);\n", h);
        text += line;
        snprintf(line, sizeof line, "    float s = dot(w, v) + fabs(x - %u.0f);\n", h);
        text += line;
        // The helper's number varies the constants, so the bodies are not all alike: helper_9
        // compares i with 2 here and loops 5 times below.
        snprintf(line, sizeof line, "    if (i > %u)\n", h % 7);
        text += line;
        // The mask keeps the index between 0 and 15 for any i, negative ones included.
        text += "        s = mad(s, 0.5f, p[i & 15]);\n";
        text += "    else\n";
        text += "        s = fmin(s, sqrt(fabs(x)) + w.y);\n";
        snprintf(line, sizeof line, "    int4 q = convert_int4(w) + (int4)(i, %u, 1, 2);\n", h);
        text += line;
        text += "    s += (float)(q.x ^ q.z) * 0.25f;\n";
        // The bound runs from 1 to 5, so the loop body is entered in every helper.
        snprintf(line, sizeof line, "    for (int k = 0; k < %u; k++)\n", 1 + h % 5);
        text += line;
        text += "        s = s * 0.75f + (float)min(k, i);\n";
        text += "    return clamp(s, -100.0f, 100.0f);\n";
        text += "}\n";
        text += "\n";
    }
    text += "kernel void generated(global const float *in, global float *out, float4 v)\n{\n";
    text += "    const int i = (int)get_global_id(0);\n";
    text += "    float acc = in[i];\n";
    // Each call takes the sum left by the one before, which chains all the helpers into the
    // kernel's result.
    for (unsigned h = 0; h < helpers; h++) {
        snprintf(line, sizeof line, "    acc += helper_%u(acc, v, in, i);\n", h);
        text += line;
    }
    // What the division left over: 2000 - 7 - 124 * 16 = 9 statements, and never more than 15. A
    // change to the number of lines in a helper or in the kernel's fixed part must be matched in
    // the constants above, or the total drifts.
    const unsigned padding = lines - kernel_fixed_lines - helpers * (helper_lines + 1);
    for (unsigned k = 0; k < padding; k++) {
        snprintf(line, sizeof line, "    acc = acc * 0.5f + (float)(i + %u);\n", k);
        text += line;
    }
    // These three lines and the four that open the kernel are the seven fixed ones.
    text += "    vstore4(v * acc, i, out);\n";
    text += "    out[i] = acc;\n";
    text += "}\n";
    return text;
}

inline const std::vector<corpus_kernel> &kernel_corpus()
{
    // Initialized once, on the first call, so the returned reference stays valid for later
    // callers.
    static const std::vector<corpus_kernel> corpus = {
        {"vector_add.cl", "kernel void vector_add(global const float *a, global const float *b, global float *c,\n"
                          "                         uint n)\n"
                          "{\n"
                          "    const size_t i = get_global_id(0);\n"
                          "    if (i < n)\n"
                          "        c[i] = a[i] + b[i];\n"
                          "}\n"},
        {"reduction.cl", "kernel void reduce_sum(global const float *in, global float *out, local float *scratch,\n"
                         "                         uint n)\n"
                         "{\n"
                         "    const size_t lid = get_local_id(0);\n"
                         "    const size_t gid = get_global_id(0);\n"
                         "    scratch[lid] = gid < n ? in[gid] : 0.0f;\n"
                         "    barrier(CLK_LOCAL_MEM_FENCE);\n"
                         "    for (size_t stride = get_local_size(0) / 2; stride > 0; stride /= 2) {\n"
                         "        if (lid < stride)\n"
                         "            scratch[lid] += scratch[lid + stride];\n"
                         "        barrier(CLK_LOCAL_MEM_FENCE);\n"
                         "    }\n"
                         "    if (lid == 0)\n"
                         "        out[get_group_id(0)] = scratch[0];\n"
                         "}\n"
                         "\n"
                         "kernel void reduce_max(global const int *in, global int *out)\n"
                         "{\n"
                         "    local int tile[64];\n"
                         "    const size_t lid = get_local_id(0);\n"
                         "    tile[lid] = in[get_global_id(0)];\n"
                         "    work_group_barrier(CLK_LOCAL_MEM_FENCE);\n"
                         "    for (uint stride = 32; stride > 0; stride >>= 1) {\n"
                         "        if (lid < stride)\n"
                         "            tile[lid] = max(tile[lid], tile[lid + stride]);\n"
                         "        work_group_barrier(CLK_LOCAL_MEM_FENCE, memory_scope_work_group);\n"
                         "    }\n"
                         "    if (lid == 0)\n"
                         "        atomic_max(out, tile[0]);\n"
                         "}\n"},
        {"image_blur.cl",
         "constant sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;\n"
         "\n"
         "kernel void blur3x3(read_only image2d_t src, write_only image2d_t dst, float weight)\n"
         "{\n"
         "    const int2 pos = (int2)((int)get_global_id(0), (int)get_global_id(1));\n"
         "    float4 sum = (float4)(0.0f);\n"
         "    for (int dy = -1; dy <= 1; dy++)\n"
         "        for (int dx = -1; dx <= 1; dx++)\n"
         "            sum += read_imagef(src, nearest, pos + (int2)(dx, dy));\n"
         "    const int2 size = get_image_dim(src);\n"
         "    if (pos.x < size.x && pos.y < size.y)\n"
         "        write_imagef(dst, pos, sum * weight);\n"
         "}\n"
         "\n"
         "kernel void to_grey(read_only image2d_t src, sampler_t s, write_only image2d_t dst)\n"
         "{\n"
         "    const float2 at = (float2)(get_global_id(0), get_global_id(1)) + 0.5f;\n"
         "    const uint4 texel = read_imageui(src, s, at);\n"
         "    const uint grey = (texel.x * 77 + texel.y * 150 + texel.z * 29) >> 8;\n"
         "    write_imageui(dst, convert_int2(at), (uint4)(grey, grey, grey, texel.w));\n"
         "}\n"},
        {"generated.cl", generated_kernel(generated_kernel_lines)},
    };
    return corpus;
}

} // namespace clcc_test

#endif
