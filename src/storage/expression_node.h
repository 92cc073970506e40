#pragma once

#include "storage/expression_value.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korbal {

class DbfTableFile;
struct ExpressionFunction;

//! Operators of the expression language.
enum class ExpressionOperator {
    Power,
    Multiply,
    Divide,
    Add,
    Subtract,
    Equal,
    NotEqual,
    Greater,
    Less,
    GreaterEqual,
    LessEqual,
    Contains, //!< "$": left text occurs in the right text
    Not,      //!< one operand, on its right
    And,
    Or,
};

//! Binding priority: 2 binds first, 8 last.
int operatorPriority(ExpressionOperator op);
//! The spelling used when the expression text is rebuilt ("#", ".AND.").
std::string_view operatorSpelling(ExpressionOperator op);
bool isComparison(ExpressionOperator op);

constexpr int FirstPriority = 2;
constexpr int LastPriority = 8;

//! One node of a compiled expression. The node keeps its last value, so a
//! tree is evaluated again and again without allocating.
struct ExpressionNode {
    enum class Kind {
        Operator,    //!< `op` with `left` and `right` (NOT: `right` only); a missing operand is null
        Function,    //!< `function` applied to `args`
        Field,       //!< field `fieldNumber` of `table`
        Constant,    //!< a named constant (PI): `name`, value preset
        Text,        //!< literals: value preset
        Number,
        Date,
        Logical,
        Group,       //!< parentheses around `left`
        Absent,      //!< a function argument left out (type rtEmpty)
    };

    explicit ExpressionNode(Kind k) : kind(k) {}

    Kind kind;
    ExpressionOperator op = ExpressionOperator::Add;
    std::unique_ptr<ExpressionNode> left;
    std::unique_ptr<ExpressionNode> right;
    std::vector<std::unique_ptr<ExpressionNode>> args;
    const ExpressionFunction* function = nullptr;

    DbfTableFile* table = nullptr;
    int fieldNumber = 0;
    bool fieldOfOtherTable = false;

    //! Field, constant: the name as stored; other table's field: with its
    //! alias ("ALIAS->FIELD"); number literal: its text as rebuilt.
    std::string name;
    //! Levels of nodes from this one down to the deepest leaf.
    int depth = 1;

    ExpressionValue value;
};

//! Appends the expression text rebuilt from the tree: no blanks, fields
//! and functions by their stored upper-case names, texts in double quotes,
//! dates in braces, logicals as .T. and .F.
void appendExpressionText(std::string& out, const ExpressionNode& node);

//! Appends to `names` the fields of the expression's own table, in the
//! order they are written, each once.
void collectFieldNames(std::vector<std::string>& names, const ExpressionNode& node);

} // namespace korbal
