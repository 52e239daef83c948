// TThread: a thread object whose Execute runs once on its own thread.
//
// Create<T>(args...) constructs the object and only then starts the thread,
// so Execute never races a constructor. A failure that escapes Execute is
// kept in FatalException() and goes no further. Destroying the object first
// waits for its thread, before any part of the object goes.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace velmora {

class TThread {
  public:
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Raises EThread when the system cannot make the thread.
    template <typename T, typename... Args>
    static std::unique_ptr<T> Create(Args&&... args) {
        std::unique_ptr<T> thread(new Joined<T>(std::forward<Args>(args)...));
        thread->Start();
        return thread;
    }

    void Terminate() { terminated_ = true; }
    void WaitFor();
    bool Finished() const { return finished_.load(); }
    std::exception_ptr FatalException() const { return finished_ ? fatal_ : nullptr; }

  protected:
    TThread() = default;
    virtual void Execute() = 0;
    bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }

  private:
    // The most derived part, so that its destructor joins while T is whole.
    template <typename T>
    class Joined final : public T {
      public:
        using T::T;
        ~Joined() override { this->WaitFor(); }
    };

    void Start();
    void Run();

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::exception_ptr fatal_;
};

}  // namespace velmora
