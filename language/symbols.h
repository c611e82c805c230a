// Integer ranges, declared names (symbols) and scopes (frames).
#ifndef LANGUAGE_SYMBOLS_H
#define LANGUAGE_SYMBOLS_H

#include <climits>
#include <cstdint>
#include <exception>
#include <string>

#include "language/type.h"

namespace VOSK
{
    /** A closed interval of integers; any range with upper < lower is
     * empty. The default range is {INT_MAX, INT_MIN}. */
    struct range_t
    {
        int32_t lower;
        int32_t upper;

        range_t() : lower(INT_MAX), upper(INT_MIN) {}
        range_t(int32_t value) : lower(value), upper(value) {}
        range_t(int32_t lower, int32_t upper) : lower(lower), upper(upper) {}

        bool operator==(const range_t& other) const { return lower == other.lower && upper == other.upper; }
        bool operator!=(const range_t& other) const { return !(*this == other); }

        bool contains(int32_t value) const { return lower <= value && value <= upper; }
        bool isEmpty() const { return upper < lower; }

        /** Number of values; 0 when empty, and 0 for the full 32-bit range
         * whose count does not fit. */
        uint32_t size() const
        {
            return isEmpty() ? 0u : static_cast<uint32_t>(upper) - static_cast<uint32_t>(lower) + 1u;
        }

        range_t intersect(const range_t& other) const
        {
            return range_t(lower > other.lower ? lower : other.lower, upper < other.upper ? upper : other.upper);
        }

        /** The smallest range holding both. */
        range_t join(const range_t& other) const
        {
            return range_t(lower < other.lower ? lower : other.lower, upper > other.upper ? upper : other.upper);
        }

        bool lowerNotAbove(const range_t& other) const { return lower <= other.lower; }
    };

    /** Raised by frame_t::getParent on a scope without parent. */
    class NoParentException : public std::exception
    {
    };

    /** Counted handle to a declared name: its creating scope (not
     * counted), its type, the declaration record it stands for (not
     * owned) and its name. Symbols are made by frame_t::addSymbol. The
     * accessors throw std::logic_error on an empty handle. */
    class symbol_t
    {
    public:
        symbol_t();
        symbol_t(const symbol_t& other);
        symbol_t& operator=(const symbol_t& other);
        ~symbol_t();

        std::string getName() const;
        type_t getType() const;
        void setType(type_t type);
        void* getData() const;
        void setData(void* data);

        /** The scope that created the symbol. */
        frame_t getFrame() const;

        bool empty() const { return data == nullptr; }
        bool operator==(const symbol_t& other) const { return data == other.data; }
        bool operator!=(const symbol_t& other) const { return data != other.data; }
        /** Order by node address: the order of sets and maps of symbols. */
        bool operator<(const symbol_t& other) const;
        /** A word that identifies the symbol: equal for handles to the same
         * declaration, usable as a hash key (0 for an empty handle). */
        uintptr_t identity() const { return reinterpret_cast<uintptr_t>(data); }

    private:
        struct symbol_data;
        symbol_data* data;

        friend class frame_t;
        explicit symbol_t(symbol_data* node);
        symbol_data& node() const;
    };

    /** Counted handle to a scope: its symbols in order of addition, a name
     * index holding the last symbol of each name, and an optional parent
     * (not counted, so it must outlive the scope). */
    class frame_t
    {
    public:
        frame_t();
        frame_t(const frame_t& other);
        frame_t& operator=(const frame_t& other);
        ~frame_t();

        /** A new empty scope without parent. */
        static frame_t createFrame();
        /** A new empty scope whose parent is the given one. */
        static frame_t createFrame(const frame_t& parent);

        /** Number of symbols of this scope (parents not counted); 0 for an
         * empty handle. */
        uint32_t getSize() const;

        /** Symbol i; throws std::logic_error unless 0 <= i < getSize(). */
        symbol_t operator[](int32_t i) const;

        /** Makes a symbol of this scope, appends and indexes it. */
        symbol_t addSymbol(const std::string& name, type_t type, void* data = nullptr);

        /** Appends an existing symbol; it keeps its creating scope. */
        void add(symbol_t symbol);

        /** Appends every symbol of the other scope in order (none for an
         * empty handle). */
        void add(frame_t other);

        /** Position of the last symbol of that name here, -1 if none. */
        int32_t getIndexOf(const std::string& name) const;

        /** Position of that very symbol (first match), -1 if absent. */
        int32_t getIndexOf(const symbol_t& symbol) const;

        /** Finds the name here or in an ancestor; leaves out unchanged and
         * answers false when it is nowhere. */
        bool resolve(const std::string& name, symbol_t& out) const;

        bool hasParent() const;

        /** The parent scope; throws NoParentException when there is none. */
        frame_t getParent() const;

        bool empty() const { return data == nullptr; }
        bool operator==(const frame_t& other) const { return data == other.data; }
        bool operator!=(const frame_t& other) const { return data != other.data; }

    private:
        struct frame_data;
        frame_data* data;

        friend class symbol_t;
        explicit frame_t(frame_data* node);
        frame_data& node() const;
    };
}

#endif
