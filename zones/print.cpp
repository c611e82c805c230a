// Diagnostic text of bounds, constraints, matrices and federations.
#include "zones/print.h"

#include <memory>

#include "foundation/file_stream_buffer.h"
#include "zones/dbm.h"
#include "zones/fed.h"
#include "zones/fed_detail.h"

namespace dbm
{
    namespace
    {
        // Renders bounds and the structures built from them as diagnostic text, each layer calling
        // the one below: federation, matrix handle, raw matrix, bound, value. The layout is
        // decided in the std::ostream functions; the FILE* overloads just wrap the same-named
        // stream function in a lambda for io::printToFile. Inputs stay unmodified, since the check
        // that needs a closure computes it on a private copy. fed_t::toString stands apart and
        // joins the matrices' own toString texts, which use clock names instead of indices.
        const char* const RED = "\33[1;31m";
        const char* const NORMAL = "\33[0;0m";

        // "[" the items separated by one space "]".
        template <typename T, typename PrintItem>
        std::ostream& printBracketed(std::ostream& out, const T* items, uint32_t n, PrintItem print)
        {
            out << '[';
            for (uint32_t k = 0; k < n; ++k) {
                // The separator goes before each item but the first, so n = 0 gives "[]" without
                // reading items.
                if (k > 0) {
                    out << ' ';
                }
                print(out, items[k]);
            }
            return out << ']';
        }

        // One matrix's rows, each entry compared with the other matrix's.
        void printRowsAgainst(std::ostream& out, const encbound_t* a, const encbound_t* b,
                              uint32_t dim)
        {
            for (uint32_t i = 0; i < dim; ++i) {
                for (uint32_t j = 0; j < dim; ++j) {
                    if (j > 0) {
                        out << '\t';
                    }
                    const uint32_t k = i * dim + j;
                    // Raw encodings are compared, so a difference in strictness alone counts: <5
                    // (raw 10) against <=5 (raw 11) is shown in red.
                    if (a[k] == b[k]) {
                        printBound(out, a[k]);
                    } else {
                        out << RED;
                        printBound(out, a[k]);
                        out << NORMAL;
                    }
                }
                out << '\n';
            }
        }
    }  // namespace

    std::ostream& printBoundValue(std::ostream& out, int32_t value)
    {
        // Both infinities must be tested before the range check, because they lie one step outside
        // it and would otherwise print as "illegal".
        if (value == DBM_INF) {
            return out << "INF";
        }
        if (value == DBM_MINUS_INF) {
            return out << "-INF";
        }
        // The limits are symmetric: 1073741822 prints as a number, 1073741823 was caught above as
        // INF, and 1073741824 is illegal.
        if (value < -0x3ffffffe || value > 0x3ffffffe) {
            return out << "illegal";
        }
        return out << value;
    }

    std::ostream& printBoundValues(std::ostream& out, const int32_t* values, uint32_t n)
    {
        // The lambda is needed because printBoundValue is overloaded, so its bare name could not
        // be deduced as the PrintItem argument.
        return printBracketed(out, values, n, [](std::ostream& o, int32_t v) { printBoundValue(o, v); });
    }

    std::ostream& printBound(std::ostream& out, encbound_t bound)
    {
        // Strictness and value are decoded separately from one raw word: raw 10 prints "<5", raw
        // 11 prints "<=5", and DBM_LT_INFINITY prints "<INF".
        out << (dbm_bound_is_strict(bound) ? "<" : "<=");
        return printBoundValue(out, dbm_bound_value(bound));
    }

    std::ostream& printBounds(std::ostream& out, const encbound_t* bounds, uint32_t n)
    {
        return printBracketed(out, bounds, n, [](std::ostream& o, encbound_t b) { printBound(o, b); });
    }

    std::ostream& printConstraint(std::ostream& out, const constraint_t& c)
    {
        out << 'x' << c.i << '-' << 'x' << c.j;
        return printBound(out, c.bound);
    }

    std::ostream& printConstraints(std::ostream& out, const constraint_t* cs, uint32_t n)
    {
        // Unlike the bracketed lists, this form has no enclosing marks, so n = 0 writes nothing at
        // all. Clocks 1 and 2 with raw bound 11 give "(1)-(2)<=5".
        for (uint32_t k = 0; k < n; ++k) {
            if (k > 0) {
                out << ' ';
            }
            out << '(' << cs[k].i << ")-(" << cs[k].j << ')';
            printBound(out, cs[k].bound);
        }
        return out;
    }

