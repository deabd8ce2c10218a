// Options of the VBS2 format that the compiler's option registry adopts.

#include "compiler/vbs2/vexa_vbs2.h"

const vbs2_bool_option vbs2_option_new_syntax = {"vbs2-new-syntax", "Use new experimental syntax for VBS2 section.",
                                                 false};
