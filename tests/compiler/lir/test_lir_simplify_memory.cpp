// The simplifier's memory rules.

#include "tests/compiler/lir/lir_simplify_fixture.h"
