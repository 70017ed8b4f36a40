/*
 * Next and Back are plain arithmetic on a count and a position, while a random pick scales a draw
 * from a generator seeded once.
 */
#include "playlist/Navigation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace playlist {

int nextPosition(int count, int selected)
{
    if (count <= 0)
        return -1;
    if (selected == count - 1 || selected < 0 || selected >= count)
        return 0;
    return selected + 1;
}

int backPosition(int count, int selected)
{
    if (count <= 0)
        return -1;
    if (selected <= 0 || selected >= count)
        return count - 1;
    return selected - 1;
}

int randomPosition(int count, double r)
{
    if (count <= 0)
        return -1;
    if (!(r >= 0.0)) // NaN or negative
        r = 0.0;
    // With count 5, r = 0.5 gives floor(2.5) = 2; the clamp turns r = 1.0 into 4 instead of 5.
    const double scaled = std::floor(r * count);
    return int(std::clamp(scaled, 0.0, double(count - 1)));
}

RandomSource::RandomSource()
{
    std::random_device device;
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    // seed_seq keeps 32 bits of each value, so the clock goes in as two halves.
    std::seed_seq seed{device(), device(), unsigned(ticks), unsigned(quint64(ticks) >> 32)};
    m_engine.seed(seed);
}

double RandomSource::draw()
{
    return m_unit(m_engine);
}

} // namespace playlist
