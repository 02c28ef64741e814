/*
 * Forwards each call of the small option interface to a CLI11 object, and turns the exceptions of
 * its parser into exit statuses. The CLI::App that CommandLine holds owns the options and
 * subcommands; Command and CommandOption carry only raw pointers into it, so they can be copied
 * freely but must not outlive that CommandLine. A program takes root(), adds subcommands and
 * options, calls parse(), and then asks parsed() which command was named. Variables bound to
 * options are held by reference and filled during parse(), so they must still exist then.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <utility>

namespace zrk {

CommandOption& CommandOption::required() {
    option_->required();
    return *this;
}

CommandOption& CommandOption::in_range(int lowest, int highest) {
    option_->check(CLI::Range(lowest, highest));
    return *this;
}

CommandOption& CommandOption::in_range(double lowest, double highest) {
    option_->check(CLI::Range(lowest, highest));
    return *this;
}

CommandOption& CommandOption::one_of(std::vector<std::string> choices) {
    option_->check(CLI::IsMember(std::move(choices)));
    return *this;
}

// With values(1, 2, ',') both "3,4" and "3 4" arrive as two values. Equal bounds ask for an exact
// count, different ones for a range.
CommandOption& CommandOption::values(int fewest, int most, char separator) {
    if (separator != 0) option_->delimiter(separator);
    if (fewest == most) {
        option_->expected(fewest);
    } else {
        option_->expected(fewest, most);
    }
    return *this;
}

// CLI11 records the exclusion on both options, so calling this on one of the pair is enough.
CommandOption& CommandOption::excludes(const CommandOption& other) {
    option_->excludes(other.option_);
    return *this;
}

CommandOption Command::option(const std::string& name, std::string& value,
                              const std::string& help) {
    return CommandOption(app_->add_option(name, value, help));
}

CommandOption Command::option(const std::string& name, int& value, const std::string& help) {
    return CommandOption(app_->add_option(name, value, help));
}

CommandOption Command::option(const std::string& name, double& value, const std::string& help) {
    return CommandOption(app_->add_option(name, value, help));
}

CommandOption Command::option(const std::string& name, std::vector<std::string>& values,
                              const std::string& help) {
    return CommandOption(app_->add_option(name, values, help));
}

CommandOption Command::option(const std::string& name, std::vector<int>& values,
                              const std::string& help) {
    return CommandOption(app_->add_option(name, values, help));
}

CommandOption Command::flag(const std::string& names, bool& value, const std::string& help) {
    return CommandOption(app_->add_flag(names, value, help));
}

Command Command::subcommand(const std::string& name, const std::string& description) {
    return Command(app_->add_subcommand(name, description));
}

void Command::require_one_subcommand() {
    app_->require_subcommand(1);
}

void Command::footer(const std::string& text) {
    app_->footer(text);
}

void Command::version_flag(const std::string& text) {
    app_->set_version_flag("--version", text);
}

// prefix_command stops the parser at the first word it does not know, and allow_extras keeps the
// words left over from being an error.
void Command::leave_the_rest() {
    app_->allow_extras();
    app_->prefix_command();
}

bool Command::parsed() const {
    return app_->parsed();
}

CommandLine::CommandLine(const std::string& program, const std::string& description,
                         const std::string& version)
    : app_(std::make_unique<CLI::App>(description, program)) {
    app_->set_version_flag("--version", version);
    // Command-line errors name the program first, as every message does.
    // Set before any subcommand is added, which takes it over.
    app_->failure_message([program](const CLI::App*, const CLI::Error& e) {
        return program + ": " + e.what() + "\nRun " + program + " --help for more information.\n";
    });
}

// Defined here because the unique_ptr can delete a CLI::App only where that type is complete.
CommandLine::~CommandLine() = default;

Command CommandLine::root() {
    return Command(app_.get());
}

std::optional<int> CommandLine::parse(int argc, char** argv) {
    try {
        app_->parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 throws for --help and --version too. exit() prints the text or the message and
        // gives 0 for those two; its other codes are folded into kBadCommandLine.
        const int status = app_->exit(e);
        return status == 0 ? 0 : kBadCommandLine;
    }
    return std::nullopt;
}

}  // namespace zrk
