// A critical section over the OS layer's recursive mutex.
#pragma once

#include "os/os.h"

class cs {
  public:
    cs() : mutex_(OSMutexCreate()) {}
    ~cs() { OSMutexDestroy(mutex_); }
    cs(const cs&) = delete;
    cs& operator=(const cs&) = delete;
    void enter() { OSMutexEnter(mutex_); }
    void leave() { OSMutexLeave(mutex_); }

  private:
    OSMUTEX mutex_;
};

// Holds a critical section for a scope.
class csLock {
  public:
    explicit csLock(cs& c) : c_(c) { c_.enter(); }
    ~csLock() { c_.leave(); }
    csLock(const csLock&) = delete;
    csLock& operator=(const csLock&) = delete;

  private:
    cs& c_;
};
