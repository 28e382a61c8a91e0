// The thread a walk's worker runs on. A walk may run a few hundred of them,
// and each asks little of its stack: on POSIX systems each gets a small one,
// so that the workers leave the address space to the data even under a
// limit on it (the default, 8 MiB a thread, took it all at 50 workers under
// a limit of 400 MB). Elsewhere it is std::thread.
#pragma once

#include <functional>
#include <thread>

#ifndef _WIN32
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include <pthread.h>
#endif

namespace quorvel::os {

#ifdef _WIN32

using WorkerThread = std::thread;

#else

class WorkerThread {
public:
    // Room for a read's buffer and the parser's state, with a wide margin
    // for the sanitizers' larger frames.
    static constexpr std::size_t kStackSize = 1 << 20;
    // What `top -H`, a debugger and /proc call each one (at most 15 bytes).
    static constexpr const char* kName = "quorvel-worker";

    // Throws std::system_error where the system refuses the thread.
    explicit WorkerThread(std::function<void()> run)
    {
        auto owned = std::make_unique<std::function<void()>>(std::move(run));
        pthread_attr_t attributes;
        int error = ::pthread_attr_init(&attributes);
        if (error == 0) {
            ::pthread_attr_setstacksize(&attributes, kStackSize);
            error = ::pthread_create(&thread_, &attributes, &Run, owned.get());
            ::pthread_attr_destroy(&attributes);
        }
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "pthread_create");
        owned.release();  // the thread owns it now
        joinable_ = true;
    }
    WorkerThread(WorkerThread&& other) noexcept
        : thread_(other.thread_), joinable_(std::exchange(other.joinable_, false))
    {
    }
    WorkerThread& operator=(WorkerThread&&) = delete;
    WorkerThread(const WorkerThread&) = delete;
    ~WorkerThread()
    {
        if (joinable_)
            std::terminate();  // as std::thread: a worker must be joined
    }

    void join()
    {
        ::pthread_join(thread_, nullptr);
        joinable_ = false;
    }

private:
    static void* Run(void* run)
    {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(run));
#ifdef __linux__
        ::pthread_setname_np(::pthread_self(), kName);
#endif
        (*owned)();
        return nullptr;
    }

    pthread_t thread_ {};
    bool joinable_ = false;
};

#endif

}  // namespace quorvel::os
