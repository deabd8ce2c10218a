#ifndef CCOMP_GLSL_GENERATOR_CALLS_H
#define CCOMP_GLSL_GENERATOR_CALLS_H

// Calls of user functions with storage-buffer members as arguments: an in
// argument is a copy, so a readonly or coherent member passes to a plain
// parameter; an inout argument writes back into a writable member.
// Included by ccomp_glsl_generator.h after its operations.

namespace ccomp_glsl {

inline std::vector<Operation> call_operations()
{
    auto block = [](const std::string &access) {
        return "layout(std430, binding = 1) " + access +
               "buffer Data {\n    highp vec4 d[2];\n    highp int n;\n} m;\n";
    };
    const std::string scale = "highp vec4 scale(highp vec4 v, highp vec4 k) { return v * k; }\n";
    const std::string twice = "highp int twice(in highp int v) { return v * 2; }\n";
    const std::string bump = "void bump(inout highp vec4 v, highp vec4 k) { v += k; }\n";
    struct Call {
        const char *label;
        std::string decl;
        const char *pre;
        const char *expression;
    };
    const Call calls[] = {
        {"in(readonly,vec4)", block("readonly ") + scale, "", "scale(m.d[1], a0)"},
        {"in(readonly,swizzle)", block("readonly ") + scale, "", "scale(m.d[0].wzyx, a0)"},
        {"in(readonly,int)", block("readonly ") + twice, "", "a0 * float(twice(m.n))"},
        {"in(coherent,vec4)", block("coherent ") + scale, "", "scale(m.d[1], a0)"},
        {"inout(buffer,vec4)", block("") + bump, "bump(m.d[0], a0);", "m.d[0]"},
    };
    std::vector<Operation> ops;
    for (const Call &c : calls) {
        Operation o;
        o.label = c.label;
        o.operands = {{kUniform, vector_of('f', 4)}};
        o.result = vector_of('f', 4);
        o.pre = c.pre;
        o.expression = c.expression;
        o.version = 310;
        o.precise = false;
        o.fragment_compute_only = true;
        o.decl = c.decl;
        ops.push_back(o);
    }
    return ops;
}

} // namespace ccomp_glsl

#endif
