// The sub-group primitives the compiler expands with the device's
// sub-group size (left as declarations here):
// - __drovane_wmask(x, 0): the mask of the sub-group's active lanes whose x
//   is not 0 (bit n for hardware lane n);
// - __drovane_clper(x, lane, 0, 0): x as hardware lane `lane` holds it.
// get_max_sub_group_size() becomes the device's constant.

#ifndef VEXA_BIFL_SUBGROUP_H
#define VEXA_BIFL_SUBGROUP_H

#include "vexa_bifl_interface.h"

uint __drovane_wmask(uint x, uint mode);
int BIFL_OVERLOAD __drovane_clper(int x, uint lane, uint pattern, uint flags);
float BIFL_OVERLOAD __drovane_clper(float x, uint lane, uint pattern, uint flags);

#endif
