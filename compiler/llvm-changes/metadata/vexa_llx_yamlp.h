#ifndef VEXA_LLX_YAMLP_H
#define VEXA_LLX_YAMLP_H

// The pieces the key maps of the records are made of. The text form is a
// stored format: every key is the decimal number of one field, every
// enumerator and bit has a number text of its own, and each key belongs to
// one of a few classes that say when it is written and what its absence
// means on reading:
//   plain     always written; absent, the field keeps its value (zero, or
//             the preset the map gives)
//   default   written when the field differs from its default (all zero,
//             or the empty string); absent, the field becomes the default
//   optional  a sub-record behind a pointer, written when set; present, a
//             zeroed sub-record is allocated and read, absent, none
//   always    a string holder allocated on every reading; its string is
//             of class default, and a null holder is not written
//   sequence  a count and an array, written when the array is set
// Everything read is allocated from the arena of the context the text is
// read into, which is the YAML context of the reader.

#include "compiler/llvm-changes/metadata/vexa_llx_metadatap.h"

#include <llvm/Support/YAMLTraits.h>

#include <limits>
#include <stdint.h>
#include <string.h>

namespace vexa {
namespace keymap {

using llvm::yaml::IO;

// One enumerator or bit of a stored enumeration or bit set: its number text
// and the value (for a bit set, the bits) it stands for.
struct ValueText {
    const char *Text;
    uint32_t Value;
};

// Enumerated and bit-set fields are plain 32-bit words in the records; these
// wrappers give each table its own YAML traits. Texts holds `List`, an array
// of ValueText.
template <typename Texts> struct Enumerated {
    uint32_t Value;
};
template <typename Texts> struct BitSet {
    uint32_t Value;
};

// A truth value as the stored format spells it: "true" or "false" only.
struct Truth {
    bool Value;
};

// What an enumerated field without a value text is written as: nothing
// after the key. Reading that back fails like any unmatched enumerator.
struct NoValueText {
    using BaseType = uint32_t;
    uint32_t Value;
    NoValueText(uint32_t V) : Value(V) {}
    operator uint32_t() const { return Value; }
};

// Zero-filled memory of the reader's arena; null, with a reading error, when
// the arena is out of memory.
void *allocate(IO &Io, size_t Size);
template <typename T> T *allocate(IO &Io, size_t Count = 1)
{
    return static_cast<T *>(allocate(Io, Count * sizeof(T)));
}

template <typename T> void mapValue(IO &Io, T &Value)
{
    llvm::yaml::EmptyContext Context;
    llvm::yaml::yamlize(Io, Value, true, Context);
}

// Runs Body for the value of Key: on writing unless SameAsDefault, on
// reading when the key is present. True when Body ran.
template <typename BodyFn> bool underKey(IO &Io, const char *Key, bool SameAsDefault, BodyFn &&Body)
{
    void *Save = nullptr;
    bool UseDefault = false;
    if (!Io.preflightKey(Key, false, SameAsDefault, UseDefault, Save))
        return false;
    Body();
    Io.postflightKey(Save);
    return true;
}

// Class plain, unsigned and signed integers.
template <typename T> void plain(IO &Io, const char *Key, T &Field)
{
    Io.mapOptional(Key, Field);
}

// Class plain, a truth value stored in a byte.
void truth(IO &Io, const char *Key, uint8_t &Field);

// Class plain, enumerations and bit sets; the preset is what a zero field
// holds before its key is read.
template <typename WrapperT> void wrappedWord(IO &Io, const char *Key, uint32_t &Field, uint32_t Preset)
{
    if (!Io.outputting() && Field == 0)
        Field = Preset;
    WrapperT Wrapped{Field};
    Io.mapOptional(Key, Wrapped);
    Field = Wrapped.Value;
}
template <typename Texts> void enumerated(IO &Io, const char *Key, uint32_t &Field, uint32_t Preset = 0)
{
    wrappedWord<Enumerated<Texts>>(Io, Key, Field, Preset);
}
template <typename Texts> void bits(IO &Io, const char *Key, uint32_t &Field, uint32_t Preset = 0)
{
    wrappedWord<BitSet<Texts>>(Io, Key, Field, Preset);
}

// Class default, a string whose default is the empty string.
void stringDefault(IO &Io, const char *Key, cmpbe_chunk_STRI &Field);

// Class always.
void stringHolder(IO &Io, const char *Key, cmpbe_chunk_STRI *&Field);

inline bool allZero(const void *Bytes, size_t Size)
{
    const uint8_t *P = static_cast<const uint8_t *>(Bytes);
    for (size_t I = 0; I < Size; I++)
        if (P[I])
            return false;
    return true;
}

// Class default, a structure whose default is all zero (compared byte for
// byte as a whole).
template <typename T> void inlineDefault(IO &Io, const char *Key, T &Field)
{
    if (Io.outputting()) {
        underKey(Io, Key, allZero(&Field, sizeof(T)), [&] { mapValue(Io, Field); });
        return;
    }
    memset(static_cast<void *>(&Field), 0, sizeof(T));
    underKey(Io, Key, false, [&] { mapValue(Io, Field); });
}

// Class optional.
template <typename T> void optional(IO &Io, const char *Key, T *&Field)
{
    if (Io.outputting()) {
        if (Field)
            underKey(Io, Key, false, [&] { mapValue(Io, *Field); });
        return;
    }
    Field = nullptr;
    underKey(Io, Key, false, [&] {
        Field = allocate<T>(Io);
        if (Field)
            mapValue(Io, *Field);
    });
}

template <typename CountT> bool fitsCount(uint64_t Length)
{
    return Length <= std::numeric_limits<CountT>::max();
}

// Class sequence. On reading, the count starts at 0 and grows by one as
// each element is entered, so after an error it covers what was reached; a
// sequence longer than the count field can hold is an error before any
// element. The array is allocated once, at the length of the sequence.
// Returns, on reading, the number of elements entered, or -1 when the key
// is absent (and always -1 on writing).
template <typename E, typename CountT, typename ElementFn>
int64_t sequence(IO &Io, const char *Key, E *&Array, CountT &Count, ElementFn &&MapElement)
{
    static_assert(std::numeric_limits<CountT>::is_integer && !std::numeric_limits<CountT>::is_signed,
                  "sequence counts are unsigned");
    if (Io.outputting()) {
        if (!Array)
            return -1;
        underKey(Io, Key, false, [&] {
            Io.beginSequence();
            for (uint64_t I = 0; I < Count; I++) {
                void *Save = nullptr;
                if (Io.preflightElement(static_cast<unsigned>(I), Save)) {
                    MapElement(Io, Array[I]);
                    Io.postflightElement(Save);
                }
            }
            Io.endSequence();
        });
        return -1;
    }
    int64_t Entered = -1;
    underKey(Io, Key, false, [&] {
        Entered = 0;
        Count = 0;
        unsigned Length = Io.beginSequence();
        if (!fitsCount<CountT>(Length)) {
            Io.setError("more elements than the count can hold");
        } else if (Length > 0) {
            E *Elements = allocate<E>(Io, Length);
            if (Elements)
                Array = Elements;
            for (unsigned I = 0; Elements && I < Length; I++) {
                void *Save = nullptr;
                if (!Io.preflightElement(I, Save))
                    break;
                Count = static_cast<CountT>(I + 1);
                Entered = I + 1;
                MapElement(Io, Array[I]);
                Io.postflightElement(Save);
            }
        }
        Io.endSequence();
    });
    return Entered;
}

template <typename E, typename CountT> int64_t sequence(IO &Io, const char *Key, E *&Array, CountT &Count)
{
    return sequence(Io, Key, Array, Count, [](IO &In, E &Element) { mapValue(In, Element); });
}

// Sequences that share one count: on reading, the count ends as the length
// of the shortest sequence present, so that no reader indexes past an
// array. An absent one stays null under the count.
template <typename CountT> class SharedCount {
  public:
    SharedCount(IO &Io, CountT &Count) : Io(Io), Count(Count) {}
    void add(int64_t Entered)
    {
        if (Entered >= 0 && (Shortest < 0 || Entered < Shortest))
            Shortest = Entered;
    }
    // After the last of the sequences.
    void finish()
    {
        if (!Io.outputting() && Shortest >= 0)
            Count = static_cast<CountT>(Shortest);
    }
    SharedCount(const SharedCount &) = delete;
    SharedCount &operator=(const SharedCount &) = delete;

  private:
    IO &Io;
    CountT &Count;
    int64_t Shortest = -1;
};

// The value texts that more than one record uses.
struct ScalarSizeTexts {
    static const ValueText List[4];
};
struct ScalarTypeTexts {
    static const ValueText List[4];
};
struct SymbolFlagTexts {
    static const ValueText List[12];
};
struct VariantTexts {
    static const ValueText List[11];
};

} // namespace keymap
} // namespace vexa

