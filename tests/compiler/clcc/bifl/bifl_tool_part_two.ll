; Another part, defining what the first calls.
target triple = "spir64-unknown-unknown"
define spir_func float @_Z4halff(float %x) #0 {
  %h = fmul float %x, 5.0e-01
  ret float %h
}
attributes #0 = { convergent nounwind }
