// What the symmetry reduction needs to know of each scalar set: which
// processes, variables, meta variables and clocks belong to each element,
// and which variables hold element ids. The compiler fills these records;
// the symmetry filter reads them through its own name (it derives from
// SymmetryRecords), so it needs only the model library.
#ifndef MODEL_SCALARSET_H
#define MODEL_SCALARSET_H

#include <cstdint>
#include <vector>

#include "language/type.h"

struct SymmetryRecords
{
    /** One element of a scalar set. Lists of two elements of one set
     * correspond position by position; within a list indices ascend. */
    struct element_t
    {
        int32_t id = 0;                     ///< the element's value, 0 to size - 1
        std::vector<int32_t> processes;     ///< process indices
        std::vector<int32_t> variables;     ///< integer-registry indices
        std::vector<int32_t> metaVariables; ///< meta-registry indices
        std::vector<int32_t> clocks;        ///< clock indices
    };

    /** One scalar set. */
    struct scalarset_t
    {
        uint32_t size = 0;
        VOSK::type_t type;
        std::vector<int32_t> variables;     ///< integer variables whose values are element ids
        std::vector<int32_t> metaVariables; ///< meta variables whose values are element ids
        std::vector<element_t> elements;    ///< size entries; entry k has id k
    };
};

#endif
