# The layer of every source directory: a directory may include headers of
# its own layer and of the layers below, never of a layer above. The build
# checks this on every change (tools/layer_check.cmake). A new module
# directory gets its row here.
set(VEXA_LAYERS
  # Driver foundation.
  osu/platform_dummy=1
  cutils=1
  cutils/cstr=1
  cdbg/src=1
  memory=1
  device=1
  # The stand-in kernel driver sits below the kernel connection.
  platform/kgate=1
  # So does the stand-in DRM device, with the seam to libdrm.
  platform/drm=1
  # Kernel connection, command runtime, instrumentation.
  base/src=2
  cmar/src=2
  cinstr/src=2
  compiler/vbs2=2
  # The compilers, beside the driver modules: they see only the utilities.
  compiler/interface=2
  compiler/essl=2
  compiler/lir=2
  compiler/lir/eval=2
  compiler/lir/fold=2
  compiler/lir/gen=2
  compiler/backend=2
  compiler/backend/drovane=2
  compiler/backend/drovane/mc=2
  compiler/backend/drovane/passes=2
  compiler/backend/drovane/sched=2
  compiler/backend/passes=2
  compiler/llvm-changes=2
  compiler/clcc=2
  compiler/clcc/analysis=2
  compiler/clcc/bifl=2
  compiler/clcc/builtins=2
  compiler/clcc/kernel=2
  compiler/clcc/transforms=2
  # Surfaces, then the dependency tracker that renames them.
  surfaces=3
  deps=4
  # GPU back end, then programs built through it.
  gfx=5
  gfx/blend=5
  gfx/blit=5
  gfx/blit/glsl=5
  gfx/blit/precompiled=5
  gfx/blit/gles1=5
  gfx/core=5
  gfx/submit=5
  gfx/draw=5
  programs=6
  programs/link=6
  programs/objects=6
  programs/cl=6
  # The program build reads CPOM's code, link-option and blob-cache records,
  # so CPOM and it share a level.
  gfx/program=6
  # API layers.
  cl/src=7
  gles/api=7
  gles/objects=7
  gles/framebuffer=7
  egl/src=7
  egl/src/winsys/gbm=7
  egl/src/winsys/x11=7
  egl/src/winsys/linux=7
  egl/src/winsys/wayland=7
  # Where the deliverables and the module table are linked.
  lib=9)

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
