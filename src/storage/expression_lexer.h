#pragma once

#include "storage/expression_node.h"

#include <functional>
#include <string_view>
#include <vector>

namespace korbal {

//! One token of an expression text: an operand or an operator. Texts are
//! views into the text being compiled.
struct ExpressionToken {
    enum class Kind {
        Operator, //!< `op`
        NotGroup, //!< a negation inside the text: `text` is the rest of the text from it on
        Group,    //!< `text` is what stands between the parentheses
        Logical,  //!< `logical`
        Name,     //!< `text`, with `qualifier` when written ALIAS->NAME or ALIAS.NAME
        Call,     //!< `text` (and `qualifier`) followed by `args`
        Text,     //!< `text` is the literal's content
        Date,     //!< `text` is what stands between the braces
        Number,   //!< `text` as written, sign included
    };

    Kind kind = Kind::Operator;
    ExpressionOperator op = ExpressionOperator::Add;
    std::string_view text;
    std::string_view qualifier;
    std::vector<std::string_view> args;
    bool logical = false;
};

//! Cuts one level of an expression text into tokens that alternate between
//! operands and operators. Parentheses, function arguments and a negation
//! that does not open the text are kept whole, to be compiled on their own.
class ExpressionLexer {
public:
    //! Whether a name is the alias of a table, so that ALIAS.FIELD is read
    //! as one qualified name.
    using AliasTest = std::function<bool(std::string_view)>;

    //! `wholeText` is the expression being compiled, for syntax errors.
    ExpressionLexer(std::string_view wholeText, AliasTest isAlias);

    //! The tokens of `part` (the whole text, a group or an argument).
    //! EDbfExpressionError on unbalanced parentheses, unterminated
    //! literals, bad .T./.F. and tokens that do not alternate.
    std::vector<ExpressionToken> Tokenize(std::string_view part) const;

private:
    [[noreturn]] void syntaxError() const;

    std::string_view m_whole;
    AliasTest m_isAlias;
};

//! Blanks separate tokens: spaces and control characters.
inline bool isExpressionBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

} // namespace korbal
