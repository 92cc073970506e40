#pragma once

#include "storage/dbf_table_file.h"

#include <string>
#include <vector>

namespace korbal::dbftool {

struct Finding {
    enum class Severity { Warning, Error };
    Severity severity;
    std::string text;
};

//! What is wrong with an open table, in the order found. The engine has
//! already refused what it cannot read at all (version, lengths, field
//! widths against the record length); this looks at the rest:
//!  - the file size against HeadLen + NumRecs * RecLen and the end mark:
//!    a missing end mark is a warning, a count larger than the file holds,
//!    more whole records than counted, or stray bytes are errors;
//!  - the descriptors: names present and unique, date and logical widths,
//!    decimals that fit, known types (an unknown type is a warning);
//!  - the flaws the engine tolerates (DbfTableFile::Flaws()) and a header
//!    date that is no calendar day, as warnings.
std::vector<Finding> checkTable(DbfTableFile& table);

} // namespace korbal::dbftool
