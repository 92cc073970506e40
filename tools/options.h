#pragma once

#include "storage/codepage.h"

#include <string>

namespace korbal::dbftool {

enum class Command { Help, Info, Dump, Create, Load, Check };

//! What the command line asks for. The global options (--password,
//! --codepage) may stand anywhere, before or after the command.
struct Options {
    Command command = Command::Help;
    std::string table;
    std::string fieldList; //!< create only
    std::string password;  //!< empty: the table is not scrambled
    int codePage = CodePage::DefaultNumber;
    bool showDeleted = false; //!< dump only
};

//! Reads argv[1..]; UsageError for anything it cannot act on.
Options parseArguments(int argc, const char* const* argv);

} // namespace korbal::dbftool
