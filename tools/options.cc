/*
 * Turns argv into an Options value in one pass that sorts flags and valued options from positional
 * arguments, so an option may stand before or after the command. Once the pass ends, a help
 * request short-circuits to a default Options whose command is Help. Otherwise the first
 * positional argument is looked up in the command table, and the operand counts are checked.
 * Options the command does not take are refused, and the remaining operands are placed into the
 * fields the command uses. Every problem leaves through UsageError rather than through a return
 * value.
 */
#include "options.h"

#include "messages.h"
#include "tool_error.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korbal::dbftool {
namespace {

constexpr std::string_view PasswordOption = "--password";
constexpr std::string_view CodePageOption = "--codepage";
constexpr std::string_view DeletedOption = "--deleted";
constexpr std::string_view IndexOption = "--index";
constexpr std::string_view UniqueOption = "--unique";
constexpr std::string_view ExactOption = "--exact";
constexpr std::string_view RootOption = "--root";
constexpr std::string_view FormatOption = "--format";
constexpr std::string_view EndOfOptions = "--";
// This is the largest --codepage value accepted; parseCodePage also refuses 0 and negative values.
constexpr int LargestCodePage = 65535;

struct CommandName {
    std::string_view name;
    Command command;
    std::size_t operands;    //!< positional arguments after the command
    std::size_t maxOperands; //!< more for check (index files)
};

// With this bound, check accepts the table plus at most 63 index files; a 64th index file is
// reported as an unexpected argument.
constexpr std::size_t Unbounded = 64;

// Each command is looked up by exact name against the first positional argument. The operand
// counts include the table, so create needs the table and the field list, and index needs the
// table, the output file and the expression.
constexpr CommandName Commands[] = {
    {"info", Command::Info, 1, 1},     {"dump", Command::Dump, 1, 1},   {"create", Command::Create, 2, 2},
    {"load", Command::Load, 1, 1},     {"check", Command::Check, 1, Unbounded},
    {"index", Command::Index, 3, 3},   {"seek", Command::Seek, 2, 2},   {"sql", Command::Sql, 2, 2},
};

// This function never returns. The argument fills the pattern's %s and defaults to empty for
// patterns that have none.
[[noreturn]] void usage(std::string_view pattern, std::string_view argument = {})
{
    throw UsageError(formatMessage(pattern, {argument}));
}

int parseCodePage(std::string_view argument)
{
    int value = 0;
    // The end pointer must reach the end of the text, so "850x" is refused, as is "+850", since
    // from_chars accepts no plus sign. For example, "1252" gives 1252, while "0" and "70000" fail
    // the range test.
    const auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), value);
    if (argument.empty() || ec != std::errc() || end != argument.data() + argument.size() || value < 1 || value > LargestCodePage)
        usage(text::BadCodePage, argument);
    return value;
}

// "--name VALUE" or "--name=VALUE": the value, advancing i past it; nullopt
// when the argument is not that option.
std::optional<std::string_view> optionValue(std::span<const char* const> args, std::size_t& i, std::string_view name)
{
    const std::string_view arg = args[i];
    // In the separate form the next argument is always taken as the value, even when it begins
    // with '-', so "--password -x" sets the password to "-x".
    if (arg == name) {
        if (i + 1 >= args.size())
            usage(text::MissingValue, name);
        return std::string_view(args[++i]);
    }
    // The '=' must follow the name directly, so "--indexes" does not match "--index". "--index="
    // yields an empty value.
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
    return std::nullopt;
}

} // namespace

Options parseArguments(int argc, const char* const* argv)
{
    // argv[0] is skipped; an argc of 0 or 1 gives an empty span, which then leads to
    // MissingCommand.
    const std::span<const char* const> args(argv + 1, argc > 1 ? std::size_t(argc - 1) : 0);
    Options options;
    std::vector<std::string_view> positional;
    bool optionsEnded = false;
    bool help = false;
    bool formatGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-" and every argument after "--" count as positional. Any other argument of two
        // or more characters that begins with '-' and matches none of the branches below is
        // refused as an unknown option.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == EndOfOptions) {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == DeletedOption) {
            options.showDeleted = true;
        } else if (arg == UniqueOption) {
            options.unique = true;
        } else if (arg == ExactOption) {
            options.exact = true;
        } else if (auto index = optionValue(args, i, IndexOption)) {
            options.indexes.emplace_back(*index);
        } else if (auto format = optionValue(args, i, FormatOption)) {
            if (*format != "json" && *format != "csv")
                usage(text::BadFormat, *format);
            options.format = *format;
            formatGiven = true;
        } else if (auto root = optionValue(args, i, RootOption)) {
            options.root = *root;
        } else if (auto password = optionValue(args, i, PasswordOption)) {
            options.password = *password;
        } else if (auto page = optionValue(args, i, CodePageOption)) {
            options.codePage = parseCodePage(*page);
        } else {
            usage(text::UnknownOption, arg);
        }
    }
    // Help is honoured even when no command is given, but an option error met during the loop has
    // already thrown before this point.
    if (help)
        return Options{};
    if (positional.empty())
        usage(text::MissingCommand);

    const CommandName* command = nullptr;
    for (const CommandName& c : Commands)
        if (c.name == positional[0])
            command = &c;
    if (!command)
        usage(text::UnknownCommand, positional[0]);
    options.command = command->command;
    // This test comes before the operand count, so a command given alone reports the missing table
    // rather than missing arguments.
    if (positional.size() < 2)
        usage(text::MissingTable);
    if (positional.size() < 1 + command->operands)
        usage(options.command == Command::Create ? text::MissingFieldList : text::MissingOperand);
    if (positional.size() > 1 + command->maxOperands)
        usage(text::ExtraArgument, positional[1 + command->maxOperands]);
    // Names the command as spelled in the command table, not as typed; it is the same text,
    // because the lookup is exact.
    auto onlyFor = [&](bool given, std::string_view option, std::initializer_list<Command> allowed) {
        if (given && std::find(allowed.begin(), allowed.end(), options.command) == allowed.end())
            throw UsageError(formatMessage(text::OptionNotForCommand, {option, command->name}));
    };
    onlyFor(options.showDeleted, DeletedOption, {Command::Dump});
    onlyFor(!options.indexes.empty(), IndexOption, {Command::Dump, Command::Load, Command::Sql});
    onlyFor(formatGiven, FormatOption, {Command::Sql});
    onlyFor(options.unique, UniqueOption, {Command::Index});
    onlyFor(options.exact, ExactOption, {Command::Seek});

    options.table = positional[1];
    switch (options.command) {
    case Command::Create: options.fieldList = positional[2]; break;
    // For index and seek, the file operand goes into indexes. onlyFor has already refused --index
    // for these commands, so it is the only entry.
    case Command::Index:
        options.indexes.emplace_back(positional[2]);
        options.expression = positional[3];
        break;
    case Command::Seek: options.indexes.emplace_back(positional[2]); break;
    case Command::Sql: options.statement = positional[2]; break;
    // Every operand after the table is an index file for check, and there may be none.
    case Command::Check:
        for (std::size_t i = 2; i < positional.size(); ++i)
            options.indexes.emplace_back(positional[i]);
        break;
    default: break;
    }
    return options;
}

} // namespace korbal::dbftool
