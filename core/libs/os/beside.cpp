#include "os/beside.h"

#include <sched.h>

#include <memory>
#include <system_error>
#include <utility>

namespace {

struct Start {
    std::function<void()> work;
    cpu_set_t allowed; // the creator's processors, given back once the thread runs
    bool restore = false;
};

void* Run(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    if (start->restore)
        pthread_setaffinity_np(pthread_self(), sizeof start->allowed, &start->allowed);
    start->work();
    return nullptr;
}

} // namespace

OSBesideThread::OSBesideThread(std::function<void()> work) {
    auto start = std::make_unique<Start>();
    start->work = std::move(work);
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        throw std::system_error(rc, std::generic_category(), "pthread_attr_init");
    const int here = sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE &&
        sched_getaffinity(0, sizeof start->allowed, &start->allowed) == 0 &&
        CPU_ISSET(here, &start->allowed) && CPU_COUNT(&start->allowed) > 1) {
        cpu_set_t elsewhere = start->allowed;
        CPU_CLR(here, &elsewhere);
        start->restore = pthread_attr_setaffinity_np(&attr, sizeof elsewhere, &elsewhere) == 0;
    }
    int rc = pthread_create(&m_thread, &attr, Run, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0 && start->restore) {
        // The other processors may have gone offline: start it as any thread.
        start->restore = false;
        rc = pthread_create(&m_thread, nullptr, Run, start.get());
    }
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
    start.release();
    m_held = true;
}

OSBesideThread::OSBesideThread(OSBesideThread&& other) noexcept
    : m_thread(other.m_thread), m_held(std::exchange(other.m_held, false)) {}

OSBesideThread& OSBesideThread::operator=(OSBesideThread&& other) noexcept {
    if (this != &other) {
        join();
        m_thread = other.m_thread;
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

OSBesideThread::~OSBesideThread() {
    join();
}

void OSBesideThread::join() {
    if (!m_held) return;
    pthread_join(m_thread, nullptr);
    m_held = false;
}
