#pragma once

#include <string>

// One measured run, in a process of its own; each prints its figures as one RESULT line.
namespace bench {

struct CaseOptions
{
    int entries = 0;
    int gapMs = 20;
    std::string scratchBase; // where the scratch folder goes; the system's temporary folder when empty
};

// The floor: a plain socket loop that writes what comes to a file, reads it back and splits it.
int runFloorCase(const CaseOptions &options);
// The real window, offscreen, receiving through its own Winsock and handler.
int runWindowCase(const CaseOptions &options, int argc, char **argv);

} // namespace bench
