; The variable-argument side of printf, which OpenCL C cannot write: the
; entry point starts two lists over its arguments (the message may be
; formatted twice), and the readers take one argument each. Vector readers
; store the lanes widened: integers to 64 bits (sign- or zero-extended by
; their type), half and float to float. Three chars are read as the four
; they are passed in: the code generator has no three-byte vector type.

target datalayout = "e-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024"
target triple = "spir64-unknown-unknown"

declare void @llvm.va_start(i8*)
declare void @llvm.va_end(i8*)
declare spir_func i32 @__bifl_printf_lists(i8 addrspace(2)*, i8*, i8*)

; printf as a kernel's call names it: the declaration of the built-in is
; overloadable, so its name carries the format's constant address space.
define spir_func i32 @_Z6printfPU3AS2Kcz(i8 addrspace(2)* %format, ...) {
  %first = alloca i8*, align 8
  %second = alloca i8*, align 8
  %first.list = bitcast i8** %first to i8*
  %second.list = bitcast i8** %second to i8*
  call void @llvm.va_start(i8* %first.list)
  call void @llvm.va_start(i8* %second.list)
  %result = call spir_func i32 @__bifl_printf_lists(i8 addrspace(2)* %format, i8* %first.list, i8* %second.list)
  call void @llvm.va_end(i8* %second.list)
  call void @llvm.va_end(i8* %first.list)
  ret i32 %result
}

; The plain name, for modules that declare printf as C does.
define spir_func i32 @printf(i8 addrspace(2)* %format, ...) {
  %first = alloca i8*, align 8
  %second = alloca i8*, align 8
  %first.list = bitcast i8** %first to i8*
  %second.list = bitcast i8** %second to i8*
  call void @llvm.va_start(i8* %first.list)
  call void @llvm.va_start(i8* %second.list)
  %result = call spir_func i32 @__bifl_printf_lists(i8 addrspace(2)* %format, i8* %first.list, i8* %second.list)
  call void @llvm.va_end(i8* %second.list)
  call void @llvm.va_end(i8* %first.list)
  ret i32 %result
}

define spir_func i32 @__bifl_va_int(i8* %list) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, i32
  ret i32 %v
}

define spir_func i64 @__bifl_va_long(i8* %list) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, i64
  ret i64 %v
}

; Floating-point arguments arrive as float: the device has no double, so
; they are not promoted.
define spir_func float @__bifl_va_float(i8* %list) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, float
  ret float %v
}

define spir_func i8 addrspace(2)* @__bifl_va_string(i8* %list) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, i8 addrspace(2)*
  ret i8 addrspace(2)* %v
}

; Any pointer, as its 64-bit address.
define spir_func i64 @__bifl_va_pointer(i8* %list) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, i64
  ret i64 %v
}

