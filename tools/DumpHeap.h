// The heap a thread takes while it dumps one file. A run with several jobs starts
// a new job only while the jobs running and the records waiting leave room in its
// budget; what each file takes is known only as it is taken (a file of 1 MB can
// fill lists of tens of MB), so every allocation is counted, on the thread that
// makes it, while a meter is set there.
#pragma once

#include <cstdint>

struct HeapMeter {
    // Called on the metered thread, with no meter set meanwhile, each time held
    // has moved by kHeapMeterStep or more since it was last reported: the change.
    // It runs inside an allocation or a release, so it must neither wait nor take
    // a lock; it may throw std::bad_alloc for a change above zero (a test's meter
    // does, to make the heap run out), and the allocation then fails.
    void (*onStep)(HeapMeter& meter, int64_t change) = nullptr;
    int64_t held = 0;     // taken minus given back by the thread since the meter was set
    int64_t reported = 0; // held when onStep was last called
};

// Fine enough that a budget is kept to within a few of these per job; coarse
// enough that counting costs nothing beside the allocations.
constexpr int64_t kHeapMeterStep = int64_t(256) << 10;

// Sets meter on the calling thread (null: none); gives the one set before.
HeapMeter* SetHeapMeter(HeapMeter* meter);
