// Writes the output records: on a terminal as text with controls escaped,
// anywhere else as the exact bytes, each ended by a newline or a NUL.
#pragma once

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

    // Throws OutputFailed once the output cannot be written.
    void Write(std::string_view record);
    // Flushes; kFailure, told as a write error, when the output was lost.
    int Close();

private:
    char end_;
    bool terminal_;
};

}  // namespace cli
