#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A reader for the one-line JSON objects the load command takes: a single
// flat object whose values are strings, numbers, true, false or null.
// Nested objects and arrays are refused, as no field could hold them.
namespace korbal::dbftool::json {

enum class Kind { String, Number, Boolean, Null };

struct Value {
    Kind kind = Kind::Null;
    //! String: the decoded text (UTF-8, escapes resolved). Number: the
    //! literal as written, which is valid JSON number syntax.
    std::string text;
    double number = 0;  //!< Number only
    bool boolean = false; //!< Boolean only
};

struct Member {
    std::string name; //!< decoded like a string value
    Value value;
};

//! Malformed input; column() is the 1-based byte position of the fault.
class ParseError : public std::runtime_error {
public:
    ParseError(const std::string& what, std::size_t column) : std::runtime_error(what), m_column(column) {}
    std::size_t column() const { return m_column; }

private:
    std::size_t m_column;
};

//! Parses `text`, which must hold exactly one object (white space around it
//! is allowed), into `members` in the order written; a repeated name is
//! kept twice. Throws ParseError.
void parseFlatObject(std::string_view text, std::vector<Member>& members);

} // namespace korbal::dbftool::json
