#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korbal {

//! Base of every error the program raises on purpose; what() is the exact
//! message shown to the operator.
class KorbalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! Errors of the table engine: files, locks, tables, indexes.
class EDbfError : public KorbalError {
public:
    using KorbalError::KorbalError;
};

//! Password mismatches on scrambled tables.
class EDbfEncryptionError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

//! One argument of a message template: text or a number.
class MessageArg {
public:
    MessageArg(std::string_view text) : m_text(text) {}
    MessageArg(const std::string& text) : m_text(text) {}
    MessageArg(const char* text) : m_text(text) {}
    MessageArg(int number) : m_text(std::to_string(number)) {}
    MessageArg(long number) : m_text(std::to_string(number)) {}
    MessageArg(long long number) : m_text(std::to_string(number)) {}
    MessageArg(unsigned number) : m_text(std::to_string(number)) {}
    MessageArg(unsigned long number) : m_text(std::to_string(number)) {}
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

//! Fills a message template: each "%s" or "%d" takes the next argument in
//! order. A template with more markers than arguments keeps the extra
//! markers as they stand.
std::string formatMessage(std::string_view pattern, std::initializer_list<MessageArg> args);

// Message templates of the file and table layers, exactly as shown.
namespace msg {
inline constexpr std::string_view FileNotFound = "File %s could not be found";
inline constexpr std::string_view AccessDenied = "Access denied to file %s";
inline constexpr std::string_view CouldNotCreate = "Could not create file %s";
inline constexpr std::string_view SeekError = "Error %d in FileSeek of file %s at block %d";
inline constexpr std::string_view ReadError = "Error %d in Read of file %s at block %d";
inline constexpr std::string_view WriteError = "Error %d in Write of file %s at block %d";
inline constexpr std::string_view FlushError = "Error on Flush for file %s";
inline constexpr std::string_view FileSizeError = "Error getting FileSize for file %s";
inline constexpr std::string_view RequiresFullAccess = "%s requires full access to file %s";
inline constexpr std::string_view TruncateError = "Error in Truncate of file %s";
inline constexpr std::string_view RenameError = "Error on Rename of file %s";
inline constexpr std::string_view AnotherLockActive = "Another lock active on file %s";
inline constexpr std::string_view UnlockError = "Error in Unlock of file %s";
inline constexpr std::string_view CannotLock = "Can not Lock file %s";

inline constexpr std::string_view ShortRead = "Error on Read of file %s";
inline constexpr std::string_view HeaderInvalid = "Table Header for %s is invalid";
inline constexpr std::string_view PasswordForUnencrypted = "A Password is included for unencrypted file %s";
inline constexpr std::string_view NoPassword = "No Password for encrypted file %s";
inline constexpr std::string_view InvalidPassword = "Invalid password for file %s";
inline constexpr std::string_view RecordNotInTable = "Record number %d is not in table %s";
inline constexpr std::string_view NoFieldName = "There is no field name %s";
inline constexpr std::string_view IncorrectType = "Field %s is the incorrect type";
inline constexpr std::string_view InvalidValue = "Invalid %s value for field %s";
inline constexpr std::string_view InvalidNumeric = "Invalid numeric value in field %s";
inline constexpr std::string_view NumericTooBig = "numeric value too big in field %s";
inline constexpr std::string_view InvalidDate = "Invalid date in field %s";
} // namespace msg

} // namespace korbal
