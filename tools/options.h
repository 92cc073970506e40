#pragma once

#include "storage/codepage.h"

#include <string>
#include <vector>

namespace korbal::dbftool {

enum class Command { Help, Info, Dump, Create, Load, Check, Index, Seek, Sql };

//! What the command line asks for. The global options (--password,
//! --codepage, --root) may stand anywhere, before or after the command.
struct Options {
    Command command = Command::Help;
    std::string table;
    std::string fieldList; //!< create only
    std::string password;  //!< empty: the table is not scrambled
    int codePage = CodePage::DefaultNumber;
    bool showDeleted = false;         //!< dump only
    std::vector<std::string> indexes; //!< dump and load: --index; check: operands; seek, index: the file
    std::string expression;           //!< index only
    bool unique = false;              //!< index only
    bool exact = false;               //!< seek only
    std::string root;                 //!< the installation folder for drive-letter names
    std::string statement;            //!< sql only; `table` holds the folder
    std::string format = "json";      //!< sql only: json or csv
};

//! Reads argv[1..]; UsageError for anything it cannot act on.
Options parseArguments(int argc, const char* const* argv);

} // namespace korbal::dbftool