define spir_func void @__bifl_get_arg_char_2(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x i8>
  %w = sext <2 x i8> %v to <2 x i64>
  %p = bitcast i64* %lanes to <2 x i64>*
  store <2 x i64> %w, <2 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_char_3(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %q = va_arg i8** %l, <4 x i8>
  %v = shufflevector <4 x i8> %q, <4 x i8> undef, <3 x i32> <i32 0, i32 1, i32 2>
  %w = sext <3 x i8> %v to <3 x i64>
  %p = bitcast i64* %lanes to <3 x i64>*
  store <3 x i64> %w, <3 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_char_4(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x i8>
  %w = sext <4 x i8> %v to <4 x i64>
  %p = bitcast i64* %lanes to <4 x i64>*
  store <4 x i64> %w, <4 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_char_8(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x i8>
  %w = sext <8 x i8> %v to <8 x i64>
  %p = bitcast i64* %lanes to <8 x i64>*
  store <8 x i64> %w, <8 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_char_16(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x i8>
  %w = sext <16 x i8> %v to <16 x i64>
  %p = bitcast i64* %lanes to <16 x i64>*
  store <16 x i64> %w, <16 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uchar_2(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x i8>
  %w = zext <2 x i8> %v to <2 x i64>
  %p = bitcast i64* %lanes to <2 x i64>*
  store <2 x i64> %w, <2 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uchar_3(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %q = va_arg i8** %l, <4 x i8>
  %v = shufflevector <4 x i8> %q, <4 x i8> undef, <3 x i32> <i32 0, i32 1, i32 2>
  %w = zext <3 x i8> %v to <3 x i64>
  %p = bitcast i64* %lanes to <3 x i64>*
  store <3 x i64> %w, <3 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uchar_4(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x i8>
  %w = zext <4 x i8> %v to <4 x i64>
  %p = bitcast i64* %lanes to <4 x i64>*
  store <4 x i64> %w, <4 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uchar_8(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x i8>
  %w = zext <8 x i8> %v to <8 x i64>
  %p = bitcast i64* %lanes to <8 x i64>*
  store <8 x i64> %w, <8 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uchar_16(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x i8>
  %w = zext <16 x i8> %v to <16 x i64>
  %p = bitcast i64* %lanes to <16 x i64>*
  store <16 x i64> %w, <16 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_short_2(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x i16>
  %w = sext <2 x i16> %v to <2 x i64>
  %p = bitcast i64* %lanes to <2 x i64>*
  store <2 x i64> %w, <2 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_short_3(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <3 x i16>
  %w = sext <3 x i16> %v to <3 x i64>
  %p = bitcast i64* %lanes to <3 x i64>*
  store <3 x i64> %w, <3 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_short_4(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x i16>
  %w = sext <4 x i16> %v to <4 x i64>
  %p = bitcast i64* %lanes to <4 x i64>*
  store <4 x i64> %w, <4 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_short_8(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x i16>
  %w = sext <8 x i16> %v to <8 x i64>
  %p = bitcast i64* %lanes to <8 x i64>*
  store <8 x i64> %w, <8 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_short_16(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x i16>
  %w = sext <16 x i16> %v to <16 x i64>
  %p = bitcast i64* %lanes to <16 x i64>*
  store <16 x i64> %w, <16 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ushort_2(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x i16>
  %w = zext <2 x i16> %v to <2 x i64>
  %p = bitcast i64* %lanes to <2 x i64>*
  store <2 x i64> %w, <2 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ushort_3(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <3 x i16>
  %w = zext <3 x i16> %v to <3 x i64>
  %p = bitcast i64* %lanes to <3 x i64>*
  store <3 x i64> %w, <3 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ushort_4(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x i16>
  %w = zext <4 x i16> %v to <4 x i64>
  %p = bitcast i64* %lanes to <4 x i64>*
  store <4 x i64> %w, <4 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ushort_8(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x i16>
  %w = zext <8 x i16> %v to <8 x i64>
  %p = bitcast i64* %lanes to <8 x i64>*
  store <8 x i64> %w, <8 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ushort_16(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x i16>
  %w = zext <16 x i16> %v to <16 x i64>
  %p = bitcast i64* %lanes to <16 x i64>*
  store <16 x i64> %w, <16 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_int_2(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x i32>
  %w = sext <2 x i32> %v to <2 x i64>
  %p = bitcast i64* %lanes to <2 x i64>*
  store <2 x i64> %w, <2 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_int_3(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <3 x i32>
  %w = sext <3 x i32> %v to <3 x i64>
  %p = bitcast i64* %lanes to <3 x i64>*
  store <3 x i64> %w, <3 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_int_4(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x i32>
  %w = sext <4 x i32> %v to <4 x i64>
  %p = bitcast i64* %lanes to <4 x i64>*
  store <4 x i64> %w, <4 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_int_8(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x i32>
  %w = sext <8 x i32> %v to <8 x i64>
  %p = bitcast i64* %lanes to <8 x i64>*
  store <8 x i64> %w, <8 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_int_16(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x i32>
  %w = sext <16 x i32> %v to <16 x i64>
  %p = bitcast i64* %lanes to <16 x i64>*
  store <16 x i64> %w, <16 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uint_2(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x i32>
  %w = zext <2 x i32> %v to <2 x i64>
  %p = bitcast i64* %lanes to <2 x i64>*
  store <2 x i64> %w, <2 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uint_3(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <3 x i32>
  %w = zext <3 x i32> %v to <3 x i64>
  %p = bitcast i64* %lanes to <3 x i64>*
  store <3 x i64> %w, <3 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uint_4(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x i32>
  %w = zext <4 x i32> %v to <4 x i64>
  %p = bitcast i64* %lanes to <4 x i64>*
  store <4 x i64> %w, <4 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uint_8(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x i32>
  %w = zext <8 x i32> %v to <8 x i64>
  %p = bitcast i64* %lanes to <8 x i64>*
  store <8 x i64> %w, <8 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_uint_16(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x i32>
  %w = zext <16 x i32> %v to <16 x i64>
  %p = bitcast i64* %lanes to <16 x i64>*
  store <16 x i64> %w, <16 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_long_2(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x i64>
  %p = bitcast i64* %lanes to <2 x i64>*
  store <2 x i64> %v, <2 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_long_3(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <3 x i64>
  %p = bitcast i64* %lanes to <3 x i64>*
  store <3 x i64> %v, <3 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_long_4(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x i64>
  %p = bitcast i64* %lanes to <4 x i64>*
  store <4 x i64> %v, <4 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_long_8(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x i64>
  %p = bitcast i64* %lanes to <8 x i64>*
  store <8 x i64> %v, <8 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_long_16(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x i64>
  %p = bitcast i64* %lanes to <16 x i64>*
  store <16 x i64> %v, <16 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ulong_2(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x i64>
  %p = bitcast i64* %lanes to <2 x i64>*
  store <2 x i64> %v, <2 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ulong_3(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <3 x i64>
  %p = bitcast i64* %lanes to <3 x i64>*
  store <3 x i64> %v, <3 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ulong_4(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x i64>
  %p = bitcast i64* %lanes to <4 x i64>*
  store <4 x i64> %v, <4 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ulong_8(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x i64>
  %p = bitcast i64* %lanes to <8 x i64>*
  store <8 x i64> %v, <8 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_ulong_16(i8* %list, i64* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x i64>
  %p = bitcast i64* %lanes to <16 x i64>*
  store <16 x i64> %v, <16 x i64>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_half_2(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x half>
  %w = fpext <2 x half> %v to <2 x float>
  %p = bitcast float* %lanes to <2 x float>*
  store <2 x float> %w, <2 x float>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_half_3(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <3 x half>
  %w = fpext <3 x half> %v to <3 x float>
  %p = bitcast float* %lanes to <3 x float>*
  store <3 x float> %w, <3 x float>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_half_4(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x half>
  %w = fpext <4 x half> %v to <4 x float>
  %p = bitcast float* %lanes to <4 x float>*
  store <4 x float> %w, <4 x float>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_half_8(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x half>
  %w = fpext <8 x half> %v to <8 x float>
  %p = bitcast float* %lanes to <8 x float>*
  store <8 x float> %w, <8 x float>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_half_16(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x half>
  %w = fpext <16 x half> %v to <16 x float>
  %p = bitcast float* %lanes to <16 x float>*
  store <16 x float> %w, <16 x float>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_float_2(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <2 x float>
  %p = bitcast float* %lanes to <2 x float>*
  store <2 x float> %v, <2 x float>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_float_3(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <3 x float>
  %p = bitcast float* %lanes to <3 x float>*
  store <3 x float> %v, <3 x float>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_float_4(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <4 x float>
  %p = bitcast float* %lanes to <4 x float>*
  store <4 x float> %v, <4 x float>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_float_8(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <8 x float>
  %p = bitcast float* %lanes to <8 x float>*
  store <8 x float> %v, <8 x float>* %p, align 4
  ret void
}

define spir_func void @__bifl_get_arg_float_16(i8* %list, float* %lanes) {
  %l = bitcast i8* %list to i8**
  %v = va_arg i8** %l, <16 x float>
  %p = bitcast float* %lanes to <16 x float>*
  store <16 x float> %v, <16 x float>* %p, align 4
  ret void
}
