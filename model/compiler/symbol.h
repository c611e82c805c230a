// The layout tree of a compilation: one node per declared name, with nodes
// for record members and array elements beneath, carrying the sizes,
// offsets and bounds that map every name onto variable-table positions.
#ifndef MODEL_COMPILER_SYMBOL_H
#define MODEL_COMPILER_SYMBOL_H

#include <cstdint>
#include <iostream>
#include <memory>
#include <unordered_map>
#include <string>

#include "foundation/object.h"
#include "language/statement.h"
#include "language/symbols.h"
#include "language/type.h"

/**
 * One node of the layout tree. Children form a singly linked list in the
 * order they were added; the parent owns them through counted handles.
 * Layout fields (size, offset, bounds, returnSlot) are written by the
 * compiler after the tree is built.
 */
class Symbol : public base::Object, public VOSK::AbstractStatementVisitor
{
public:
    std::string name;               ///< empty for an element node and the root
    VOSK::type_t type;
    VOSK::expression_t expression;  ///< initialiser, or a process parameter's argument
    bool initialised = false;
    bool parameter = false;
    bool reference = false;         ///< the single child lays out the referenced object
    bool loopVariable = false;      ///< bound by an iteration statement
    int32_t lower = 0;              ///< array or process-set level index bounds
    int32_t upper = 0;
    int32_t returnSlot = 0;         ///< function nodes: position of the return destination
    uint32_t size = 0;
    uint32_t memberIndex = 0;
    VOSK::symbol_t symbol;          ///< set through bindSymbol
    int32_t offset = 0;
    void* declaration = nullptr;    ///< variable, function or instance record, not owned
    base::Pointer<Symbol> firstChild;
    base::Pointer<Symbol> lastChild;
    base::Pointer<Symbol> nextSibling;
    Symbol* parent = nullptr;

    Symbol() = default;
    /** Unlinks the children one by one, so that a long list of siblings
     * is not released through a chain of nested destructors. */
    ~Symbol() override;

    /** The node's offset plus its parent's address. */
    int32_t address() const;
    /** Sets the offset so that address() becomes a. */
    void setAddress(int32_t a);

    /** The first child bound to the symbol, else the parent's lookup;
     * none at the root. Children are indexed, so this does not walk the
     * list. */
    Symbol* lookup(const VOSK::symbol_t& s) const;
    /** The last child whose memberIndex is i, or none. */
    Symbol* findMember(uint32_t i) const;

    /** A new child with that name and type, appended to the list. */
    Symbol* addChild(const std::string& childName, VOSK::type_t childType);
    /** Binds the node to a declaration's symbol and enters it into the
     * parent's index (a symbol bound twice keeps its first node). */
    void bindSymbol(const VOSK::symbol_t& s);

    /** Adds the layout subtree of one declaration; none for a void
     * result or a kind without layout. */
    Symbol* addDeclaration(const std::string& declName, VOSK::type_t declType, void* record);
    /** addDeclaration for every symbol of the scope; a resulting node
     * gets the symbol's position as memberIndex and the symbol. */
    void addScope(const VOSK::frame_t& scope);

    int32_t visitBlockStatement(VOSK::BlockStatement* stat) override;
    int32_t visitIterationStatement(VOSK::IterationStatement* stat) override;

    /** One line for the node, then every child with four more blanks of
     * indent. */
    void printTree(const std::string& indent, std::ostream& out = std::cout) const;

    /** A reference type with its references removed, prefixes and labels
     * kept around the referenced type. */
    static VOSK::type_t stripReferences(const VOSK::type_t& t);
    /** The type holds integer data: int or bool, a record with such a
     * member, arrays and wrappers of such; never processes or functions. */
    static bool holdsIntegers(const VOSK::type_t& t);

private:
    Symbol* addProcess(const std::string& declName, VOSK::type_t declType, void* record);
    Symbol* addFunction(const std::string& declName, VOSK::type_t declType, void* record);

    /** Children by bound symbol (its identity): the first child bound to
     * each, made with the first bound child (most nodes have none). The
     * children hold their symbols, so the keys stay valid. */
    std::unique_ptr<std::unordered_map<uintptr_t, Symbol*>> index;
};

#endif
