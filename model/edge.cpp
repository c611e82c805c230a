#include "model/edge.h"

#include "foundation/exceptions.h"
#include "foundation/hash.h"
#include "foundation/hash_table.h"
#include "model/location.h"
#include "model/process.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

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

bool Edge::isEnabled(PublicState* state) const
{
    return guard->evaluate(state) != 0;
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
     * Owns every interned block and the table; frees both at exit. The
     * blocks are only ever compared by entries (their edges may have gone
     * with their system), so nothing is dereferenced here.
     */
    class InternTable
    {
    public:
        ~InternTable()
        {
            for (uint32_t b = 0; b < table.bucketCount; ++b)
            {
                HashTable::Node* node = table.buckets[b];
                while (node != nullptr)
                {
                    HashTable::Node* next = node->next;
                    ::operator delete(node);
                    node = next;
                }
            }
        }

        ConstEdgeArray intern(ConstEdgeArray edges)
        {
            const uint32_t n = edges.length();
            Edge* const* entries = edges.getEdges();
            const uint32_t h = hashEntries(entries, n);
            for (HashTable::Node* node = table.buckets[table.index(h)]; node != nullptr; node = node->next)
            {
                if (node->hash != h)
                {
                    continue;
                }
                InternedArray* stored = reinterpret_cast<InternedArray*>(node);
                if (std::memcmp(stored->entries, entries, sizeof(Edge*) * n) == 0)
                {
                    return ConstEdgeArray(stored->entries);
                }
            }
            InternedArray* block = static_cast<InternedArray*>(::operator new(blockSize(n)));
            block->node.next = nullptr;
            block->node.hash = h;
            std::memcpy(block->entries, entries, sizeof(Edge*) * n);
            table.insert(&block->node);
            return ConstEdgeArray(block->entries);
        }

        uint32_t size() const { return table.size; }

    private:
        /** Every bit of every entry: the entries' bytes read as 32-bit words. */
        static uint32_t hashEntries(Edge* const* entries, uint32_t n)
        {
            static_assert(sizeof(Edge*) % sizeof(uint32_t) == 0, "pointers are whole words");
            const size_t words = n * (sizeof(Edge*) / sizeof(uint32_t));
            uint32_t buffer[64];
            if (words <= 64)
            {
                std::memcpy(buffer, entries, words * sizeof(uint32_t));
                return jenkinsHash(buffer, words, 0);
            }
            std::unique_ptr<uint32_t[]> heap(new uint32_t[words]);
            std::memcpy(heap.get(), entries, words * sizeof(uint32_t));
            return jenkinsHash(heap.get(), words, 0);
        }

        HashTable table;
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
