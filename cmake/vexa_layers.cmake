# The layer of every source directory: a directory may include headers of
# its own layer and of the layers below, never of a layer above. The build
# checks this on every change (tools/layer_check.cmake). A new module
# directory gets its row here.
set(VEXA_LAYERS
  # Driver foundation.
  osu/platform_dummy=100
  cutils=100
  cutils/cstr=100
  cdbg/src=100
  memory=100
  device=100
  # The stand-in kernel driver sits below the kernel connection.
  platform/kgate=100
  # So does the stand-in DRM device, with the seam to libdrm.
  platform/drm=100
  # Kernel connection, command runtime, instrumentation.
  base/src=200
  cmar/src=200
  cinstr/src=200
  # The compilers, beside the driver modules: they see only the utilities.
  # Their folders follow the road from source to object, each above the
  # folders it reads (compiler/README.md); the shader binary format sits
  # with the kernel connection, which the driver's program loaders read.
  compiler/vbs2=200
  compiler/interface=201
  compiler/interface/support=201
  compiler/lir/sfu=202
  compiler/lir=203
  compiler/lir/core=203
  compiler/lir/core/cfg=204
  compiler/lir/core/addr=205
  compiler/lir/text=206
  compiler/lir/eval=207
  compiler/lir/fold=208
  compiler/lir/passes=209
  compiler/essl/types=210
  compiler/lir/gen/builtin=211
  compiler/essl/preprocessor=212
  compiler/essl/builtins=213
  compiler/essl/lower=214
  compiler/essl/parser=215
  compiler/essl/sema=216
  compiler/lir/gen/ast=217
  compiler/essl=218
  compiler/lir/gen=219
  compiler/lir/link=220
  compiler/llvm-changes/support=221
  compiler/llvm-changes/metadata=222
  compiler/llvm-changes/ir=223
  compiler/llvm-changes/clang=224
  compiler/llvm-changes/codegen=225
  compiler/llvm-changes=226
  compiler/backend/passes/support=227
  compiler/backend/passes/alloc=228
  compiler/lir/llvm=229
  compiler/backend/passes/prepare=230
  compiler/backend/passes/vector=231
  compiler/backend/passes/shader=232
  compiler/backend/passes=233
  compiler/backend/drovane=234
  compiler/backend/drovane/isa=235
  compiler/backend/drovane/mc=236
  compiler/backend/drovane/lower=237
  compiler/backend/drovane/frame=238
  compiler/backend/drovane/isel=239
  compiler/backend/drovane/inserter=240
  compiler/backend/drovane/sched=241
  compiler/backend/drovane/clause=242
  compiler/backend/drovane/passes=243
  compiler/backend/drovane/emit=244
  compiler/backend/drovane/target=245
  compiler/backend=246
  compiler/backend/pipeline=246
  compiler/interface/driver=247
  compiler/clcc/support=248
  compiler/clcc=249
  compiler/clcc/frontend=249
  compiler/clcc/binary=249
  compiler/clcc/driver=249
  compiler/clcc/analysis=249
  compiler/clcc/bifl=249
  compiler/clcc/builtins=249
  compiler/clcc/kernel=249
  compiler/clcc/transforms=249
  # The built-in library's build tool, over the compiler it finishes the
  # library for.
  compiler/clcc/bifl/tool=250
  # Surfaces, then the dependency tracker that renames them.
  surfaces=300
  deps=400
  # GPU back end, then programs built through it.
  gfx=500
  gfx/blend=500
  gfx/blit=500
  gfx/blit/glsl=500
  gfx/blit/precompiled=500
  gfx/blit/gles1=500
  gfx/core=500
  gfx/submit=500
  gfx/draw=500
  programs=600
  programs/link=600
  programs/objects=600
  programs/cl=600
  # The program build reads CPOM's code, link-option and blob-cache records,
  # so CPOM and it share a level.
  gfx/program=600
  # API layers.
  cl/src=700
  gles/api=700
  gles/objects=700
  gles/framebuffer=700
  egl/src=700
  egl/src/winsys/gbm=700
  egl/src/winsys/x11=700
  egl/src/winsys/linux=700
  egl/src/winsys/wayland=700
  # Where the deliverables and the module table are linked.
  lib=900)

# vexa_add_layer_check(): a target of the default build that fails on an
# include of a higher layer.
function(vexa_add_layer_check)
  set(sources)
  foreach(row IN LISTS VEXA_LAYERS)
    string(REPLACE "=" ";" pair ${row})
    list(GET pair 0 dir)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/vexa_layer_check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} "-DLAYERS=${VEXA_LAYERS}" -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/tools/layer_check.cmake
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/tools/layer_check.cmake ${CMAKE_SOURCE_DIR}/cmake/vexa_layers.cmake
    COMMENT "Checking that no module includes a higher layer" VERBATIM)
  add_custom_target(vexa_layer_check ALL DEPENDS ${stamp})
endfunction()
