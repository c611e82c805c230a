// The state text: locations, clock constraints and values of one state, a
// number per line, each section closed by a "." line. The front end reads it
// back byte for byte, so the order of the records and the numbers are fixed.

#include "model/location.h"
#include "model/registries.h"
#include "model/scratch_array.h"
#include "model/symbolic_state.h"
#include "zones/dbm.h"
#include "zones/mingraph.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace
{
    /**
     * Collects the text in a fixed buffer on the stack and hands it to the
     * stream in large pieces: one stream call per number would cost more
     * than the whole matrix walk. The owner flushes the rest at the end.
     */
    class LineWriter
    {
    public:
        explicit LineWriter(std::ostream& out) : out(out), end(buffer) {}

        LineWriter(const LineWriter&) = delete;
        LineWriter& operator=(const LineWriter&) = delete;

        /** The decimal number and a line end. */
        void number(int32_t value)
        {
            reserve();
            uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
            if (value < 0)
            {
                *end++ = '-';
            }
            char digits[10];
            int n = 0;
            do
            {
                digits[n++] = char('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            while (n > 0)
            {
                *end++ = digits[--n];
            }
            *end++ = '\n';
        }

        /** The line ".". */
        void dot()
        {
            reserve();
            *end++ = '.';
            *end++ = '\n';
        }

        /** One constraint record: i, j, the bound word, ".". */
        void record(uint32_t i, uint32_t j, encbound_t bound)
        {
            number(int32_t(i));
            number(int32_t(j));
            // The text's bound word is the encoded bound with its strictness bit inverted.
            number(bound ^ 1);
            dot();
        }

        void flush()
        {
            if (end != buffer)
            {
                out.write(buffer, end - buffer);
                end = buffer;
            }
        }

    private:
        // Room for the longest line (a sign, ten digits and the line end).
        void reserve()
        {
            if (end + 12 > buffer + sizeof buffer)
            {
                flush();
            }
        }

        std::ostream& out;
        char buffer[4096];
        char* end;
    };

    bool skipped(uint32_t index, int32_t hidden)
    {
        return hidden >= 0 && index == uint32_t(hidden);
    }

    void writeFull(LineWriter& writer, const encbound_t* matrix, uint32_t n, int32_t hidden)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            if (skipped(i, hidden))
            {
                continue;
            }
            const encbound_t* row = matrix + i * n;
            for (uint32_t j = 0; j < n; ++j)
            {
                if (dbm_bound_is_finite(row[j]) && !skipped(j, hidden))
                {
                    writer.record(i, j, row[j]);
                }
            }
        }
    }

    void writeMinimal(LineWriter& writer, const encbound_t* matrix, uint32_t n, int32_t hidden)
    {
        // Freeing the hidden clock in a copy first keeps every constraint
        // between the other clocks that was implied only through it.
        const encbound_t* source = matrix;
        const bool hide = hidden >= 0 && uint32_t(hidden) < n;
        ScratchArray<encbound_t, 256> copy(hide ? size_t(n) * n : 0);
        if (hide)
        {
            std::memcpy(copy.get(), matrix, sizeof(encbound_t) * n * n);
            dbm_free_clock(copy.get(), n, uint32_t(hidden));
            source = copy.get();
        }
        const uint32_t words = dbm_graph_words(n);
        ScratchArray<uint32_t, 16> graph(words);
        std::fill_n(graph.get(), words, 0u);
        dbm_mark_minimal_graph(source, n, graph.get());
        for (uint32_t i = 0; i < n; ++i)
        {
            if (skipped(i, hidden))
            {
                continue;
            }
            for (uint32_t j = 0; j < n; ++j)
            {
                if (dbm_graph_bit(graph.get(), i * n + j) && !skipped(j, hidden))
                {
                    writer.record(i, j, source[i * n + j]);
                }
            }
        }
    }
}

void SymbolicState::writeState(std::ostream& out, bool minimal) const
{
    LineWriter writer(out);

    for (uint32_t p = 0; p < processCount; ++p)
    {
        writer.number(locations[p]->localIndex);
    }
    writer.dot();

    // Only the first matrix: callers hand states of one matrix.
    if (!zone.isEmpty())
    {
        const uint32_t n = zone.getDimension();
        const encbound_t* matrix = zone.head()->matrix.getMatrix();
        if (minimal)
        {
            writeMinimal(writer, matrix, n, hiddenClock);
        }
        else
        {
            writeFull(writer, matrix, n, hiddenClock);
        }
    }
    writer.dot();

    const VariableInfo& ints = integerVariables();
    assert(ints.size() == uint32_t(integers.count));
    const uint32_t intCount = std::min(ints.size(), uint32_t(integers.count));
    for (uint32_t k = 0; k < intCount; ++k)
    {
        writer.number(integers.values[k]);
    }
    const VariableInfo& metaTable = metaVariables();
    assert(metaTable.size() == uint32_t(metas.count));
    const uint32_t metaCount = std::min(metaTable.size(), uint32_t(metas.count));
    for (uint32_t k = 0; k < metaCount; ++k)
    {
        // The model checker's own entries ("#depth", "#passed mode") stay out.
        const std::string& name = metaTable[k].name;
        if (name.empty() || name[0] != '#')
        {
            writer.number(metas.values[k]);
        }
    }
    writer.dot();
    writer.flush();
}
