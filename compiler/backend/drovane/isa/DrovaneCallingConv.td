// Calling conventions: the lowering group adds them here. The callee-saved
// lists are in DrovaneRegisterInfo.td.
