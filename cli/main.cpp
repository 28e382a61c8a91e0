// quorvel-restore-cli: the backup gathering from the command line, for
// administrators who script, work over SSH or want the lines in a file.
#include "backup_gathering.h"
#include "commands.h"
#include "console.h"
#include "messages.h"
#include "options.h"
#include "record_writer.h"
#include "version.h"

#include <cstdio>
#include <exception>
#include <new>

int main(int argc, char** argv)
{
    quorvel::PrepareProcessForWalks(quorvel::WalksOfTheProcess::One);
    cli::PrepareStandardStreams();
    cli::Options options;
    std::string error;
    if (!cli::ParseArguments(cli::Arguments(argc, argv), options, error))
        return cli::UsageError(error);
    if (options.help) {
        std::fputs(cli::kHelpText, stdout);
        return cli::RecordWriter(false).Close();
    }
    if (options.version) {
        std::printf("%s %s\n", cli::kProgram, QUORVEL_VERSION);
        return cli::RecordWriter(false).Close();
    }
    // Nothing may end the program unsaid, out of memory least of all.
    try {
        return cli::RunCommand(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", cli::kProgram);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", cli::kProgram, e.what());
    }
    return cli::kFailure;
}