namespace llvm {
namespace yaml {

template <typename Texts> struct ScalarEnumerationTraits<vexa::keymap::Enumerated<Texts>> {
    static void enumeration(IO &Io, vexa::keymap::Enumerated<Texts> &Field)
    {
        for (const vexa::keymap::ValueText &Case : Texts::List)
            if (Io.matchEnumScalar(Case.Text, Io.outputting() && Field.Value == Case.Value))
                Field.Value = Case.Value;
        // LLVM's writer stops at a value without text; the stored format
        // writes the key with no value instead.
        if (Io.outputting())
            Io.enumFallback<vexa::keymap::NoValueText>(Field.Value);
    }
};

template <typename Texts> struct ScalarBitSetTraits<vexa::keymap::BitSet<Texts>> {
    static void bitset(IO &Io, vexa::keymap::BitSet<Texts> &Field)
    {
        // A text is listed when all the bits of its value are set, so a
        // text of value 0 is always listed.
        for (const vexa::keymap::ValueText &Case : Texts::List)
            if (Io.bitSetMatch(Case.Text, Io.outputting() && (Field.Value & Case.Value) == Case.Value))
                Field.Value |= Case.Value;
    }
};

template <> struct ScalarTraits<vexa::keymap::NoValueText> {
    static void output(const vexa::keymap::NoValueText &, void *, raw_ostream &Out);
    static StringRef input(StringRef, void *, vexa::keymap::NoValueText &);
    static QuotingType mustQuote(StringRef) { return QuotingType::None; }
};

template <> struct ScalarTraits<vexa::keymap::Truth> {
    static void output(const vexa::keymap::Truth &Value, void *, raw_ostream &Out);
    static StringRef input(StringRef Text, void *, vexa::keymap::Truth &Value);
    static QuotingType mustQuote(StringRef) { return QuotingType::None; }
};

// Byte strings: the bytes as one scalar, quoted as LLVM's writer decides;
// read back into the arena.
template <> struct ScalarTraits<cmpbe_chunk_STRI> {
    static void output(const cmpbe_chunk_STRI &Value, void *, raw_ostream &Out);
    static StringRef input(StringRef Text, void *Context, cmpbe_chunk_STRI &Value);
    static QuotingType mustQuote(StringRef Text) { return needsQuotes(Text); }
};
template <> struct ScalarTraits<cmpbe_chunk_BINS> {
    static void output(const cmpbe_chunk_BINS &Value, void *, raw_ostream &Out);
    static StringRef input(StringRef Text, void *Context, cmpbe_chunk_BINS &Value);
    static QuotingType mustQuote(StringRef Text) { return needsQuotes(Text); }
};

// The declaration of a record's map, defined in the file of its record; the
// maps one file uses and another defines are declared here.
#define VEXA_KEYMAP(T)                                                                                                 \
    template <> struct MappingTraits<T> {                                                                              \
        static void mapping(IO &Io, T &Record);                                                                        \
    };
VEXA_KEYMAP(cmpbe_chunk_VBS2)
VEXA_KEYMAP(cmpbe_chunk_EBIN)
VEXA_KEYMAP(cmpbe_chunk_SYMB)
VEXA_KEYMAP(cmpbe_chunk_TYPE)
VEXA_KEYMAP(cmpbe_chunk_RLOC)
VEXA_KEYMAP(cmpbe_chunk_RELO)

} // namespace yaml
} // namespace llvm

#endif
