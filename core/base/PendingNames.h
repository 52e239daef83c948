// The names of replacements' temporaries while they have them, and the
// descriptors (handles) of files written in place, for AbandonReplacement,
// which a signal handler (POSIX) or the console handler's thread (Windows)
// runs: plain buffers and lock-free flags, a slot for each output written
// at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

template <typename Char, size_t kLength>
class PendingNames {
  public:
    // The slot `name` took, or -1 where none could hold it.
    int Set(std::basic_string_view<Char> name) {
        if (name.size() >= kLength) return -1;
        for (int i = 0; i < kSlots; ++i) {
            bool free = false;
            if (!slots_[i].taken.compare_exchange_strong(free, true)) continue;
            std::copy(name.begin(), name.end(), slots_[i].name);
            slots_[i].name[name.size()] = Char{};
            slots_[i].set.store(true);
            return i;
        }
        return -1;
    }
    // Frees the slot Set gave, if any, and makes it -1.
    void Clear(int& slot) {
        if (slot < 0) return;
        slots_[slot].set.store(false);
        slots_[slot].taken.store(false);
        slot = -1;
    }
    // `remove(name)` for each name set.
    template <typename Remove>
    void ForEach(Remove remove) const {
        for (const Slot& s : slots_)
            if (s.set.load()) remove(s.name);
    }

  private:
    static constexpr int kSlots = 4;
    struct Slot {
        std::atomic<bool> taken{false}, set{false};
        Char name[kLength];
    };
    Slot slots_[kSlots];
};

// The files being written in place, each by its descriptor or handle.
class PendingFiles {
  public:
    // The slot `file` took, or -1 where none was free.
    int Set(intptr_t file) {
        for (int i = 0; i < kSlots; ++i) {
            intptr_t none = kNone;
            if (slots_[i].compare_exchange_strong(none, file)) return i;
        }
        return -1;
    }
    void Clear(int& slot) {
        if (slot < 0) return;
        slots_[slot].store(kNone);
        slot = -1;
    }
    template <typename Cut>
    void ForEach(Cut cut) const {
        for (const std::atomic<intptr_t>& s : slots_)
            if (intptr_t file = s.load(); file != kNone) cut(file);
    }

  private:
    static constexpr int kSlots = 4;
    static constexpr intptr_t kNone = -1;
    std::atomic<intptr_t> slots_[kSlots] = {kNone, kNone, kNone, kNone};
};

}  // namespace velmora
