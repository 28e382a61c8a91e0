#include "record_writer.h"

#include "console.h"
#include "display_text.h"
#include "messages.h"

#include <cerrno>
#include <cstdio>

namespace cli {

RecordWriter::RecordWriter(bool nullEnded) : end_(nullEnded ? '\0' : '\n'), terminal_(StdoutIsTerminal())
{
    held_.reserve(kHeldAtMost);
}

RecordWriter::~RecordWriter()
{
    if (closed_ || failed_)
        return;
    try {
        WriteHeld();
    } catch (const OutputFailed&) {
        // The command already ends in failure, and says why.
    }
}

void RecordWriter::Write(std::string_view record)
{
    std::string shown;
    if (terminal_) {
        shown = quorvel::VisibleText(quorvel::DisplayText(record), kBackslash);
        record = shown;
    }
    // Records end where writes end; one longer than the buffer would be held
    // alone, and go out whole.
    if (held_.size() + record.size() + 1 > kHeldAtMost)
        WriteHeld();
    held_.append(record);
    held_ += end_;
    if (terminal_)
        WriteHeld();  // a person sees each line as the walk finds it
}

void RecordWriter::WriteHeld()
{
    Send(held_);
    held_.clear();
}

void RecordWriter::Send(std::string_view bytes)
{
    if (int error = WriteWholly(bytes)) {
        failed_ = true;
        throw OutputFailed{error};
    }
}

int RecordWriter::Close()
{
    closed_ = true;
    try {
        WriteHeld();
    } catch (const OutputFailed& failure) {
        Complain("write error", failure.error);
        return kFailure;
    }
    // As coreutils' close_stdout: what stdio holds (--help, --version) goes
    // first, and a stdout closed before the start is no failure when nothing
    // was written to it.
    if (std::fflush(stdout) != 0 || (std::fclose(stdout) != 0 && errno != EBADF)) {
        Complain("write error", errno);
        return kFailure;
    }
    return kSuccess;
}

}  // namespace cli
