#include "loose_threads.h"

#include <iterator>

LooseThreads& LooseThreads::OfTheProcess()
{
    static LooseThreads* const process = new LooseThreads;
    static const struct AtTheEnd {
        ~AtTheEnd() { process->LetGoAtTheEnd(); }
    } atTheEnd;
    return *process;
}

LooseThreads::~LooseThreads()
{
    std::list<Held> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(held_);
    }
    for (Held& held : all)
        held.thread.join();
}

void LooseThreads::MarkReturned(std::list<Held>::iterator held)
{
    std::lock_guard lock(mutex_);
    held->returned = true;
}

std::size_t LooseThreads::Unjoined()
{
    JoinReturned();
    std::lock_guard lock(mutex_);
    return held_.size();
}

// Outside the lock: a thread returned may still be ending, and the threads
// still running take the lock to return.
void LooseThreads::JoinReturned()
{
    std::list<Held> returned;
    {
        std::lock_guard lock(mutex_);
        for (auto held = held_.begin(); held != held_.end();) {
            const auto next = std::next(held);
            if (held->returned)
                returned.splice(returned.end(), held_, held);
            held = next;
        }
    }
    for (Held& held : returned)
        held.thread.join();
}

// With the lock held, so that none returns meanwhile: winpthreads' fault
// is a detach that comes after the return. One detached still marks itself
// returned, in its place among those let go.
void LooseThreads::LetGoAtTheEnd()
{
    std::lock_guard lock(mutex_);
    for (auto held = held_.begin(); held != held_.end();) {
        const auto next = std::next(held);
        if (held->returned) {
            held->thread.join();
            held_.erase(held);
        } else {
            held->thread.detach();
            letGo_.splice(letGo_.end(), held_, held);
        }
        held = next;
    }
}
