// A thread started to work beside its creator, which goes on working too.
//
// The scheduler puts a new thread on its creator's processor and, while the
// creator keeps it busy, often leaves the new one waiting there for a whole
// time slice (milliseconds) though other processors are idle; the two then
// share one processor until the load balancer parts them.  This thread is
// started on any processor but the creator's and may move freely once it
// runs.  With a single processor allowed it starts as any thread does.
#pragma once

#include <pthread.h>

#include <chrono>
#include <functional>

// A moment's pause in a loop that waits for another processor to set
// something: the processor is told it spins.
inline void OSCpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until done() holds, for at most `limit`; answers done().  For a
// wait that is most likely short: a thread put to sleep may take a long
// while to be run again once woken.
template <class Done> bool OSSpinUntil(Done done, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (unsigned spins = 1;; spins++) {
        if (done()) return true;
        if (spins % 64 == 0 && std::chrono::steady_clock::now() >= until) return done();
        OSCpuRelax();
    }
}

class OSBesideThread {
  public:
    OSBesideThread() = default;
    // Runs work in the new thread; throws std::system_error when no thread
    // can be started, as std::thread does.
    explicit OSBesideThread(std::function<void()> work);
    OSBesideThread(OSBesideThread&& other) noexcept;
    // A thread still held is joined first.
    OSBesideThread& operator=(OSBesideThread&& other) noexcept;
    OSBesideThread(const OSBesideThread&) = delete;
    OSBesideThread& operator=(const OSBesideThread&) = delete;
    // Joins the thread if it is still held.
    ~OSBesideThread();

    bool joinable() const { return m_held; }
    void join();

  private:
    pthread_t m_thread{};
    bool m_held = false;
};
