#pragma once

#include <string>
#include <string_view>

namespace korbal {

//! Result type of an expression value. The numbering is the stored one;
//! types rtFloat to rtDateTime are numeric and mix freely with one another.
enum class ResultType : int {
    rtUnknown = 0,
    rtEmpty = 1, //!< argument missing
    rtAny = 2,
    rtText = 3,
    rtFloat = 4,
    rtInteger = 5,
    rtDate = 6, //!< Julian day number, 0 or less for no date
    rtDateTime = 7,
    rtBoolean = 8,
    rtMemo = 9,
};

inline bool isNumericType(ResultType t) { return t >= ResultType::rtFloat && t <= ResultType::rtDateTime; }
inline bool isTextType(ResultType t) { return t == ResultType::rtText || t == ResultType::rtMemo; }
inline bool isDateType(ResultType t) { return t == ResultType::rtDate || t == ResultType::rtDateTime; }

//! The type's name as argument errors show it ("Text", "Number", ...).
std::string_view resultTypeName(ResultType t);

//! One value computed by an expression node.
//!
//! Texts are the stored bytes of the table's code page. `text` points either
//! into the record buffer the value was read from, into `storage` of this
//! value, or into the value of a node below; it stays valid until the tree
//! is evaluated again or the record buffer changes. Each node keeps its
//! value between evaluations so that `storage` keeps its capacity and an
//! evaluation of the common expressions allocates nothing.
struct ExpressionValue {
    ResultType type = ResultType::rtUnknown;
    double number = 0;    //!< numbers; dates as Julian day numbers
    bool logical = false; //!< rtBoolean
    std::string_view text;
    std::string storage;

    ExpressionValue() = default;
    explicit ExpressionValue(ResultType t) : type(t) {}
    // A copy would point into the source's storage.
    ExpressionValue(const ExpressionValue&) = delete;
    ExpressionValue& operator=(const ExpressionValue&) = delete;

    void setNumber(ResultType t, double v)
    {
        type = t;
        number = v;
    }
    void setLogical(bool v)
    {
        type = ResultType::rtBoolean;
        logical = v;
    }
    //! A text that lives elsewhere (record buffer, a node below).
    void setTextView(std::string_view v, ResultType t = ResultType::rtText)
    {
        type = t;
        text = v;
    }
    //! Clears `storage` for building a text in it; finish with useStorage().
    std::string& beginText()
    {
        storage.clear();
        return storage;
    }
    void useStorage(ResultType t = ResultType::rtText)
    {
        type = t;
        text = storage;
    }
    void setText(std::string_view v)
    {
        beginText().assign(v);
        useStorage();
    }
};

} // namespace korbal
