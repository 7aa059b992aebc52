/*
 * Runs a callable on a POSIX thread and counts the processors open to the process. start() shares
 * a heap record with the new thread, and handle_ owns it until join().
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/worker.h"

namespace drombix {

namespace {

struct Started {
    pthread_t id;
    std::function<void()> fn;
};

extern "C" void* workermain(void* arg) {
    static_cast<Started*>(arg)->fn();
    return nullptr;
}

}  // namespace

unsigned usableprocessors() {
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails where the system's mask outgrows cpu_set_t; the online count then serves. Pinned to 2
    // of 8 processors, a process gets 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

Worker::~Worker() { join(); }

void Worker::start(std::function<void()> fn) {
    auto started = std::make_unique<Started>();
    started->fn = std::move(fn);
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_attr_init");
    // Below the system's minimum the default stands.
    (void)pthread_attr_setstacksize(&attr, kStackSize);
    rc = pthread_create(&started->id, &attr, workermain, started.get());
    (void)pthread_attr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
    // Given up only once the thread exists: a throw above still frees the record.
    handle_ = started.release();
}

void Worker::join() {
    if (handle_ == nullptr) return;
    // Freed on return, after pthread_join, because the thread runs fn from inside it.
    std::unique_ptr<Started> started(static_cast<Started*>(handle_));
    handle_ = nullptr;
    (void)pthread_join(started->id, nullptr);
}

}  // namespace drombix
