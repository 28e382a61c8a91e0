/*
 * Sends records to stdout and turns stdio's lasting error flag into failures: Write throws, Close
 * returns kFailure. Close must come last, since buffered bytes may fail only when flushed.
 */
#include "record_writer.h"

#include "console.h"
#include "display_text.h"
#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace cli {

RecordWriter::RecordWriter(bool nullEnded) : end_(nullEnded ? '\0' : '\n'), terminal_(StdoutIsTerminal()) {}

void RecordWriter::Write(std::string_view record)
{
    if (terminal_) {
        std::string shown = quorvel::VisibleText(quorvel::DisplayText(record), kBackslash);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
    } else {
        std::fwrite(record.data(), 1, record.size(), stdout);
    }
    // A failed fwrite above sets the stream's error flag, so this one test covers both calls.
    if (std::fputc(end_, stdout) == EOF || std::ferror(stdout))
        throw OutputFailed{errno};
}

int RecordWriter::Close()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain("write error", errno);
        return kFailure;
    }
    return kSuccess;
}

}  // namespace cli
