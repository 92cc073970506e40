// SQL texts of any content through the layer that turns what the program
// and its operators write into what SQLite runs: splitting, the older
// operator forms, table references of a small dossier, ALTER TABLE. Every
// failure must be the layer's own error, never a crash or a hang; the
// tokens must give the text back, and a quoted text literal must read back
// as the text it quotes.

#include "sql/sql_error.h"
#include "sql/sql_text.h"
#include "storage/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

using namespace korbal;
using namespace korbal::sql;

// Three tables as a dossier has them, found by the names the program uses.
class DossierTables : public TableResolver {
public:
    DossierTables()
    {
        add("ABONNES", {"NOABO", "ADR02", "ADR07", "DATE_EXP", "ORIGINE"}, {'N', 'C', 'C', 'D', 'C'});
        add("ENTETE", {"NO_CDE", "NOABO", "NOCOMPTE", "NODEPOT", "DATE_EXP"}, {'N', 'N', 'N', 'N', 'D'});
        add("DESCPT", {"NOCOMPTE", "SOCIETEE", "NODEPOT"}, {'N', 'C', 'N'});
    }
    const TableShape* resolveTable(std::string_view nameAsWritten) override
    {
        std::string key;
        for (char c : nameAsWritten)
            key += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (key.size() > 4 && key.compare(key.size() - 4, 4, ".DBF") == 0)
            key.resize(key.size() - 4);
        const auto found = m_tables.find(key);
        return found == m_tables.end() ? nullptr : &found->second;
    }

private:
    void add(const std::string& name, std::vector<std::string> columns, std::vector<char> types)
    {
        TableShape& t = m_tables[name];
        t.sqlName = "t_" + name;
        t.columns = std::move(columns);
        t.types = std::move(types);
    }
    std::map<std::string, TableShape> m_tables;
};

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "sql_text_fuzzer: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string joined;
    for (const Token& t : tokenize(text))
        joined += t.text;
    check(joined == text, "the tokens do not give the text back");

    const std::string literal = quoteText(text);
    const auto tokens = tokenize(literal);
    check(tokens.size() == 1 && tokens[0].kind == Token::Kind::Text && unquoted(tokens[0]) == text,
          "a quoted text does not read back as itself");

    DossierTables tables;
    try {
        for (const std::string& statement : splitStatements(text)) {
            (void)firstKeyword(statement);
            const std::string rewritten = rewriteOperatorForms(statement);
            (void)rewriteTables(rewritten, tables);
            (void)parseAlter(statement);
        }
    } catch (const KorbalError&) {
        // the layer's own message: what the result window shows
    }
    return 0;
}
