#pragma once

#include "storage/errors.h"

namespace korbal::dbftool {

//! A fault the tool itself finds (bad input line, unusable value, write
//! failure); shown as its message alone, like the engine's errors.
class ToolError : public KorbalError {
public:
    using KorbalError::KorbalError;
};

//! A command line the tool cannot act on; shown with the usage text.
class UsageError : public KorbalError {
public:
    using KorbalError::KorbalError;
};

} // namespace korbal::dbftool
