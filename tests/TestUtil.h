// Helpers shared by the core's tests: a scratch folder, files in it, and the
// locale variables pinned for one test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/posix/SysCalls.h"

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

// Sets LC_ALL, LC_CTYPE, LC_COLLATE and LANG for its lifetime.
class ScopedLocale {
  public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name) const { return (root_ / name).string(); }
    std::string Write(const std::string& name, const std::string& bytes) const;
    const std::filesystem::path& Root() const { return root_; }
    // How many entries the folder holds (a temporary left behind shows).
    int Entries() const;
    static void AppendTo(const std::string& path, const std::string& bytes);

  private:
    std::filesystem::path root_;
};

// Gives what `body` gives, run as a user without special rights: as itself
// when this process has none, else in a child that drops to "nobody". The
// folders it touches must be open to that user.
std::string AsUnprivileged(const std::function<std::string()>& body);

std::string ReadFile(const std::string& path);
std::string Join(const std::vector<std::string>& entries, const std::string& end);

}  // namespace velmora::test
