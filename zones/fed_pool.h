// Fixed-size object pool for federation records and list nodes.
#ifndef TALVOR_ZONES_FED_POOL_H
#define TALVOR_ZONES_FED_POOL_H

#include <cstddef>
#include <cstdlib>
#include <new>

namespace dbm
{
    /// A process-wide pool of elements of type T, grown by blocks of
    /// PerBlock elements and never shrunk while the program runs. Each block
    /// is one allocation: a link word chaining the blocks, then the elements.
    /// A free element holds the next free element in its first word; that
    /// link is a whole pointer, so T must begin with at least one pointer's
    /// worth of bytes that a free element may overwrite. T must be trivially
    /// destructible: elements are recycled without destruction. OnFirstBlock
    /// runs once, before the first block is allocated (the owner registers
    /// its exit handlers there).
    template <typename T, std::size_t PerBlock, void (*OnFirstBlock)()>
    class ObjectPool
    {
        union Element
        {
            Element* link;
            alignas(T) unsigned char storage[sizeof(T)];
        };
        struct Block
        {
            Block* next;
            Element elements[PerBlock];
        };

    public:
        /// The one pool of this element type, usable from any static initialiser.
        static ObjectPool& instance()
        {
            static ObjectPool pool;  // constant-initialised: no order problem
            return pool;
        }

        /// An element whose contents the caller must set entirely.
        T* take()
        {
            if (free_ == nullptr) {
                grow();
            }
            Element* e = free_;
            free_ = e->link;
            return reinterpret_cast<T*>(e->storage);
        }

        /// Puts the element back on the free list; its first word becomes the link.
        void give(T* object)
        {
            Element* e = reinterpret_cast<Element*>(object);
            e->link = free_;
            free_ = e;
        }

        /// Number of blocks allocated so far.
        std::size_t blockCount() const
        {
            std::size_t n = 0;
            for (const Block* b = blocks_; b != nullptr; b = b->next) {
                ++n;
            }
            return n;
        }

        /// Frees every block and empties the pool; elements still in use become invalid.
        void releaseAll()
        {
            while (blocks_ != nullptr) {
                Block* b = blocks_;
                blocks_ = b->next;
                std::free(b);
            }
            free_ = nullptr;
        }

    private:
        constexpr ObjectPool() = default;

        void grow()
        {
            Block* b = static_cast<Block*>(std::malloc(sizeof(Block)));
            if (b == nullptr) {
                throw std::bad_alloc();  // nothing linked yet: no partial block
            }
            if (!started_) {
                started_ = true;
                OnFirstBlock();
            }
            b->next = blocks_;
            blocks_ = b;
            for (std::size_t k = 0; k + 1 < PerBlock; ++k) {
                b->elements[k].link = &b->elements[k + 1];
            }
            b->elements[PerBlock - 1].link = nullptr;
            free_ = &b->elements[0];
        }

        Block* blocks_ = nullptr;
        Element* free_ = nullptr;
        bool started_ = false;
    };
}  // namespace dbm

#endif
