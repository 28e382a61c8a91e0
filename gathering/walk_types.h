// The types of the walks' public face, which the file-system layer below
// fills in: the path separator, how a read went, what a walk could not
// read, how a walk is to run, and what it tells as it goes.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvel {

// The path separator InboxesDir ends in, and that joins a user's path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

inline constexpr const char* kUserInfoFileName = "userinfo.txt";

// How opening and reading a directory or a file went, for callers that must
// say why nothing came.
struct FileStatus {
    enum class Failure {
        None,
        CannotOpen,            // `error` tells why
        NotRegularFile,        // a directory, FIFO, socket or device: never read
        CutShort,              // a read failed midway (`error`); what came before stands
        EndedEarly,            // a file ended before the size it had when opened; what came before stands
        AttributesUnreadable,  // whether Windows hides the entry could not be read (`error`)
    };
    Failure failure = Failure::None;
    int error = 0;  // the errno value, for all but NotRegularFile and EndedEarly
    // Windows' own code where `error` is only the nearest errno value, so
    // that the windows can say it as the system does; 0 elsewhere.
    unsigned long systemError = 0;

    bool ok() const { return failure == Failure::None; }
};

// Called during a long walk after each entry with how far it has come: the
// scan, the folders it has listed; a read of a list, its entries done.
using WalkProgress = std::function<void(std::size_t done)>;

// Takes the lines of a walk one at a time, in list order.
using LineSink = std::function<void(std::string line)>;

// Something a walk could not read: the directory it walks, an entry of it,
// or a user's userinfo.txt.
struct WalkFailure {
    std::string folder;  // the user folder's name; empty for the directory itself
    std::string path;    // what could not be read, as the walk named it
    FileStatus status;
};
// Takes each failure as the walk meets it, in list order.
using FailureSink = std::function<void(WalkFailure failure)>;

// Takes each folder name as the scan adds it to the list, in list order.
using NameSink = std::function<void(const std::string& name)>;

// How many walks a process runs in its life: a command one, a window one
// after the other all day, each with new worker threads.
enum class WalksOfTheProcess { One, ManyOverADay };

// How a walk is to run, given before it starts.
struct WalkOptions {
    // The one way to stop a walk: once a stop is requested, from any
    // thread, no call of the file system starts and the walk returns as
    // soon as those in flight have, keeping what it had found.
    std::stop_token stop = {};
    // How many files the walk reads at once: 0 lets it choose from the cores
    // and the file system (more where each call waits for the network); 1
    // reads them one after the other. The results and their order are the
    // same whatever the number.
    unsigned jobs = 0;
};

// What a walk tells as it goes; any of them may be left empty.
struct WalkCallbacks {
    WalkProgress progress = {};  // now and then, how far the walk has come
    FailureSink failed = {};     // each entry or file that exists but could not be read
    NameSink listed = {};        // the scan's: each folder as it joins the list
    // Once the walk has ended: the workers that read (1: the calling thread
    // alone).
    std::function<void(std::size_t workers)> workersRan = {};
};

}  // namespace quorvel
