/*
 * Implements symbols and nested scopes as counted handles: copies of a symbol_t or frame_t share
 * one node, so a type set through one copy is seen through the others. addSymbol creates a symbol
 * and add enters it into the scope's list and name index; getIndexOf looks in one scope, resolve
 * climbs to the enclosing ones. A scope counts its symbols, but the links from symbol to scope and
 * from scope to parent are plain pointers, so whoever follows them has to keep the target alive by
 * a handle elsewhere.
 */
#include "language/symbols.h"

#include <stdexcept>
#include <functional>
#include <map>
#include <vector>

#include "language/counted_node.h"

namespace VOSK
{
    struct symbol_t::symbol_data
    {
        int count;
        // A counted link would close a cycle, as the scope already holds its symbols, and the two
        // would keep each other alive.
        frame_t::frame_data* frame;  // creating scope, not counted
        type_t type;
        void* user;                  // declaration record, not owned
        std::string name;
    };

    struct frame_t::frame_data
    {
        int count;
        bool hasParent;
        frame_data* parent;          // enclosing scope, not counted
        std::vector<symbol_t> symbols;
        // Position in symbols of the newest symbol of a name; unnamed symbols are missing here and
        // are found by position or handle only.
        std::map<std::string, int32_t> index;
    };

    // ---- symbol_t ----

    symbol_t::symbol_t() : data(nullptr) {}

    // Takes over a count that the caller already holds and adds none; a fresh node therefore
    // starts with count 1.
    symbol_t::symbol_t(symbol_data* node) : data(node) {}

    symbol_t::symbol_t(const symbol_t& other) : data(counted::retain(other.data)) {}

    symbol_t& symbol_t::operator=(const symbol_t& other)
    {
        counted::assign(data, other.data);
        return *this;
    }

    symbol_t::~symbol_t()
    {
        counted::release(data);
    }

    symbol_t::symbol_data& symbol_t::node() const
    {
        if (data == nullptr)
        {
            throw std::logic_error("Access to an empty symbol");
        }
        return *data;
    }

    std::string symbol_t::getName() const { return node().name; }
    type_t symbol_t::getType() const { return node().type; }
    void symbol_t::setType(type_t type) { node().type = type; }
    void* symbol_t::getData() const { return node().user; }
    void symbol_t::setData(void* user) { node().user = user; }

    frame_t symbol_t::getFrame() const
    {
        // The retain supplies the count that the returned handle will release; the symbol itself
        // holds none.
        return frame_t(counted::retain(node().frame));
    }

    bool symbol_t::operator<(const symbol_t& other) const
    {
        // Orders by node address, so a std::set holds one entry per node, and its order tells
        // nothing about names or declarations.
        return std::less<const symbol_data*>()(data, other.data);
    }

    // ---- frame_t ----

    frame_t::frame_t() : data(nullptr) {}

    frame_t::frame_t(frame_data* node) : data(node) {}

    frame_t::frame_t(const frame_t& other) : data(counted::retain(other.data)) {}

    frame_t& frame_t::operator=(const frame_t& other)
    {
        counted::assign(data, other.data);
        return *this;
    }

    frame_t::~frame_t()
    {
        counted::release(data);
    }

    frame_t::frame_data& frame_t::node() const
    {
        if (data == nullptr)
        {
            throw std::logic_error("Access to an empty scope");
        }
        return *data;
    }

    frame_t frame_t::createFrame()
    {
        return frame_t(new frame_data{1, false, nullptr, {}, {}});
    }

    frame_t frame_t::createFrame(const frame_t& parent)
    {
        // hasParent is true even for an empty parent handle; resolve then ends at this scope and
        // getParent throws.
        return frame_t(new frame_data{1, true, parent.data, {}, {}});
    }

    uint32_t frame_t::getSize() const
    {
        // An absent scope (a template made without parameters) is empty.
        return data == nullptr ? 0 : static_cast<uint32_t>(data->symbols.size());
    }

    symbol_t frame_t::operator[](int32_t i) const
    {
        const frame_data& f = node();
        if (i < 0 || static_cast<size_t>(i) >= f.symbols.size())
        {
            throw std::logic_error("Symbol index out of range");
        }
        return f.symbols[static_cast<size_t>(i)];
    }

    symbol_t frame_t::addSymbol(const std::string& name, type_t type, void* user)
    {
        symbol_t symbol(new symbol_t::symbol_data{1, &node(), type, user, name});
        add(symbol);
        return symbol;
    }

    void frame_t::add(symbol_t symbol)
    {
        frame_data& f = node();
        // With x, i, x added in turn, index holds x at 2 and i at 1, while position 0 still gives
        // the first x.
        f.symbols.push_back(symbol);
        std::string name = symbol.getName();
        if (!name.empty())
        {
            // The newest symbol of a name hides earlier ones from lookups.
            f.index[name] = static_cast<int32_t>(f.symbols.size() - 1);
        }
    }

    void frame_t::add(frame_t other)
    {
        if (other.data == nullptr) return;
        // Copy first: adding a scope to itself must not iterate a growing vector.
        std::vector<symbol_t> symbols = other.data->symbols;
        for (const symbol_t& s : symbols)
        {
            // The symbols are shared, not cloned: they keep their creating scope, so getFrame
            // still gives that one.
            add(s);
        }
    }

    int32_t frame_t::getIndexOf(const std::string& name) const
    {
        const frame_data& f = node();
        auto it = f.index.find(name);
        return it == f.index.end() ? -1 : it->second;
    }

    int32_t frame_t::getIndexOf(const symbol_t& symbol) const
    {
        const frame_data& f = node();
        for (size_t i = 0; i < f.symbols.size(); ++i)
        {
            // Searches from the front, so a symbol added twice gives its first position, unlike
            // the lookup by name.
            if (f.symbols[i] == symbol) return static_cast<int32_t>(i);
        }
        return -1;
    }

    bool frame_t::resolve(const std::string& name, symbol_t& out) const
    {
        // The innermost match wins; out is left as it was when no scope up to the outermost knows
        // the name.
        for (const frame_data* f = &node(); f != nullptr; f = f->hasParent ? f->parent : nullptr)
        {
            auto it = f->index.find(name);
            if (it != f->index.end())
            {
                out = f->symbols[static_cast<size_t>(it->second)];
                return true;
            }
        }
        return false;
    }

    bool frame_t::hasParent() const
    {
        return node().hasParent;
    }

    frame_t frame_t::getParent() const
    {
        const frame_data& f = node();
        if (!f.hasParent || f.parent == nullptr)
        {
            throw NoParentException();
        }
        return frame_t(counted::retain(f.parent));
    }
}
