// The command lines of the programs. Each command adds its options through
// this small interface, and one file, command_line.cpp, builds the parser
// with the command-line library: the library is large and header-only, and
// every file that included it would take seconds more to compile and to
// analyse.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zrk {

// One option of a command, with the rules its values keep.
class CommandOption {
public:
    explicit CommandOption(CLI::Option* option) : option_(option) {}

    // The option must be given.
    CommandOption& required();
    // Whole numbers from `lowest` to `highest`.
    CommandOption& in_range(int lowest, int highest);
    // Numbers from `lowest` to `highest`, fractions allowed.
    CommandOption& in_range(double lowest, double highest);
    // One of `choices`.
    CommandOption& one_of(std::vector<std::string> choices);
    // A list option takes `fewest` to `most` values, given apart or joined
    // by `separator` (0: only apart).
    CommandOption& values(int fewest, int most, char separator = 0);
    // The option cannot be given together with `other`.
    CommandOption& excludes(const CommandOption& other);

private:
    CLI::Option* option_;
};

// The command line of a program, or one of its subcommands.
class Command {
public:
    explicit Command(CLI::App* app) : app_(app) {}

    // An option named "-o" or "--sp", or a positional one named "IN.ZRK".
    CommandOption option(const std::string& name, std::string& value, const std::string& help = "");
    CommandOption option(const std::string& name, int& value, const std::string& help = "");
    CommandOption option(const std::string& name, double& value, const std::string& help = "");
    CommandOption option(const std::string& name, std::vector<std::string>& values,
                         const std::string& help = "");
    CommandOption option(const std::string& name, std::vector<int>& values,
                         const std::string& help = "");
    CommandOption flag(const std::string& names, bool& value, const std::string& help);

    Command subcommand(const std::string& name, const std::string& description);
    // Exactly one subcommand must be given.
    void require_one_subcommand();
    // The text at the end of --help. A subcommand added afterwards does not
    // take it over; one added before keeps its own.
    void footer(const std::string& text);
    void version_flag(const std::string& text);
    // Whatever follows the command's name is left unread, for the program
    // that runs the command.
    void leave_the_rest();
    // Whether the parsed command line named this command.
    bool parsed() const;

private:
    CLI::App* app_;
};

// The whole command line of a program.
class CommandLine {
public:
    // `program` names the program in its --help and first in every message
    // about the command line; --version prints `version`.
    CommandLine(const std::string& program, const std::string& description,
                const std::string& version);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    Command root();
    // Reads the command line. None when the program goes on; else the exit
    // status after --help or --version (0) or a bad command line (64), which
    // was printed.
    std::optional<int> parse(int argc, char** argv);

private:
    std::unique_ptr<CLI::App> app_;
};

inline constexpr int kBadCommandLine = 64;

}  // namespace zrk
