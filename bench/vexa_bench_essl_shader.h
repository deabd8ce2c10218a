/*
 * Generates one large GLSL ES 3.10 fragment shader as a string, the same text on every run. The
 * text is assembled on the first call and later calls return a reference to that same string. A
 * running line count decides how many functions are emitted, and their calls are gathered
 * separately for main.
 */
#ifndef VEXA_BENCH_ESSL_SHADER_H
#define VEXA_BENCH_ESSL_SHADER_H

// The generated fragment shader of 50 000 lines the compiler benchmarks
// share: declarations, structs, blocks, functions and loops, every function
// a few dozen lines, all called from main.

#include <string>

namespace vexa_bench {

const int kShaderLines = 50000;

inline const std::string &big_fragment_shader()
{
    static const std::string text = [] {
        std::string s = "#version 310 es\n"
                        "precision highp float;\n"
                        "struct Light { vec3 direction; float strength; };\n"
                        "layout(std140, binding = 0) uniform Scene { Light lights[4]; vec4 tint; } scene;\n"
                        "uniform Params { float gain; int count; };\n"
                        "in vec2 coordinate;\n"
                        "layout(location = 0) out vec4 colour;\n";
        int lines = 7;
        int functions = 0;
        std::string calls;
        // Each pass adds 54 lines: 3 to open, 8 loops of 6, 2 to close and 1 call. From 7 this
        // stops at 50,011 after 926 functions, and main's own 5 lines make 50,016.
        while (lines < kShaderLines - 40) {
            const std::string name = "f" + std::to_string(functions++);
            s += "float " + name + "(float x, int n)\n{\n    float acc = x;\n";
            lines += 3;
            for (int i = 0; i < 8; i++) {
                s += "    for (int i = 0; i < n; i++) {\n"
                     "        acc = acc * gain + float(i) - x / 3.0;\n"
                     "        if (acc > 100.0) {\n"
                     "            acc = acc - 100.0;\n"
                     "        }\n"
                     "    }\n";
                lines += 6;
            }
            s += "    return acc + scene.tint.x;\n}\n";
            lines += 2;
            calls += "    total = total + " + name + "(coordinate.x, count);\n";
            // Counts the call line now, although it joins the text only with main.
            lines++;
        }
        s += "void main()\n{\n    float total = 0.0;\n" + calls +
             "    colour = vec4(total, coordinate, scene.lights[0].strength);\n}\n";
        return s;
    }();
    return text;
}

} // namespace vexa_bench

#endif
