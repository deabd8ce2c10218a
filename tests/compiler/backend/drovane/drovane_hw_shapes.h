/*
 * Supplies LLVM IR as text, to be joined into a module and parsed. The function text holds no
 * declarations of its own, so it parses only together with the declarations string, which also
 * defines the format global. The printf helper builds one call line that is spliced into the
 * function body while the string is initialised.
 */
#ifndef TESTS_DROVANE_HW_SHAPES_H
#define TESTS_DROVANE_HW_SHAPES_H

// The shader shapes the hardware-issue workarounds rewrite, and the
// declarations they call.

#include <string>

// @fmt takes three bytes, '%', 'd' and the terminating \00, and its [3 x i8] type must agree with
// the getelementptr in drovane_hw_printf_call.
const char *const DrovaneHWDeclarations =
    "declare <4 x float> @llvm.drovane.1646.v4f32.i32(i32, i32, i64, i32, i32, ...)\n"
    "declare <4 x float> @llvm.drovane.1646.v4f32.f32(float, float, i64, i32, i32, ...)\n"
    "declare i32 @_Z6printfPU3AS2Kcz(i8 addrspace(2)*, ...)\n"
    "declare void @llvm.drovane.1414(i1)\n"
    "declare i32 @llvm.drovane.1508.i32(i32, i32, i32, i32)\n"
    "declare i64 @llvm.drovane.1508.i64(i32, i32, i32, i32)\n"
    "declare i32 @llvm.drovane.1509.i32(<2 x i16>, <2 x i16>, i32, i32)\n"
    "declare <3 x i32> @llvm.drovane.1537(<2 x i16>, <2 x i16>, i32, i32)\n"
    "declare i32 @llvm.drovane.1466(metadata)\n"
    "@fmt = addrspace(2) constant [3 x i8] c\"%d\\00\"\n";

// A printf of "%d" and %x, named Name.
inline std::string drovane_hw_printf_call(const char *Name)
{
    // Name becomes an SSA value, so "u" gives "%u = call i32 ..." and must be unique within the
    // function, which must also define %x as an i32.
    return std::string(" %") + Name +
           " = call i32 (i8 addrspace(2)*, ...) @_Z6printfPU3AS2Kcz(i8 addrspace(2)* "
           "getelementptr ([3 x i8], [3 x i8] addrspace(2)* @fmt, i32 0, i32 0), i32 %x)\n";
}

// One shader of every shape the five workarounds rewrite.
const std::string DrovaneHWEveryShape =
    "define i32 @f(i32 %x, i32 %y, <2 x i16> %a, <2 x i16> %b, i1 %c, i32 addrspace(1)* %p) {\n"
    " %t = call <4 x float> (i32, i32, i64, i32, i32, ...) "
    "@llvm.drovane.1646.v4f32.i32(i32 %x, i32 %y, i64 1105920, i32 0, i32 1, i32 %x)\n" +
    drovane_hw_printf_call("u") +
    " call void @llvm.drovane.1414(i1 %c)\n"
    " store i32 %x, i32 addrspace(1)* %p\n"
    " %l = call i32 @llvm.drovane.1508.i32(i32 0, i32 1, i32 2, i32 3)\n"
    " %s = call i32 @llvm.drovane.1509.i32(<2 x i16> %a, <2 x i16> %b, i32 0, i32 0)\n"
    " %r = add i32 %l, %s\n"
    " ret i32 %r\n"
    "}\n";

#endif
