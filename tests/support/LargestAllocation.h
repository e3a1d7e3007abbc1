// The largest single request for memory made through operator new while an object of this class
// lives (the test program replaces operator new to see them).
#pragma once

#include <cstddef>

class LargestAllocation {
  public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    std::size_t bytes() const;
};
