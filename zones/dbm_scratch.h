// Scratch arrays sized by the dimension for the raw-matrix routines.
// Zones of ordinary models have few clocks, so a small fixed buffer on the
// stack serves; only unusually large dimensions fall back to the heap.
// Never a variable-length array: its size would be unbounded stack use.
#ifndef ZONES_DBM_SCRATCH_H
#define ZONES_DBM_SCRATCH_H

#include <cstdint>
#include <cstring>
#include <memory>

namespace dbm
{
    /** `count` zeroed values of type T, on the stack up to `Fixed` of them. */
    template <typename T, uint32_t Fixed>
    class scratch_t
    {
    public:
        explicit scratch_t(uint32_t count)
        {
            if (count > Fixed) {
                heap_.reset(new T[count]);
                data_ = heap_.get();
            }
            std::memset(data_, 0, sizeof(T) * count);
        }

        scratch_t(const scratch_t&) = delete;
        scratch_t& operator=(const scratch_t&) = delete;

        T* get() { return data_; }

    private:
        T fixed_[Fixed];
        std::unique_ptr<T[]> heap_;
        T* data_ = fixed_;
    };

    /** Touched-clock bit set of dimension n: ceil(n/32) zeroed words. */
    class touched_bits_t : public scratch_t<uint32_t, 8>
    {
    public:
        explicit touched_bits_t(uint32_t n) : scratch_t((n + 31) / 32) {}
    };

    inline void touch_clock(uint32_t* bits, uint32_t k)
    {
        bits[k >> 5] |= 1u << (k & 31);
    }
}  // namespace dbm

#endif
