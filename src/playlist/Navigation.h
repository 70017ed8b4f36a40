#pragma once

#include <QtGlobal>

#include <random>

// Where Next, Back and a random pick move the selection of the active list. Positions count from 0;
// -1 means nothing selected, and an empty list has nowhere to go (the result is then -1).
namespace playlist {

// The entry after the selected one; the first after the last, and the first when nothing is selected.
int nextPosition(int count, int selected);

// The entry before the selected one; the last before the first, and the last when nothing is selected.
int backPosition(int count, int selected);

// The entry a draw r from [0, 1) picks, each entry as likely as any other.
int randomPosition(int count, double r);

// One well-seeded generator for the whole run, so picks made within one clock tick never repeat
// each other.
class RandomSource
{
public:
    RandomSource();
    // A number drawn uniformly from [0, 1).
    double draw();

private:
    std::mt19937_64 m_engine;
    std::uniform_real_distribution<double> m_unit{0.0, 1.0};
};

} // namespace playlist
