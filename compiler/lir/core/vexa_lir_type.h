#ifndef VEXA_LIR_TYPE_H
#define VEXA_LIR_TYPE_H

// The LIR type word: one 32-bit word per value, passed and stored by value.
// Byte 0 is the kind, byte 1 the element size class, byte 2 the lane count
// and byte 3 the address space of a pointer (0 in every value type). Two
// types are the same exactly when their words are equal; nothing is
// canonicalised. Every operation is pure, never fails and truncates an
// argument that becomes a byte to its low 8 bits. They are inline: IR
// generation, the folder and every pass take types apart constantly.

#include <stdint.h>

typedef uint32_t lir_type;

#define LIR_TYPE_KIND_NONE 0u
#define LIR_TYPE_KIND_BOOL 1u
#define LIR_TYPE_KIND_INT 2u
#define LIR_TYPE_KIND_POINTER 3u
#define LIR_TYPE_KIND_FLOAT 4u

// Size classes 0 to 3: 8-, 16-, 32- and 64-bit elements.
#define LIR_SIZE_CLASS_8 0u
#define LIR_SIZE_CLASS_16 1u
#define LIR_SIZE_CLASS_32 2u
#define LIR_SIZE_CLASS_64 3u

// Bytes per element of size classes 0 to 2; every larger class counts 8.
extern const uint32_t lir_type_class_bytes[3];
// Lanes that fit in 128 bits for size classes 0 to 3; every larger class
// fits one.
extern const uint32_t lir_type_class_lanes_128[4];

inline lir_type lir_type_make(uint32_t kind, uint32_t size_class, uint32_t lanes)
{
    return (kind & 0xffu) | (size_class & 0xffu) << 8 | (lanes & 0xffu) << 16;
}

// A pointer has one lane; its size class is the pointer's own.
inline lir_type lir_type_make_pointer(uint32_t size_class, uint32_t address_space)
{
    return LIR_TYPE_KIND_POINTER | (size_class & 0xffu) << 8 | 1u << 16 | (address_space & 0xffu) << 24;
}

inline uint32_t lir_type_get_kind(lir_type type)
{
    return type & 0xffu;
}

inline uint32_t lir_type_get_element_size(lir_type type)
{
    return (type >> 8) & 0xffu;
}

inline uint32_t lir_type_get_vector_width(lir_type type)
{
    return (type >> 16) & 0xffu;
}

inline uint32_t lir_type_get_address_space(lir_type type)
{
    return type >> 24;
}

// A pointer never becomes a vector: whatever is asked, it keeps size class
// and address space and gets one lane. Any other kind keeps kind and size
// class and loses its address-space byte.
inline lir_type lir_type_with_vector_width(lir_type type, uint32_t lanes)
{
    if (lir_type_get_kind(type) == LIR_TYPE_KIND_POINTER)
        return (type & 0xff00ffffu) | 1u << 16;
    return (type & 0xffffu) | (lanes & 0xffu) << 16;
}

// The address-space byte is cleared for every kind, pointers included.
inline lir_type lir_type_with_element_size(lir_type type, uint32_t size_class)
{
    return (type & 0x00ff00ffu) | (size_class & 0xffu) << 8;
}

inline lir_type lir_type_with_kind(lir_type type, uint32_t kind)
{
    return (type & 0x00ffff00u) | (kind & 0xffu);
}

inline lir_type lir_type_with_address_space(lir_type type, uint32_t address_space)
{
    return (type & 0x00ffffffu) | (address_space & 0xffu) << 24;
}

inline uint32_t lir_size_class_bytes(uint32_t size_class)
{
    return size_class > 2 ? 8u : lir_type_class_bytes[size_class];
}

// At most 255 lanes of 8 bytes: the product fits in 32 bits.
inline uint32_t lir_type_get_size_bytes(lir_type type)
{
    return lir_type_get_vector_width(type) * lir_size_class_bytes(lir_type_get_element_size(type));
}

inline uint32_t lir_size_class_array_bytes(uint32_t size_class, uint32_t count)
{
    return count * lir_size_class_bytes(size_class);
}

// Kind and size class; lanes and address space are not compared.
inline bool lir_type_same_element(lir_type a, lir_type b)
{
    return (a & 0xffffu) == (b & 0xffffu);
}

// The word as printed into generated names.
inline uint32_t lir_type_get_encoding(lir_type type)
{
    return type;
}

inline bool lir_type_lanes_exceed_128_bits(lir_type type, uint32_t count)
{
    uint32_t size_class = lir_type_get_element_size(type);
    return count > (size_class > 3 ? 1u : lir_type_class_lanes_128[size_class]);
}

inline bool lir_type_is_wider_than_128_bits(lir_type type)
{
    return lir_type_lanes_exceed_128_bits(type, lir_type_get_vector_width(type));
}

#endif
