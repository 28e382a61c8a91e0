#include "console.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace cli {
namespace {

// Where the output stands when a request to end comes: no write under way,
// one under way, or one under way with the request waiting for its end.
enum WriteState : int { kIdle, kWriting, kEndAfterTheWrite };
std::atomic<int> writeState{kIdle};
std::atomic<int> waitingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "touched from a signal handler");

void EndBy(int signal)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);  // delivered once the handler, if this is one, returns
}

// On whichever thread the signal lands: the walk's threads write nothing,
// and the one that writes ends the program itself after its write.
extern "C" void OnRequestToEnd(int signal)
{
    int savedErrno = errno;
    waitingSignal.store(signal);
    int writing = kWriting;
    if (!writeState.compare_exchange_strong(writing, kEndAfterTheWrite))
        EndBy(signal);  // nothing half written, or a second request
    errno = savedErrno;
}

// A signal's default action would end the program inside a write: into a
// file or pipe that leaves the last line cut, which reads as a shorter,
// real value. A signal ignored by the caller (nohup, a background job)
// stays ignored.
void EndOnlyBetweenWrites()
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction deferring {};
        deferring.sa_handler = OnRequestToEnd;
        deferring.sa_flags = SA_RESTART;  // the walk's reads go on as if nothing came
        sigemptyset(&deferring.sa_mask);
        ::sigaction(signal, &deferring, nullptr);
    }
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void PrepareStandardStreams() { EndOnlyBetweenWrites(); }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

int WriteWholly(std::string_view bytes)
{
    writeState.store(kWriting);
    int error = 0;
    while (!bytes.empty() && error == 0) {
        ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put > 0)
            bytes.remove_prefix(static_cast<std::size_t>(put));
        else if (put == 0)
            error = ENOSPC;  // as coreutils' full_write takes it
        else if (errno != EINTR)
            error = errno;
    }
    if (writeState.exchange(kIdle) == kEndAfterTheWrite)
        EndBy(waitingSignal.load());
    return error;
}

}  // namespace cli
