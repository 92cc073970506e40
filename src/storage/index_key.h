#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korbal {

class DbfTableFile;

//! The three kinds of index keys: character keys hold the stored OEM bytes
//! (text and logical results), numeric and date keys a double (a date as
//! its Julian day number).
enum class KeyType { Character, Numeric, Date };

//! A key value: bytes for character keys, a number for the others.
struct KeyValue {
    std::string text;
    double number = 0;
};

//! Produces the key of the table's current record buffer from an index's
//! key expression.
class KeySource {
public:
    virtual ~KeySource() = default;
    virtual KeyType type() const = 0;
    //! Key length of a new index: the length of a character result, 8 for
    //! numbers and dates.
    virtual int length() const = 0;
    //! Evaluates on whatever record buffer the table points at.
    virtual void evaluate(KeyValue& out) = 0;
    //! The expression text as rebuilt from the compiled form.
    virtual std::string text() const = 0;
    //! The table's fields the expression uses, separated by ";".
    virtual std::string fieldNames() const = 0;
};

//! Compiles a key expression against a table (the expression engine's
//! adapter). Expression errors are raised as they are.
std::unique_ptr<KeySource> compileKey(DbfTableFile& table, std::string_view expression);

} // namespace korbal
