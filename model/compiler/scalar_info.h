// The compiler's record of the scalar sets of a model and of the parts of a
// state (processes, variables, meta variables, clocks) that belong to each
// of their elements.
#ifndef MODEL_COMPILER_SCALAR_INFO_H
#define MODEL_COMPILER_SCALAR_INFO_H

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "language/type.h"
#include "model/scalarset.h"

class Compiler;

/**
 * Collects what is declared under each element of each scalar set while the
 * compiler declares the model. The compiler opens a context for every array
 * dimension and free process parameter, pushes each index before it declares
 * the element, and records clocks, variables and processes as it makes them.
 */
class ScalarInfo
{
public:
    typedef SymmetryRecords::element_t element_t;
    typedef SymmetryRecords::scalarset_t scalarset_t;

    /** The compiler evaluates the bounds of new scalar sets. */
    explicit ScalarInfo(Compiler& compiler);

    /** Opens a context over an index type; a scalar-set type is found or
     * made, any other type opens a context that records nothing. */
    void pushContext(const VOSK::type_t& type);
    /** The element index about to be declared in the innermost context. */
    void pushIndex(int32_t index);
    void popIndex();
    /** Closes the innermost context: what each element collected is
     * appended to that element of the context's scalar set. Bug for an
     * index beyond the set's elements. */
    void popContext();

    void recordClock(int32_t clock);
    void recordProcess(int32_t process);
    /** A variable whose type is a scalar set also joins that set's list of
     * variables holding element ids. */
    void recordVariable(const VOSK::type_t& type, int32_t index);
    void recordMetaVariable(const VOSK::type_t& type, int32_t index);

    /** No scalar set has been made. */
    bool isEmpty() const { return scalarsets.empty(); }
    /** Deep copies of the sets, in order of creation. */
    void copyScalarsets(std::vector<scalarset_t>& target) const;
    const std::list<scalarset_t>& getScalarsets() const { return scalarsets; }

    /** Two scalar-set types are one set when their labels agree at every
     * level down to the scalar type (references, constants and meta
     * wrappers looked through). Sizes are compared by the caller. */
    static bool sameLabels(VOSK::type_t a, VOSK::type_t b);

private:
    enum class List { processes, variables, metaVariables, clocks };

    scalarset_t* findOrCreate(const VOSK::type_t& type);
    int64_t sizeOf(const VOSK::type_t& type);
    void record(List list, int32_t index);

    std::vector<int32_t> indexStack;
    std::vector<scalarset_t*> contextStack;
    std::vector<std::map<int32_t, element_t>> elementMaps;
    std::list<scalarset_t> scalarsets;  ///< a list, so context pointers stay valid
    uint64_t elementCount = 0;  ///< elements of all sets
    Compiler& compiler;
};

#endif
