#pragma once

#include "storage/expression_lexer.h"
#include "storage/expression_node.h"

#include <memory>
#include <string>
#include <string_view>

namespace korbal {

class DbfTableFile;
class ExpressionContext;

//! Builds the tree of an expression text: tokens of each level, names bound
//! to fields, constants and functions, operators joined by priority.
class ExpressionParser {
public:
    //! Deepest tree accepted (and deepest nesting of groups and calls);
    //! deeper texts are refused before they could exhaust the stack.
    static constexpr int MaxDepth = 1000;

    //! `table` may be null: no fields and no table functions then. `alias`
    //! is the table's own alias, which may stand before its fields.
    ExpressionParser(DbfTableFile* table, std::string_view alias, ExpressionContext& context);

    //! Compiles `text`, which is trimmed and not empty.
    std::unique_ptr<ExpressionNode> Parse(std::string_view text);

    //! Operands met: fields, constants, literals and function calls.
    int OperandCount() const { return m_operands; }
    //! Largest width (decimals) among fields and number literals.
    int MaxLength() const { return m_maxLength; }
    int MaxDecimals() const { return m_maxDecimals; }

private:
    using Node = ExpressionNode;
    using NodePtr = std::unique_ptr<ExpressionNode>;

    NodePtr compile(std::string_view part, int depth);
    NodePtr operand(const ExpressionToken& token, int depth);
    NodePtr group(std::string_view inner, int depth);
    NodePtr name(const ExpressionToken& token);
    NodePtr call(const ExpressionToken& token, int depth);
    NodePtr number(std::string_view text);
    NodePtr field(DbfTableFile& table, int number, std::string name, bool otherTable);
    bool isOwnAlias(std::string_view name) const;
    bool isAlias(std::string_view name) const;
    //! Sets the node's depth from its children; refuses a tree too deep.
    static void setDepth(Node& node);

    DbfTableFile* m_table;
    std::string m_alias;
    ExpressionContext& m_context;
    std::string_view m_text;
    const ExpressionLexer* m_lexer = nullptr; // during Parse()
    int m_operands = 0;
    int m_maxLength = 0;
    int m_maxDecimals = 0;
};

} // namespace korbal
