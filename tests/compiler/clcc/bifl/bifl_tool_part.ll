; One part of a library for the build tool's tests.
target triple = "spir64-unknown-unknown"
define spir_func float @_Z3sinf(float %x) #0 {
  %y = call spir_func float @_Z4halff(float %x) #0
  ret float %y
}
declare spir_func float @_Z4halff(float) #0
attributes #0 = { convergent nounwind }
