#include "sql/table.h"

#include "sql/sql_text.h"
#include "storage/name_text.h"

namespace korbal {

std::string TTable::EngineFilter(std::string_view filter)
{
    using Kind = sql::Token::Kind;
    std::vector<sql::Token> tokens = sql::tokenize(filter);
    auto solid = [&](std::size_t i) {
        while (i < tokens.size() && tokens[i].kind == Kind::Space)
            ++i;
        return i;
    };
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Kind::Word) {
            const std::size_t op = solid(i + 1);
            const std::size_t value = op < tokens.size() ? solid(op + 1) : tokens.size();
            if (value < tokens.size() && tokens[op].kind == Kind::Symbol &&
                (tokens[op].text == "=" || tokens[op].text == "<>" || tokens[op].text == "!=") &&
                names::sameName(tokens[value].text, "NULL") && tokens[value].kind == Kind::Word) {
                out += (tokens[op].text == "=" ? "EMPTY(" : "!EMPTY(") + tokens[i].text + ")";
                i = value;
                continue;
            }
        }
        out += tokens[i].text;
    }
    return out;
}

void TTable::SetFilter(std::string_view filter) { TDbfTable::SetFilter(EngineFilter(filter)); }

} // namespace korbal
