// Random boolean combinations of clock and integer comparisons, typed by
// the checker and judged point by point on a grid of clock valuations:
// what is typed an invariant must hold at every earlier point of a delay,
// what is typed a guard must be convex, and only clock-free formulas may be
// integral.
#include <random>

#include "type_checker_fixture.h"

namespace checker_test
{
    namespace
    {
        // Clock values are in half units, so that strict and non-strict
        // bounds on integers differ on the grid.
        const int gridSize = 9;  // clock values 0, 0.5, ..., 4
        // The variable i is declared over 0 to intValues - 1, so the grid covers its whole domain:
        // 0, 1 and 2.
        const int intValues = 3;

        class Lattice : public ModelFixture
        {
        public:
            symbol_t x, y, i;
            // The constant seed makes every run with the same build draw the same formulas, so a
            // failure can be reproduced.
            std::mt19937 random{20261219};

            Lattice()
            {
                x = global("x", prim(CLOCK));
                y = global("y", prim(CLOCK));
                i = global("i", range(0, intValues - 1));
                make();
            }

            // Uniform over 0 to n - 1 inclusive; n must be at least 1.
            int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

            // Sets clock when a clock is used and never clears it, so one flag gathers the answer
            // over a whole formula. The caller must start it at false.
            expression_t operand(bool& clock)
            {
                switch (pick(4))
                {
                case 0:
                    clock = true;
                    return id(x);
                case 1:
                    clock = true;
                    return id(y);
                case 2:
                    clock = true;
                    // The two sides are drawn independently, so x - x can occur; it still counts
                    // as using a clock.
                    return bin(MINUS, id(pick(2) ? x : y), id(pick(2) ? x : y));
                default:
                    return id(i);
                }
            }

            expression_t atom(bool& clock)
            {
                static const kind_t comparisons[] = {LT, LE, EQ, NEQ, GE, GT};
                expression_t side = operand(clock);
                // Constants run from 0 to 3, inside the clock range of the grid, so clock bounds
                // have grid points around them.
                expression_t constant = num(pick(4));
                kind_t op = comparisons[pick(6)];
                return pick(2) ? bin(op, side, constant) : bin(op, constant, side);
            }

            // Depth bounds the recursion, and one draw in three stops early with an atom. From
            // depth 3 a formula has at most eight atoms.
            expression_t formula(int depth, bool& clock)
            {
                if (depth == 0 || pick(3) == 0)
                {
                    return atom(clock);
                }
                switch (pick(3))
                {
                case 0:
                    return un(NOT, formula(depth - 1, clock));
                case 1:
                    return bin(AND, formula(depth - 1, clock), formula(depth - 1, clock));
                default:
                    return bin(OR, formula(depth - 1, clock), formula(depth - 1, clock));
                }
            }

            /** The formula's value at the point, with clocks in half units. */
            int eval(const expression_t& e, int vx, int vy, int vi) const
            {
                // Both sides of a comparison are doubled, which keeps its outcome: x < 2 at x =
                // 1.5 becomes 3 < 4. Logical operators return plain 0 or 1, which formula() never
                // feeds into a comparison.
                switch (e.getKind())
                {
                case IDENTIFIER:
                    return e.getSymbol() == x ? vx : e.getSymbol() == y ? vy : 2 * vi;
                case CONSTANT:
                    return 2 * e.getValue();
                case MINUS:
                    return eval(e[0], vx, vy, vi) - eval(e[1], vx, vy, vi);
                case NOT:
                    return !eval(e[0], vx, vy, vi);
                case AND:
                    return eval(e[0], vx, vy, vi) && eval(e[1], vx, vy, vi);
                case OR:
                    return eval(e[0], vx, vy, vi) || eval(e[1], vx, vy, vi);
                default:
                    break;
                }
                // Only comparisons get this far. Leaves have returned above, so taking two
                // operands is valid here.
                int l = eval(e[0], vx, vy, vi);
                int r = eval(e[1], vx, vy, vi);
                switch (e.getKind())
                {
                case LT:
                    return l < r;
                case LE:
                    return l <= r;
                case EQ:
                    return l == r;
                case NEQ:
                    return l != r;
                case GE:
                    return l >= r;
                default:
                    return l > r;
                }
            }
        };
    }

    TEST_F(Lattice, TypesAreSoundOnTheGrid)
    {
        for (int round = 0; round < 2000; ++round)
        {
            bool clock = false;
            expression_t e = formula(3, clock);
            std::string text = e.toString();
            ASSERT_TRUE(checker->checkExpression(e)) << text;
            type_t type = e.getType();
            ASSERT_TRUE(type.isConstraint()) << text;
            // Checked in both directions: a formula without clocks must be integral, and one that
            // mentions a clock must not be.
            EXPECT_EQ(!clock, type.isIntegral()) << text << " typed " << type.toString();

            bool sat[intValues][gridSize][gridSize];
            for (int vi = 0; vi < intValues; ++vi)
                for (int vx = 0; vx < gridSize; ++vx)
                    for (int vy = 0; vy < gridSize; ++vy)
                        sat[vi][vx][vy] = eval(e, vx, vy, vi) != 0;

            // The integer is fixed within each check, since a delay changes only the clocks.
            for (int vi = 0; vi < intValues; ++vi)
            {
                if (type.isInvariant())
                {
                    for (int vx = 0; vx < gridSize; ++vx)
                        for (int vy = 0; vy < gridSize; ++vy)
                            for (int d = 1; vx + d < gridSize && vy + d < gridSize; ++d)
                                ASSERT_TRUE(!sat[vi][vx + d][vy + d] || sat[vi][vx][vy])
                                    << text << " typed " << type.toString() << " holds at (" << vx + d << ", "
                                    << vy + d << ") but not at (" << vx << ", " << vy << "), i = " << vi;
                }
                if (type.isGuard())
                {
                    // Each point is packed as vx * gridSize + vy, so 20 is (2, 2). Starting q at p
                    // + 1 visits each unordered pair once.
                    for (int p = 0; p < gridSize * gridSize; ++p)
                        for (int q = p + 1; q < gridSize * gridSize; ++q)
                        {
                            int px = p / gridSize, py = p % gridSize, qx = q / gridSize, qy = q % gridSize;
                            // Odd coordinate sums put the midpoint off the grid, so those pairs
                            // are skipped: (0, 0) and (2, 4) meet at (1, 2), but (0, 0) and (1, 0)
                            // have no grid midpoint.
                            if ((px + qx) % 2 != 0 || (py + qy) % 2 != 0 || !sat[vi][px][py] || !sat[vi][qx][qy])
                                continue;
                            // For x != 1, vx = 0 and vx = 4 hold but their midpoint 2 does not, so
                            // a guard type would be rejected.
                            ASSERT_TRUE(sat[vi][(px + qx) / 2][(py + qy) / 2])
                                << text << " typed " << type.toString() << " is not convex between (" << px << ", "
                                << py << ") and (" << qx << ", " << qy << "), i = " << vi;
                        }
                }
            }
        }
    }
}
