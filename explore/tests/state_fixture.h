// Hand-made states for the state-set and list tests: vectors of location
// indices, integer and meta values, and a federation, viewed as the sets
// read and write them; random closed zones of small constants, so that
// inclusions between them are frequent.
#pragma once

#include "explore/state_parts.h"
#include "model/edge.h"
#include "model/location.h"
#include "zones/dbm.h"
#include "zones/fed.h"

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fixture {

using matrix_t = std::vector<encbound_t>;

/** The location table of every hand-made state: 8 locations, ids 0 to 7. */
inline const LocationTable& locationTable()
{
    static LocationTable* table = [] {
        LocationTable* t = new LocationTable(8);
        for (int32_t k = 0; k < 8; ++k)
        {
            t->addLocation(0, k, "l" + std::to_string(k), false, false);
        }
        return t;
    }();
    return *table;
}

inline const Location* location(int32_t id)
{
    return &locationTable().at(id);
}

struct TestState
{
    std::vector<const Location*> locations;
    std::vector<int32_t> integers;
    std::vector<int32_t> metas;
    dbm::fed_t zone;
    int32_t traceId = -1;
    uint32_t tag = 0;
    int32_t cost = 0;

    explicit TestState(const StateShape& shape)
        : locations(shape.processes, location(0)), integers(shape.integers), metas(shape.metas),
          zone(shape.dimension)
    {
    }

    StateParts parts()
    {
        StateParts p;
        p.locations = locations.data();
        p.integers = integers.data();
        p.metas = metas.data();
        p.zone = &zone;
        p.traceId = traceId;
        p.tag = tag;
        p.cost = cost;
        return p;
    }

    StateTarget target()
    {
        StateTarget t;
        t.locations = locations.data();
        t.integers = integers.data();
        t.metas = metas.data();
        t.zone = &zone;
        return t;
    }

    /** Reads back traceId and tag after a retrieve through target(). */
    void take(const StateTarget& t)
    {
        traceId = t.traceId;
        tag = t.tag;
    }

    const encbound_t* matrix() const { return zone.head()->matrix.getMatrix(); }

    void setMatrix(const matrix_t& m)
    {
        zone.setEmpty();
        zone.assignMatrix(m.data());
    }
};

/** The unconstrained matrix of dimension n. */
inline matrix_t unconstrained(uint32_t n)
{
    matrix_t m(size_t(n) * n);
    dbm_set_unconstrained(m.data(), n);
    return m;
}

/** A random closed non-empty matrix of dimension n with constants in [-2, 4]. */
inline matrix_t randomZone(std::mt19937& rng, uint32_t n)
{
    for (;;)
    {
        matrix_t m = unconstrained(n);
        if (n == 1)
        {
            return m;
        }
        std::uniform_int_distribution<uint32_t> clock(0, n - 1);
        std::uniform_int_distribution<int32_t> value(-2, 4);
        const int constraints = int(rng() % 4);
        bool ok = true;
        for (int k = 0; k < constraints && ok; ++k)
        {
            const uint32_t i = clock(rng);
            const uint32_t j = clock(rng);
            if (i == j)
            {
                continue;
            }
            ok = dbm_constrain(m.data(), n, i, j, dbm_bound(value(rng), rng() % 2 == 0));
        }
        if (ok)
        {
            return m;
        }
    }
}

inline std::string describe(const encbound_t* m, uint32_t n)
{
    std::ostringstream out;
    for (uint32_t k = 0; k < n * n; ++k)
    {
        out << (k % n == 0 ? (k ? " | " : "") : " ") << m[k];
    }
    return out.str();
}

}  // namespace fixture
