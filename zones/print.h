// Diagnostic text of bounds, constraints, matrices and federations.
//
// Every printer writes to a standard output stream and returns it; most also
// have a form that writes to a C file (through io::FileStreamBuffer, which
// flushes the file when the printer is done).
#ifndef ZONES_PRINT_H
#define ZONES_PRINT_H

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "zones/constraints.h"

namespace dbm
{
    class dbmref_t;
    class fed_t;

    /// A node of a plain list of matrices: the next pointer, then the
    /// dim*dim bounds of its matrix in place.
    struct dbmlist_t
    {
        const dbmlist_t* next;

        const encbound_t* matrix() const { return reinterpret_cast<const encbound_t*>(this + 1); }
    };

    /// "INF", "-INF", "illegal" outside -0x3ffffffe..0x3ffffffe, else the number.
    std::ostream& printBoundValue(std::ostream& out, int32_t value);
    /// "[" values separated by one space "]".
    std::ostream& printBoundValues(std::ostream& out, const int32_t* values, uint32_t n);
    /// "<=" or "<", then the bound's value.
    std::ostream& printBound(std::ostream& out, encbound_t bound);
    /// "[" bounds separated by one space "]".
    std::ostream& printBounds(std::ostream& out, const encbound_t* bounds, uint32_t n);
    /// For example x1-x2<=5.
    std::ostream& printConstraint(std::ostream& out, const constraint_t& c);
    /// "(i)-(j)" and the bound per constraint, separated by one space.
    std::ostream& printConstraints(std::ostream& out, const constraint_t* cs, uint32_t n);
    /// One line per row, each entry followed by a tab, each line ending in
    /// a backslash; nothing for a null matrix or dimension 0.
    std::ostream& printMatrix(std::ostream& out, const encbound_t* m, uint32_t dim);
    /// printMatrix of the handle's matrix; nothing for an empty handle.
    std::ostream& printDbm(std::ostream& out, const dbmref_t& m);
    /// "{", the matrices separated by newlines, "}".
    std::ostream& printMatrixList(std::ostream& out, const dbmlist_t* list, uint32_t dim);
    /// Both matrices side by side, entries that differ in red.
    std::ostream& printMatrixDiff(std::ostream& out, const encbound_t* a, const encbound_t* b,
                                  uint32_t dim);
    /// printMatrixDiff of the matrix and its closure, with a red warning
    /// first when the closure is empty.
    std::ostream& printMatrixChecked(std::ostream& out, const encbound_t* m, uint32_t dim);
    /// The size, the dimension and every matrix of the federation.
    std::ostream& printFederation(std::ostream& out, const fed_t& f);

    // File forms of the printers above.
    void printBoundValue(FILE* file, int32_t value);
    void printBoundValues(FILE* file, const int32_t* values, uint32_t n);
    void printBound(FILE* file, encbound_t bound);
    void printBounds(FILE* file, const encbound_t* bounds, uint32_t n);
    void printConstraints(FILE* file, const constraint_t* cs, uint32_t n);
    void printMatrix(FILE* file, const encbound_t* m, uint32_t dim);
    void printMatrixList(FILE* file, const dbmlist_t* list, uint32_t dim);
    void printMatrixDiff(FILE* file, const encbound_t* a, const encbound_t* b, uint32_t dim);
    void printMatrixChecked(FILE* file, const encbound_t* m, uint32_t dim);
}  // namespace dbm

#endif
