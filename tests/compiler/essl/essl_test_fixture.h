#ifndef ESSL_TEST_FIXTURE_H
#define ESSL_TEST_FIXTURE_H

// A compile pool with a type store on it, and small builders of the types
// and members the tests need.

#include "compiler/essl/types/vexa_essl_qualifiers.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "tests/compiler/interface/ccomp_test_pool.h"

namespace essl_test {

class StoreTest : public ccomp_test::PoolTest {
  protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        ASSERT_EQ(essl_type_store_init(&store, &pool), 1);
    }

    essl_type *vec(uint32_t size, uint32_t precision = ESSL_PRECISION_HIGH)
    {
        return essl_type_get_basic(&store, ESSL_TYPE_FLOAT, size, precision);
    }
    essl_type *mat(uint32_t columns, uint32_t rows, uint32_t precision = ESSL_PRECISION_HIGH)
    {
        return essl_type_new_matrix(&pool, vec(rows, precision), columns);
    }
    // A struct whose members are the given types, named m0, m1, ...
    essl_type *structure(const char *name, essl_scope *scope, std::initializer_list<essl_type *> members)
    {
        essl_type *type = essl_type_alloc(&pool);
        type->kind = ESSL_TYPE_STRUCT;
        type->size.name = name;
        type->precision = static_cast<uint32_t>(strlen(name));
        type->scope = scope;
        essl_var_decl **tail = &type->members;
        uint32_t index = 0;
        for (essl_type *member : members) {
            static const char *const names[] = {"m0", "m1", "m2", "m3"};
            cmpbep_string n = cmpbep_string_from_cstr(names[index % 4]);
            essl_var_decl *decl = essl_var_decl_new(&pool, member, nullptr, &n, type, 0);
            decl->index = index++;
            *tail = decl;
            tail = &decl->next;
        }
        return type;
    }

    essl_type_store store;
};

} // namespace essl_test

#endif
