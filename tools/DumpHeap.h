// The heap a thread takes while it dumps one file. A run with several jobs holds
// the records waiting for their turn, and the lists of the files being dumped,
// within one budget; what each file takes is known only as it is taken (a file of
// 1 MB can fill lists of tens of MB), so every allocation is counted, on the
// thread that makes it, while a meter is set there.
#pragma once

#include <cstdint>

struct HeapMeter {
    // Called on the metered thread, with no meter set meanwhile, each time held
    // has moved by kHeapMeterStep or more since it was last told: the change.
    // It may wait there, since the thread holds nothing another one waits for, and
    // may throw std::bad_alloc for a change above zero: the allocation then fails.
    void (*tell)(HeapMeter& meter, int64_t change) = nullptr;
    int64_t held = 0; // taken minus given back by the thread since the meter was set
    int64_t told = 0; // held when tell was last called
};

// Fine enough that a budget is kept to within a few of these per job; coarse
// enough that counting costs nothing beside the allocations.
constexpr int64_t kHeapMeterStep = int64_t(256) << 10;

// Sets meter on the calling thread (null: none); gives the one set before.
HeapMeter* SetHeapMeter(HeapMeter* meter);

// What an arena may keep free at its top once GiveBackFreedHeap was called.
constexpr int64_t kGiveBackAbove = int64_t(4) << 20;

// Once a run met a file that takes many MB: the heap freed from then on goes back
// to the system, instead of staying with the thread that freed it.
void GiveBackFreedHeap();
