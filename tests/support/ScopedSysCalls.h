// Replaces the file layer's calls for one test.
#pragma once

#include "core/base/SysCalls.h"

namespace velmora::test {

// Replaces calls of the file layer for its lifetime: whatever the test does
// to Sys() is undone when it ends, also when an assertion returns early.
class ScopedSysCalls {
  public:
    ScopedSysCalls() : saved_(Sys()) {}
    ~ScopedSysCalls() { Sys() = saved_; }
    ScopedSysCalls(const ScopedSysCalls&) = delete;
    ScopedSysCalls& operator=(const ScopedSysCalls&) = delete;
    SysCalls* operator->() { return &Sys(); }

  private:
    SysCalls saved_;
};

}  // namespace velmora::test
