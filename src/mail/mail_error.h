#pragma once

#include <stdexcept>
#include <string>

namespace korbal::mail {

//! A message that could not be built or sent; what() is the reason as the
//! operator reads it after "ERROR: ".
class MailError : public std::runtime_error {
public:
    explicit MailError(const std::string& reason) : std::runtime_error(reason) {}
};

} // namespace korbal::mail