    std::ostream& printMatrix(std::ostream& out, const encbound_t* m, uint32_t dim)
    {
        if (m == nullptr) {
            return out;
        }
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                printBound(out, m[i * dim + j]) << '\t';
            }
            out << "\\\n";
        }
        return out;
    }

    std::ostream& printDbm(std::ostream& out, const dbmref_t& m)
    {
        // Emptiness is tested before the matrix pointer and dimension are fetched, so an empty
        // handle never reaches printMatrix.
        if (detail::isEmpty(m)) {
            return out;
        }
        return printMatrix(out, detail::raw(m), detail::dimOf(m));
    }

    std::ostream& printMatrixList(std::ostream& out, const dbmlist_t* list, uint32_t dim)
    {
        out << "{\n";
        // Nodes carry no dimension of their own, so dim must hold for every matrix in the list. A
        // null list prints just the two braces.
        for (const dbmlist_t* node = list; node != nullptr; node = node->next) {
            if (node != list) {
                out << '\n';
            }
            printMatrix(out, node->matrix(), dim);
        }
        return out << "}\n";
    }

    std::ostream& printMatrixDiff(std::ostream& out, const encbound_t* a, const encbound_t* b,
                                  uint32_t dim)
    {
        out << "DBM diff " << dim << 'x' << dim << ":\n";
        // Dimension 0 ends here with a blank line, and neither matrix pointer is read.
        if (dim == 0) {
            return out << '\n';
        }
        // Two passes with the arguments swapped: first a's entries, then b's below them, so both
        // values of a differing entry appear in red at the same position.
        printRowsAgainst(out, a, b, dim);
        out << '\n';
        printRowsAgainst(out, b, a, dim);
        return out;
    }

    std::ostream& printMatrixChecked(std::ostream& out, const encbound_t* m, uint32_t dim)
    {
        const uint32_t words = dim * dim;
        // Closure works in place, so it gets a copy and m keeps the entries that the diff must
        // show. Dimension 0 still allocates one element.
        std::unique_ptr<encbound_t[]> closed(new encbound_t[words > 0 ? words : 1]);
        for (uint32_t k = 0; k < words; ++k) {
            closed[k] = m[k];
        }
        // The result is not taken from the return value: an empty closure leaves a negative
        // diagonal entry, such as raw -1 at [0][0], which the next test finds. The diff is printed
        // in either case.
        dbm_closure(closed.get(), dim);
        if (dbm_has_negative_diagonal(closed.get(), dim)) {
            out << RED << "Warning: empty DBM!" << NORMAL << ' ';
        }
        return printMatrixDiff(out, m, closed.get(), dim);
    }

    std::ostream& printFederation(std::ostream& out, const fed_t& f)
    {
        const uint32_t dim = f.getDimension();
        out << f.size() << (f.size() < 2 ? " DBM " : " DBMs ") << dim << 'x' << dim << " {\n";
        // In dimension 1 the list is not walked; a non-empty federation is shown as a single "<=0"
        // line, and an empty one leaves the braces empty.
        if (dim != 1) {
            for (const fdbm_t* node = f.head(); node != nullptr; node = node->next) {
                // printMatrix has already ended its last row with a newline, so the comma stands
                // on a line of its own between two matrices.
                if (node != f.head()) {
                    out << ",\n";
                }
                printDbm(out, node->matrix);
            }
        } else if (!f.isEmpty()) {
            printBound(out, DBM_LEQ_ZERO) << '\n';
        }
        return out << '}';
    }

    void printBoundValue(FILE* file, int32_t value)
    {
        // The std::ostream argument selects the stream overload, so this does not call itself. The
        // other FILE* forms below rely on the same overload choice.
        io::printToFile(file, [&](std::ostream& out) { printBoundValue(out, value); });
    }

    void printBoundValues(FILE* file, const int32_t* values, uint32_t n)
    {
        io::printToFile(file, [&](std::ostream& out) { printBoundValues(out, values, n); });
    }

    void printBound(FILE* file, encbound_t bound)
    {
        io::printToFile(file, [&](std::ostream& out) { printBound(out, bound); });
    }

    void printBounds(FILE* file, const encbound_t* bounds, uint32_t n)
    {
        io::printToFile(file, [&](std::ostream& out) { printBounds(out, bounds, n); });
    }

    void printConstraints(FILE* file, const constraint_t* cs, uint32_t n)
    {
        io::printToFile(file, [&](std::ostream& out) { printConstraints(out, cs, n); });
    }

    void printMatrix(FILE* file, const encbound_t* m, uint32_t dim)
    {
        io::printToFile(file, [&](std::ostream& out) { printMatrix(out, m, dim); });
    }

    void printMatrixList(FILE* file, const dbmlist_t* list, uint32_t dim)
    {
        io::printToFile(file, [&](std::ostream& out) { printMatrixList(out, list, dim); });
    }

    void printMatrixDiff(FILE* file, const encbound_t* a, const encbound_t* b, uint32_t dim)
    {
        io::printToFile(file, [&](std::ostream& out) { printMatrixDiff(out, a, b, dim); });
    }

    void printMatrixChecked(FILE* file, const encbound_t* m, uint32_t dim)
    {
        io::printToFile(file, [&](std::ostream& out) { printMatrixChecked(out, m, dim); });
    }

    std::string fed_t::toString(const ClockNames& names) const
    {
        // A federation is the union of its matrices, so no matrices means the empty disjunction,
        // "false"; otherwise their texts are joined with " || ".
        if (rec->head == nullptr) {
            return "false";
        }
        std::string text;
        for (const fdbm_t* node = rec->head; node != nullptr; node = node->next) {
            if (node != rec->head) {
                text += " || ";
            }
            text += node->matrix.toString(names);
        }
        return text;
    }
}  // namespace dbm
