#ifndef CCOMP_GLSL_GENERATOR_IMAGES_H
#define CCOMP_GLSL_GENERATOR_IMAGES_H

// The generated corpus's image, barrier and further sampler families:
// imageLoad, imageStore and imageSize on every image type at the formats
// its kind takes; the barriers with the memory each orders; and the
// lookups and sampler types the texture family leaves out (projected
// gradients, gathers with a component, a reference or four offsets, cube
// gradients, buffer, multisample and cube-array samplers, the integer
// samplers it lacks). Included by ccomp_glsl_generator.h, whose Operation,
// Type and sampler_lookups it builds on.

#include <algorithm>
#include <string>
#include <vector>

namespace ccomp_glsl {

// An image type: the kind-less name ("2D", "Cube", ...), the components of
// its coordinate (1 for an int) and of its size, and the version it needs.
struct ImageShape {
    const char *suffix;
    int coords;
    int size;
    int version;
};

inline std::string int_vector(int n)
{
    return vector_of('i', n).name();
}

// A constant coordinate of n components: "3" or "ivec2(3, 1)"...
inline std::string image_coordinate(int n)
{
    const char *parts[] = {"3", "1", "2"};
    if (n == 1)
        return parts[0];
    std::string text = int_vector(n) + "(";
    for (int k = 0; k < n; k++)
        text += std::string(k != 0 ? ", " : "") + parts[k];
    return text + ")";
}

// Loads from a readonly image, stores to a writeonly one, the size of
// either, and a load and store on one image of a one-word format (the one
// that may be read and written both), in fragment and compute shaders.
inline std::vector<Operation> image_operations()
{
    const ImageShape shapes[] = {
        {"2D", 2, 2, 310},      {"3D", 3, 3, 310},     {"Cube", 3, 2, 310},
        {"2DArray", 3, 3, 310}, {"Buffer", 1, 1, 320}, {"CubeArray", 3, 3, 320},
    };
    const std::pair<char, std::vector<const char *>> formats[] = {
        {'f', {"rgba32f", "rgba16f", "r32f", "rgba8", "rgba8_snorm"}},
        {'i', {"rgba32i", "rgba16i", "rgba8i", "r32i"}},
        {'u', {"rgba32ui", "rgba16ui", "rgba8ui", "r32ui"}},
    };
    std::vector<Operation> ops;
    for (const ImageShape &shape : shapes)
        for (const auto &kind_formats : formats)
            for (const char *format : kind_formats.second) {
                const char kind = kind_formats.first;
                const std::string type = std::string(kind == 'f'   ? ""
                                                     : kind == 'i' ? "i"
                                                                   : "u") +
                                         "image" + shape.suffix;
                const Type texel = vector_of(kind, 4);
                const Type at = vector_of('i', shape.coords), size = vector_of('i', shape.size);
                // Half-float and byte formats at mediump, the others at
                // highp: both precisions of an image meet the formats.
                const std::string precision = std::string(format).find("32") != std::string::npos ? "highp" : "mediump";
                auto image = [&](const char *access) {
                    return "layout(" + std::string(format) + ", binding = 0) uniform " + precision + " " + access +
                           type + " img;\n";
                };
                auto add = [&](const std::string &function, const std::vector<Type> &operands, const Type &result,
                               const std::string &pre, const std::string &expression, const std::string &decl) {
                    Operation o;
                    o.label = function + "(" + type + "," + format + ")";
                    for (const Type &t : operands)
                        o.operands.push_back({kUniform, t});
                    o.result = result;
                    o.pre = pre;
                    o.expression = expression;
                    o.version = shape.version;
                    o.precise = false;
                    o.fragment_compute_only = true;
                    o.decl = decl;
                    ops.push_back(o);
                };
                add("imageLoad", {at}, texel, "", "imageLoad(img, a0)", image("readonly "));
                add("imageStore", {at, texel}, texel, "imageStore(img, a0, a1);", "a1", image("writeonly "));
                add("imageSize", {}, size, "", "imageSize(img)", image("readonly "));
                add("imageSize", {}, size, "", "imageSize(img)", image("writeonly "));
                ops.back().label = "imageSize(writeonly-" + type + "," + format + ")";
                if (format[1] == '3') {
                    // A one-word format: read and written through one image,
                    // plain and under each memory qualifier.
                    for (const char *access : {"", "coherent ", "volatile ", "restrict ", "coherent restrict "}) {
                        add("imageLoad+imageStore", {at, texel}, texel,
                            "imageStore(img, a0, imageLoad(img, " + image_coordinate(shape.coords) + ") + a1);",
                            "imageLoad(img, a0)", image(access));
                        if (*access != '\0') {
                            // Names hold no blank: the list splits there.
                            std::string qualifiers(access);
                            std::replace(qualifiers.begin(), qualifiers.end(), ' ', '-');
                            ops.back().label = "imageLoad+imageStore(" + qualifiers + type + "," + format + ")";
                        }
                    }
                }
            }
    return ops;
}

// The barriers, each between a write and a read of the memory it orders:
// barrier() and the shared and group ones in compute shaders, the buffer,
// image, atomic counter and whole-memory ones in fragment and compute
// shaders too (the vertex stage has no storage blocks, images or atomic
// counters here: its limits for them are 0).
inline std::vector<Operation> barrier_operations()
{
    const std::string shared = "shared highp vec4 s[2];\n";
    const std::string buffer = "layout(std430, binding = 1) buffer Data {\n    highp vec4 d[2];\n} m;\n";
    const std::string image = "layout(r32f, binding = 0) uniform highp image2D img;\n";
    const std::string counter = "layout(binding = 0, offset = 0) uniform atomic_uint c;\n";
    const std::string through_shared = "s[gl_LocalInvocationIndex] = a0; $";
    const std::string through_buffer = "m.d[0] = a0; $";
    const std::string through_image = "imageStore(img, ivec2(1, 2), a0); $";
    struct Barrier {
        const char *function;
        const char *memory; // of the label
        const std::string *decl;
        const std::string *pre;
        const char *read;
        bool compute_only;
        char value; // kind of the value written
    };
    const Barrier barriers[] = {
        {"barrier", "shared", &shared, &through_shared, "s[1u - gl_LocalInvocationIndex]", true, 'f'},
        {"memoryBarrierShared", "shared", &shared, &through_shared, "s[1u - gl_LocalInvocationIndex]", true, 'f'},
        {"groupMemoryBarrier", "shared", &shared, &through_shared, "s[1u - gl_LocalInvocationIndex]", true, 'f'},
        {"groupMemoryBarrier", "buffer", &buffer, &through_buffer, "m.d[1]", true, 'f'},
        {"memoryBarrier", "buffer", &buffer, &through_buffer, "m.d[1]", false, 'f'},
        {"memoryBarrierBuffer", "buffer", &buffer, &through_buffer, "m.d[1]", false, 'f'},
        {"memoryBarrier", "image", &image, &through_image, "imageLoad(img, ivec2(2, 1))", false, 'f'},
        {"memoryBarrierImage", "image", &image, &through_image, "imageLoad(img, ivec2(2, 1))", false, 'f'},
        {"memoryBarrierAtomicCounter", "atomic_uint", &counter, nullptr, "atomicCounter(c)", false, 'u'},
    };
    std::vector<Operation> ops;
    for (const Barrier &b : barriers) {
        Operation o;
        o.label = std::string(b.function) + "(" + b.memory + ")";
        o.result = vector_of(b.value, b.value == 'u' ? 1 : 4);
        if (b.pre != nullptr) {
            o.operands.push_back({kUniform, o.result});
            o.pre = replace_call(*b.pre, std::string(b.function) + "();");
        } else {
            o.pre = "atomicCounterIncrement(c); " + std::string(b.function) + "();";
        }
        o.expression = b.read;
        o.version = 310;
        o.precise = false;
        o.compute_only = b.compute_only;
        o.fragment_compute_only = true;
        o.decl = *b.decl;
        ops.push_back(o);
    }
    // barrier() with the barrier that makes its shared writes visible, as
    // a compute shader pairs them.
    Operation both = ops.front();
    both.label = "memoryBarrierShared+barrier(shared)";
    both.pre = replace_call(through_shared, "memoryBarrierShared(); barrier();");
    ops.push_back(both);
    return ops;
}

// A lookup on a sampler type: its operands after the sampler, a0; the
// label ends in the constant arguments that tell forms apart, if any.
inline Operation sampled(const std::string &function, const std::string &sampler, const std::vector<Type> &operands,
                         const Type &result, const std::string &expression, int version, bool fragment = false,
                         const std::string &constant = "")
{
    Operation o;
    o.label = function + "(" + sampler;
    for (const Type &t : operands) {
        o.operands.push_back({kUniform, t});
        o.label += "," + t.name();
    }
    o.label += constant + ")";
    o.result = result;
    o.expression = expression;
    o.version = version;
    o.fragment_only = fragment;
    o.sampler = sampler;
    return o;
}

inline std::string sampler_prefix(char kind)
{
    return kind == 'f' ? "" : kind == 'i' ? "i" : "u";
}

// The lookups and sampler types the texture family leaves out.
inline std::vector<Operation> sampler_operations()
{
    const Type f = scalar_of('f'), i = scalar_of('i');
    // The integer samplers of version 3.00 it lacks, with every lookup
    // their kind takes.
    std::vector<Operation> ops = sampler_lookups({
        {"usampler2D", 'u', 2, 2, false, false, false, 300},
        {"isampler3D", 'i', 3, 3, false, false, false, 300},
        {"usamplerCube", 'u', 3, 2, false, true, false, 300},
        {"isampler2DArray", 'i', 3, 2, false, false, true, 300},
    });
    auto add = [&ops](const Operation &o) { ops.push_back(o); };
    // Projected lookups with gradients, and with a level and an offset.
    for (char kind : {'f', 'i', 'u'})
        for (int dims : {2, 3}) {
            const std::string name = sampler_prefix(kind) + "sampler" + std::to_string(dims) + "D";
            const Type texel = vector_of(kind, 4), grad = vector_of('f', dims);
            const std::string offset = dims == 3 ? "ivec3(1, -1, 0)" : "ivec2(1, -1)";
            for (int n = dims + 1; n <= 4; n++) {
                const Type p = vector_of('f', n);
                add(sampled("textureProjGrad", name, {p, grad, grad}, texel, "textureProjGrad(a0, a1, a2, a3)", 300));
                add(sampled("textureProjGradOffset", name, {p, grad, grad}, texel,
                            "textureProjGradOffset(a0, a1, a2, a3, " + offset + ")", 300));
                add(sampled("textureProjLodOffset", name, {p, f}, texel,
                            "textureProjLodOffset(a0, a1, a2, " + offset + ")", 300));
            }
        }
    const Type v2 = vector_of('f', 2), v3 = vector_of('f', 3), v4 = vector_of('f', 4);
    add(sampled("textureProj", "sampler2D", {v4}, v4, "textureProj(a0, a1)", 300));
    add(sampled("textureProjLod", "sampler2DShadow", {v4, f}, f, "textureProjLod(a0, a1, a2)", 300));
    add(sampled("textureProjGrad", "sampler2DShadow", {v4, v2, v2}, f, "textureProjGrad(a0, a1, a2, a3)", 300));
    add(sampled("textureProjGradOffset", "sampler2DShadow", {v4, v2, v2}, f,
                "textureProjGradOffset(a0, a1, a2, a3, ivec2(1, -1))", 300));
    add(sampled("textureProjLodOffset", "sampler2DShadow", {v4, f}, f, "textureProjLodOffset(a0, a1, a2, ivec2(1, -1))",
                300));
    // The shadow lookups with an offset or a bias, and the biased forms
    // with an offset or a projection.
    const Type v3i = vector_of('f', 3);
    add(sampled("texture", "samplerCubeShadow", {v4, f}, f, "texture(a0, a1, a2)", 300, true));
    add(sampled("textureGradOffset", "sampler2DShadow", {v3i, v2, v2}, f,
                "textureGradOffset(a0, a1, a2, a3, ivec2(1, -1))", 300));
    add(sampled("textureGradOffset", "sampler2DArrayShadow", {v4, v2, v2}, f,
                "textureGradOffset(a0, a1, a2, a3, ivec2(1, -1))", 300));
    add(sampled("textureLodOffset", "sampler2DShadow", {v3i, f}, f, "textureLodOffset(a0, a1, a2, ivec2(1, -1))", 300));
    struct Biased {
        const char *sampler;
        int coords, dims;
        char kind;
        bool shadow, array;
    };
    const Biased biased[] = {
        {"sampler2D", 2, 2, 'f', false, false},     {"sampler3D", 3, 3, 'f', false, false},
        {"sampler2DArray", 3, 2, 'f', false, true}, {"sampler2DShadow", 3, 2, 'f', true, false},
        {"usampler2D", 2, 2, 'u', false, false},
    };
    for (const Biased &b : biased) {
        const Type texel = b.shadow ? f : vector_of(b.kind, 4);
        const std::string offset = b.dims == 3 ? "ivec3(1, -1, 0)" : "ivec2(1, -1)";
        add(sampled("textureOffset", b.sampler, {vector_of('f', b.coords), f}, texel,
                    "textureOffset(a0, a1, " + offset + ", a2)", 300, true));
        if (b.array)
            continue;
        for (int n = b.shadow || b.dims == 3 ? 4 : 3; n <= 4; n++) {
            add(sampled("textureProj", b.sampler, {vector_of('f', n), f}, texel, "textureProj(a0, a1, a2)", 300, true));
            add(sampled("textureProjOffset", b.sampler, {vector_of('f', n), f}, texel,
                        "textureProjOffset(a0, a1, " + offset + ", a2)", 300, true));
        }
    }
    // Gathers of one component, gathers against a reference, and gathers
    // at four offsets.
    const std::string offsets = "ivec2[4](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(-1, -1))";
    for (char kind : {'f', 'i', 'u'})
        for (const char *shape : {"2D", "2DArray", "Cube"}) {
            const std::string name = sampler_prefix(kind) + "sampler" + shape;
            const bool cube = std::string(shape) == "Cube";
            const Type p = std::string(shape) == "2D" ? v2 : v3, texel = vector_of(kind, 4);
            for (int component : {1, 3}) {
                const std::string c = std::to_string(component);
                add(sampled("textureGather", name, {p}, texel, "textureGather(a0, a1, " + c + ")", 310, false,
                            ",comp" + c));
                if (cube)
                    continue;
                add(sampled("textureGatherOffset", name, {p}, texel,
                            "textureGatherOffset(a0, a1, ivec2(1, -1), " + c + ")", 310, false, ",comp" + c));
                add(sampled("textureGatherOffsets", name, {p}, texel,
                            "textureGatherOffsets(a0, a1, " + offsets + ", " + c + ")", 320, false, ",comp" + c));
            }
            if (!cube)
                add(sampled("textureGatherOffsets", name, {p}, texel, "textureGatherOffsets(a0, a1, " + offsets + ")",
                            320));
        }
    for (const char *shape : {"2D", "2DArray", "Cube"}) {
        const std::string name = std::string("sampler") + shape + "Shadow";
        const Type p = std::string(shape) == "2D" ? v2 : v3;
        add(sampled("textureGather", name, {p, f}, v4, "textureGather(a0, a1, a2)", 310));
        if (std::string(shape) == "Cube")
            continue;
        add(sampled("textureGatherOffset", name, {p, f}, v4, "textureGatherOffset(a0, a1, a2, ivec2(1, -1))", 310));
        add(sampled("textureGatherOffsets", name, {p, f}, v4, "textureGatherOffsets(a0, a1, a2, " + offsets + ")",
                    320));
    }
    // Gradients on cube samplers.
    for (char kind : {'f', 'i', 'u'})
        add(sampled("textureGrad", sampler_prefix(kind) + "samplerCube", {v3, v3, v3}, vector_of(kind, 4),
                    "textureGrad(a0, a1, a2, a3)", 300));
    add(sampled("textureGrad", "samplerCubeShadow", {v4, v3, v3}, f, "textureGrad(a0, a1, a2, a3)", 300));
    // Buffer, multisample and cube-array samplers.
    for (char kind : {'f', 'i', 'u'}) {
        const std::string prefix = sampler_prefix(kind);
        const Type texel = vector_of(kind, 4);
        add(sampled("texelFetch", prefix + "samplerBuffer", {i}, texel, "texelFetch(a0, a1)", 320));
        add(sampled("textureSize", prefix + "samplerBuffer", {}, i, "textureSize(a0)", 320));
        for (bool array : {false, true}) {
            const std::string name = prefix + "sampler2DMS" + (array ? "Array" : "");
            const int version = array ? 320 : 310;
            const Type at = vector_of('i', array ? 3 : 2);
            add(sampled("texelFetch", name, {at, i}, texel, "texelFetch(a0, a1, a2)", version));
            add(sampled("textureSize", name, {}, at, "textureSize(a0)", version));
        }
        const std::string cube = prefix + "samplerCubeArray";
        add(sampled("texture", cube, {v4}, texel, "texture(a0, a1)", 320));
        add(sampled("texture", cube, {v4, f}, texel, "texture(a0, a1, a2)", 320, true));
        add(sampled("textureLod", cube, {v4, f}, texel, "textureLod(a0, a1, a2)", 320));
        add(sampled("textureGrad", cube, {v4, v3, v3}, texel, "textureGrad(a0, a1, a2, a3)", 320));
        add(sampled("textureSize", cube, {i}, vector_of('i', 3), "textureSize(a0, a1)", 320));
        add(sampled("textureGather", cube, {v4}, texel, "textureGather(a0, a1)", 320));
        add(sampled("textureGather", cube, {v4}, texel, "textureGather(a0, a1, 2)", 320, false, ",comp2"));
    }
    const std::string shadow = "samplerCubeArrayShadow";
    add(sampled("texture", shadow, {v4, f}, f, "texture(a0, a1, a2)", 320));
    add(sampled("textureSize", shadow, {i}, vector_of('i', 3), "textureSize(a0, a1)", 320));
    add(sampled("textureGather", shadow, {v4, f}, v4, "textureGather(a0, a1, a2)", 320));
    return ops;
}

} // namespace ccomp_glsl

#endif
