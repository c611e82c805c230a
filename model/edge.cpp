#include "model/edge.h"

#include "foundation/exceptions.h"
#include "foundation/hash_table.h"
#include "model/location.h"
#include "model/process.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

// --- Edge ---------------------------------------------------------------------

void Edge::setGuard(const ExpressionPtr& guard, const ExpressionPtr& clockGuard, const std::string& guardText)
{
    this->guard = guard;
    this->clockGuard = clockGuard;
    this->guardText = guardText;
}

void Edge::setSync(const ExpressionPtr& sync, const std::set<int32_t>& syncValues, const std::string& syncText)
{
    this->sync = sync;
    this->syncValues = syncValues;
    this->syncText = syncText;
}

void Edge::setUpdate(const ExpressionPtr& update, const std::string& updateText)
{
    this->update = update;
    this->updateText = updateText;
}

void Edge::setWrittenClocks(const std::set<uint32_t>& clocks)
{
    writtenClocks = clocks;
}

void Edge::setWrittenIntegers(const std::set<uint32_t>& integers)
{
    writtenIntegers = integers;
}

void Edge::setProcess(Process* process)
{
    this->process = process;
}

bool Edge::applyClockGuard(PublicState* state) const
{
    return clockGuard->evaluate(state) != 0;
}

void Edge::writeEdgeId(std::ostream& out) const
{
    out << process->id << ' ' << int64_t(index) + 1 << "\n";
}

void Edge::accept(ModelVisitor& visitor)
{
    visitor.visitEdge(this);
}

void Edge::print() const
{
    throw Bug("Edge::print() should NOT be used !!");
}

void Edge::printDebug(std::ostream& out, int indent) const
{
    const std::string tabs(indent > 0 ? size_t(indent) : 0, '\t');
    const std::string& owner = process != nullptr ? process->name : std::string();
    out << tabs << owner << "." << (source != nullptr ? source->name : std::string()) << "->" << owner << "."
        << (target != nullptr ? target->name : std::string()) << " { " << tabs << guardText << ", " << syncText
        << ", " << updateText << " }";
}

// --- ConstEdgeArray -----------------------------------------------------------

namespace
{
    Edge* const emptyTransition[1] = {nullptr};
}

ConstEdgeArray::ConstEdgeArray() : edges(emptyTransition) {}

uint32_t ConstEdgeArray::length() const
{
    uint32_t n = 0;
    while (edges[n] != nullptr)
    {
        ++n;
    }
    return n + 1;
}

bool ConstEdgeArray::operator==(const ConstEdgeArray& other) const
{
    if (edges == other.edges)
    {
        return true;
    }
    for (uint32_t k = 0;; ++k)
    {
        if (edges[k] != other.edges[k])
        {
            return false;
        }
        if (edges[k] == nullptr)
        {
            return true;
        }
    }
}

bool ConstEdgeArray::allControllable() const
{
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        if (!edges[k]->controllable)
        {
            return false;
        }
    }
    return true;
}

// --- the intern table ---------------------------------------------------------

namespace
{
    /** One interned array: the table's node header, then the entries, terminator included. */
    struct InternedArray
    {
        HashTable::Node node;
        Edge* entries[1];  // really as many as the array has
    };

    size_t blockSize(uint32_t n)
    {
        return offsetof(InternedArray, entries) + sizeof(Edge*) * n;
    }

    /**
     * Owns every interned block and the table; frees both at exit. Blocks
     * are cut from large chunks one after the other, so that arrays interned
     * together lie together, and are never freed singly. The blocks are only
     * ever compared by their entries (the edges may have gone with their
     * system), so nothing here dereferences an edge.
     */
    class InternTable
    {
    public:
        ~InternTable()
        {
            for (char* chunk : chunks)
            {
                delete[] chunk;
            }
        }

        ConstEdgeArray intern(ConstEdgeArray edges)
        {
            const uint32_t n = edges.length();
            Edge* const* entries = edges.getEdges();
            const uint32_t h = hashEntries(entries, n);
            for (HashTable::Node* node = table.buckets[table.index(h)]; node != nullptr; node = node->next)
            {
                if (node->hash == h && sameEntries(reinterpret_cast<InternedArray*>(node)->entries, entries, n))
                {
                    return ConstEdgeArray(reinterpret_cast<InternedArray*>(node)->entries);
                }
            }
            InternedArray* block = static_cast<InternedArray*>(take(blockSize(n)));
            block->node.next = nullptr;
            block->node.hash = h;
            std::memcpy(block->entries, entries, sizeof(Edge*) * n);
            table.insert(&block->node);
            return ConstEdgeArray(block->entries);
        }

        uint32_t size() const { return table.size; }

    private:
        static const size_t CHUNK = 64 * 1024;

        /**
         * Every bit of every entry, mixed a multiplication at a time: the
         * arrays are short and looked up once per transition, so the hash
         * is a few instructions per entry; the table indexes by its high bits.
         */
        static uint32_t hashEntries(Edge* const* entries, uint32_t n)
        {
            uint64_t h = 0x9E3779B97F4A7C15ull * (uint64_t(n) + 1);
            for (uint32_t k = 0; k < n; ++k)
            {
                h = (h ^ uint64_t(reinterpret_cast<uintptr_t>(entries[k]))) * 0xFF51AFD7ED558CCDull;
                h ^= h >> 32;
            }
            h *= 0xC4CEB9FE1A85EC53ull;
            return uint32_t(h >> 32) ^ uint32_t(h);
        }

        static bool sameEntries(Edge* const* a, Edge* const* b, uint32_t n)
        {
            for (uint32_t k = 0; k < n; ++k)
            {
                if (a[k] != b[k])
                {
                    return false;
                }
            }
            return true;
        }

        /** Room for one block, aligned for pointers. */
        void* take(size_t bytes)
        {
            bytes = (bytes + alignof(InternedArray) - 1) / alignof(InternedArray) * alignof(InternedArray);
            if (bytes > CHUNK / 4)
            {
                chunks.push_back(new char[bytes]);  // a long array gets a chunk of its own
                return chunks.back();
            }
            if (bytes > left)
            {
                chunks.push_back(new char[CHUNK]);
                next = chunks.back();
                left = CHUNK;
            }
            void* block = next;
            next += bytes;
            left -= bytes;
            return block;
        }

        HashTable table;
        std::vector<char*> chunks;
        char* next = nullptr;
        size_t left = 0;
    };

    InternTable& internTable()
    {
        static InternTable table;
        return table;
    }
}

ConstEdgeArray internEdgeArray(ConstEdgeArray edges)
{
    return internTable().intern(edges);
}

uint32_t internedEdgeArrayCount()
{
    return internTable().size();
}

void printEdgeArray(std::ostream& out, ConstEdgeArray edges)
{
    for (uint32_t k = 0; edges[k] != nullptr; ++k)
    {
        edges[k]->printDebug(out, 0);
        out << "\n";
    }
}
