// The built-in function library: OpenCL C compiled at build time to the
// bitcode image the compiler links programs against. Names are mangled with
// the target's address-space numbers (global 1, constant 2, local 3,
// generic 4), as the front end mangles a program's calls.
//
// This file holds the library's interface symbols; the built-in functions
// come with their families.

// The global that holds a program's program-scope variables; the compiler
// gives it the size of the program's variables when it links.
global uint __bifl_psv_const_init[1];
