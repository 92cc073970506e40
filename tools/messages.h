/*
 * Holds every fixed string the tool prints, as constexpr views grouped into the usage text,
 * command-line problems, input and output failures, and findings of the check command. Callers
 * pass a pattern with its arguments to formatMessage, as options.cc does with OptionNotForCommand
 * and {option, command name}. The order of the %s and %d markers in a pattern must therefore match
 * the order of the arguments at each call site.
 */
#pragma once

#include <string_view>

// Every text the tool prints of its own, exactly as shown. "%s" and "%d" are
// filled by korbal::formatMessage.
namespace korbal::dbftool::text {

inline constexpr std::string_view ProgramName = "korbal-dbf";
// This text fills the second %s of UsageProblem, after the problem itself. The sql command takes a
// folder in the place where the other commands take a .DBF file.
inline constexpr std::string_view Usage =
    "usage: korbal-dbf COMMAND FILE.DBF ... with COMMAND one of: info; dump [--deleted] [--index F.NDX];"
    " create FIELDS; load [--index F.NDX]...; check [F.NDX...]; index OUT.NDX EXPR [--unique];"
    " seek F.NDX [--exact]; (FOLDER instead of FILE.DBF) sql \"STATEMENT\" [--index TABLE=F.NDX,...]"
    " [--format json|csv]; and everywhere [--password KEY] [--codepage N] [--root DIR]";
//! A usage error: the problem, then the usage text, on one line.
inline constexpr std::string_view UsageProblem = "korbal-dbf: %s; %s";

// Command-line problems.
inline constexpr std::string_view MissingCommand = "no command given";
// Filled with the first positional argument when no entry of the command table in options.cc has
// that exact name.
inline constexpr std::string_view UnknownCommand = "unknown command '%s'";
inline constexpr std::string_view UnknownOption = "unknown option '%s'";
// Takes the option's own name, such as --password, when nothing follows it on the command line.
inline constexpr std::string_view MissingValue = "option %s needs a value";
// Takes the whole text after the option, which may be empty when the form "--codepage=" is used.
inline constexpr std::string_view BadCodePage = "invalid code page '%s'";
inline constexpr std::string_view MissingTable = "no table file given";
inline constexpr std::string_view MissingFieldList = "no field list given";
inline constexpr std::string_view MissingOperand = "missing arguments";
// Takes the first positional argument beyond the largest count the command accepts.
inline constexpr std::string_view ExtraArgument = "unexpected argument '%s'";
inline constexpr std::string_view BadFormat = "invalid format '%s' (json or csv)";
inline constexpr std::string_view BadTableIndex = "invalid index list '%s' (TABLE=FILE.NDX,... expected)";
// The first %s is the option as spelled in options.cc, and the second is the command name from the
// command table.
inline constexpr std::string_view OptionNotForCommand = "option %s is not accepted by %s";

// Input and output.
inline constexpr std::string_view WriteFailed = "Error writing the standard output";
inline constexpr std::string_view ReadFailed = "Error reading the standard input";
// Both numbers are one-based positions in the input given to load: first the line, then the
// column.
inline constexpr std::string_view BadJsonLine = "line %d: invalid JSON at column %d: %s";
// The %s is the member name as it stood in the JSON line, before any code-page conversion.
inline constexpr std::string_view UnknownField = "line %d: There is no field name %s";
inline constexpr std::string_view BadDeletedValue = "line %d: \"deleted\" must be true or false";
// The first %s is the rejected text and the second is the field name as the table reports it.
inline constexpr std::string_view BadDateValue = "line %d: invalid date \"%s\" for field %s (YYYY-MM-DD expected)";
inline constexpr std::string_view NoLogicalInField = "line %d: field %s cannot hold true or false";

// Findings of the check command.
inline constexpr std::string_view WarningPrefix = "warning: ";
inline constexpr std::string_view ErrorPrefix = "error: ";
inline constexpr std::string_view CheckOk = "ok";
// Names the byte 0x1A explicitly, so that the finding is the same whatever the code page.
inline constexpr std::string_view MissingEndMark = "the end mark 0x1A after the last record is missing";
// The first number is the count in the header, the second the count the file length allows;
// CountTooSmall takes them the other way round.
inline constexpr std::string_view CountTooLarge = "the header counts %d records but the file holds only %d";
inline constexpr std::string_view CountTooSmall = "the file holds %d records but the header counts only %d";
inline constexpr std::string_view StrayBytes = "stray bytes after the last record: %d";
// Explains that these bytes are left outside the table and that the next append overwrites them.
inline constexpr std::string_view UnfinishedAppend =
    "an append that did not finish left %d bytes after the last record (not part of the table; the next append takes their place)";
inline constexpr std::string_view ShorterThanHeader = "the file is shorter than its header length %d";
inline constexpr std::string_view MissingTerminator = "the field descriptors are not followed by the terminator 0x0D";
inline constexpr std::string_view ExtraHeaderBytes = "the header holds bytes beyond its field descriptors";
inline constexpr std::string_view RecordLengthPadded = "the record length is larger than its fields need";
inline constexpr std::string_view ZeroLanguage = "the language byte of the header is zero";
inline constexpr std::string_view BadHeaderDate = "the date of last update in the header is not a real date";
inline constexpr std::string_view FieldWithoutName = "field %d has no name";
inline constexpr std::string_view DuplicateField = "field name %s appears more than once";
inline constexpr std::string_view BadDateWidth = "date field %s is %d bytes wide instead of 8";
inline constexpr std::string_view BadLogicalWidth = "logical field %s is %d bytes wide instead of 1";
inline constexpr std::string_view BadDecimals = "numeric field %s has %d decimals, too many for its width %d";
inline constexpr std::string_view UnknownFieldType = "field %s has the unknown type %s";
inline constexpr std::string_view IndexFault = "%s: %s";

} // namespace korbal::dbftool::text
