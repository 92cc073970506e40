#pragma once

#include "storage/expression_context.h"
#include "storage/expression_evaluator.h"
#include "storage/expression_node.h"
#include "storage/expression_value.h"

#include <memory>
#include <string>
#include <string_view>

namespace korbal {

class DbfTableFile;

//! The value of a key expression as an index stores it.
struct ExpressionKey {
    //! 'C' for texts and logicals ("T" or "F"), 'N' for numbers, 'D' for
    //! dates (a Julian day number in `number`).
    char type = 'C';
    std::string text;
    double number = 0;

    //! Bytes of the key: the text's length, 8 for numbers and dates.
    int Length() const { return type == 'C' ? int(text.size()) : 8; }
};

//! A key or filter expression compiled once into a tree and evaluated on
//! demand against the record buffer its table points at (the record, the
//! before-image or a key buffer: whatever DbfTableFile::CurRecord() is).
//!
//! Usage: ExpressionHandler h(&table, false, "", "ADR07+LEFT(ADR02,5)");
//! then per record h.EvaluateKey(key) (index keys) or h.Evaluate()
//! (filters, which must give rtBoolean). Compilation and evaluation errors
//! are EDbfExpressionError; a field whose stored text cannot be read
//! raises the table's own error.
class ExpressionHandler {
public:
    //! Compiles `text` for `table` (may be null: no fields then). `sqlMode`
    //! chooses the wildcards "%" and "_" instead of "*" and "?". `alias` is
    //! the name that may stand before the table's fields (ALIAS->FIELD,
    //! ALIAS.FIELD); empty: the table file's base name. `context` gives the
    //! other tables, the code page and the text comparison (null: the
    //! default context); it must outlive the handler.
    ExpressionHandler(DbfTableFile* table, bool sqlMode, std::string_view alias, std::string_view text,
                      ExpressionContext* context = nullptr);
    ~ExpressionHandler();

    ExpressionHandler(const ExpressionHandler&) = delete;
    ExpressionHandler& operator=(const ExpressionHandler&) = delete;

    //! Recompiles with a new text; the old tree is freed. On a compilation
    //! error the handler is left without tree.
    void SetExpression(std::string_view text);
    //! The text as given.
    const std::string& Expression() const { return m_text; }
    //! False for an empty text (or after a failed compilation).
    bool HasTree() const { return m_root != nullptr; }

    //! Evaluates the tree: the value and its result type, valid until the
    //! next evaluation or until the record buffer changes. Without a tree:
    //! an empty text of type rtUnknown.
    const ExpressionValue& Evaluate();
    //! Result type of the last evaluation.
    ResultType LastResultType() const { return m_lastType; }
    //! Evaluates the tree as an index key (reusing `key`'s text buffer).
    void EvaluateKey(ExpressionKey& key);

    //! The expression rebuilt from the tree (e.g. ADR07+LEFT(ADR02,5)).
    std::string ExpressionText() const;
    //! The table's fields the expression uses, separated by ";".
    std::string FieldNames() const;

    //! Operands of the text; 0 means the expression tests nothing.
    int OperandCount() const { return m_operandCount; }
    //! Largest width (decimals) among its fields and number literals.
    int MaxLength() const { return m_maxLength; }
    int MaxDecimals() const { return m_maxDecimals; }

    //! Text comparisons upper-case both sides first.
    void SetCaseInsensitive(bool on) { m_evaluator.SetCaseInsensitive(on); }
    bool CaseInsensitive() const { return m_evaluator.CaseInsensitive(); }
    //! A right side starting or ending with the run wildcard is a pattern
    //! (on by default).
    void SetWildcards(bool on) { m_evaluator.SetWildcards(on); }
    bool Wildcards() const { return m_evaluator.Wildcards(); }
    bool SqlMode() const { return m_sqlMode; }

    DbfTableFile* Table() const { return m_table; }
    const std::string& Alias() const { return m_alias; }

private:
    DbfTableFile* m_table;
    bool m_sqlMode;
    std::string m_alias;
    ExpressionContext* m_context;
    std::string m_text;
    std::unique_ptr<ExpressionNode> m_root;
    ExpressionEvaluator m_evaluator;
    ExpressionValue m_noValue;
    ResultType m_lastType = ResultType::rtUnknown;
    int m_operandCount = 0;
    int m_maxLength = 0;
    int m_maxDecimals = 0;
};

} // namespace korbal
