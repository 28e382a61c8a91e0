// Writes the output records: on a terminal as text with controls escaped,
// anywhere else as the exact bytes, each ended by a newline or a NUL. Into
// a pipe or a file they go out many at once, but only whole, so that a
// signal that ends the program between two writes leaves no record cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// Thrown by RecordWriter::Write once the output has failed, so that a walk
// writing into it stops at once.
struct OutputFailed {
    int error;
};

class RecordWriter {
public:
    explicit RecordWriter(bool nullEnded);
    // The records held still go out when a command ends by an exception.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Throws OutputFailed once the output cannot be written.
    void Write(std::string_view record);
    // Writes what it holds and closes stdout, whose close is where a share
    // or FUSE may tell of a write lost; kFailure, told as a write error,
    // when the output was lost.
    int Close();

private:
    // Many fewer calls for a long list than a write a record.
    static constexpr std::size_t kHeldAtMost = 256 * 1024;

    void WriteHeld();
    void Send(std::string_view bytes);

    std::string held_;
    char end_;
    bool terminal_;
    bool failed_ = false;
    bool closed_ = false;
};

}  // namespace cli
