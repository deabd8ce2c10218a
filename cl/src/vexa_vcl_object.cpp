// Destruction of heap-allocated OpenCL objects.

#include "cl/src/vexa_vcl_object.h"

void vcl_object_destroy_default(vcl_refcounted *object)
{
    if (object == nullptr)
        return;
    object->~vcl_refcounted();
    cmem_heap_free(object);
}
