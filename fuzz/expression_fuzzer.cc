// Expression texts of any content against a table with one field of each
// kind, evaluated on record bytes of any content: every failure must be an
// engine error (an expression error, or the table's error for an unreadable
// stored value), never a crash, a hang or an unbounded allocation. The text
// rebuilt from a compiled expression must be the same expression.
//
// Input: one byte of options, then (when option 1 is set) the bytes of the
// record buffer, then the expression text.

#include "storage/dbf_table_file.h"
#include "storage/errors.h"
#include "storage/expression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace korbal;

constexpr std::uint8_t RecordFromInput = 1;
constexpr std::uint8_t SqlMode = 2;
constexpr std::uint8_t CaseInsensitive = 4;
constexpr std::uint8_t WildcardsOff = 8;
constexpr std::uint8_t TranslateLiterals = 16;

// The second table is known as OTHER; literals are converted on demand.
class FuzzContext : public ExpressionContext {
public:
    DbfTableFile* other = nullptr;
    bool translate = false;

    DbfTableFile* TableForAlias(std::string_view alias) override
    {
        return alias.size() == 5 && strncasecmp(alias.data(), "OTHER", 5) == 0 ? other : nullptr;
    }
    bool TranslateLiterals() const override { return translate; }
};

struct Tables {
    std::filesystem::path folder;
    std::unique_ptr<DbfTableFile> main;
    std::unique_ptr<DbfTableFile> other;
    FuzzContext context;

    Tables()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korbal-exprfuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        const std::string mainPath = (folder / "ABONNES.DBF").string();
        const std::string otherPath = (folder / "OTHER.DBF").string();
        DbfTableFile::Create(mainPath, DbfTableFile::ParseFieldList(
                                           "NOABO:N:6,ADR02:C:20,ADR07:C:5,PRIX:N:8:2,DATECDE:D,ACTIF:L,"
                                           "NOTES:M,TABPRIX:F:4:1,ORIGINE:C:3,ROUTA:N:4,NOM:C:20,DATEMAJ:D"));
        DbfTableFile::Create(otherPath, DbfTableFile::ParseFieldList("NO_CDE:N:8,REFERE:C:6,DATEREG:D"));
        main = std::make_unique<DbfTableFile>(mainPath, true, false);
        other = std::make_unique<DbfTableFile>(otherPath, true, false);
        main->Blank();
        main->StringPut("ADR02", "DUPONT");
        main->StringPut("DATECDE", "20240315");
        main->StringPut("NOM", "DUPONT");
        main->StringPut("ORIGINE", "ABO");
        main->StringPut("ROUTA", "3");
        main->StringPut("DATEMAJ", "20240229");
        other->Blank();
        context.other = other.get();
    }

    ~Tables()
    {
        main.reset();
        other.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Tables& tables()
{
    static Tables t;
    return t;
}

[[noreturn]] void fault(const char* what, std::string_view text, const std::string& rebuilt, const std::string& detail)
{
    std::fprintf(stderr, "fuzz: %s\n  text:    %.*s\n  rebuilt: %s\n  %s\n", what, int(text.size()), text.data(),
                 rebuilt.c_str(), detail.c_str());
    std::abort();
}

bool holdsEveryQuote(std::string_view text)
{
    return text.find('\'') != text.npos && text.find('"') != text.npos && text.find(']') != text.npos;
}

bool sameKey(const ExpressionKey& a, const ExpressionKey& b)
{
    if (a.type != b.type)
        return false;
    if (a.type == 'C')
        return a.text == b.text;
    return a.number == b.number || (std::isnan(a.number) && std::isnan(b.number));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Tables& t = tables();
    const std::uint8_t options = data[0];
    ++data;
    --size;

    const std::size_t recLen = std::size_t(t.main->RecLen());
    std::vector<std::uint8_t> record(t.main->CurRecord(), t.main->CurRecord() + recLen);
    if (options & RecordFromInput) {
        const std::size_t n = std::min(size, recLen);
        std::copy(data, data + n, record.begin());
        data += n;
        size -= n;
    }
    t.main->SetCurRecord(record.data());
    t.context.translate = (options & TranslateLiterals) != 0;

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        ExpressionHandler h(t.main.get(), (options & SqlMode) != 0, "", text, &t.context);
        h.SetCaseInsensitive((options & CaseInsensitive) != 0);
        h.SetWildcards((options & WildcardsOff) == 0);
        const std::string rebuilt = h.ExpressionText();
        (void)h.FieldNames();
        ExpressionKey key;
        h.EvaluateKey(key);
        (void)h.Evaluate();
        // The rebuilt text is the same expression: it compiles, gives the
        // same text again and the same value. Not for literals converted on
        // compiling (the rebuilt text holds them converted already) nor for
        // a text literal holding every kind of quote (no quote fits it).
        if (t.context.translate || holdsEveryQuote(text)) {
            ExpressionHandler again(t.main.get(), (options & SqlMode) != 0, "", rebuilt, &t.context);
            (void)again.ExpressionText();
        } else {
            std::unique_ptr<ExpressionHandler> again;
            try {
                again = std::make_unique<ExpressionHandler>(t.main.get(), (options & SqlMode) != 0, "", rebuilt,
                                                            &t.context);
            } catch (const KorbalError& e) {
                fault("the rebuilt text does not compile", text, rebuilt, e.what());
            }
            again->SetCaseInsensitive(h.CaseInsensitive());
            again->SetWildcards(h.Wildcards());
            if (again->ExpressionText() != rebuilt)
                fault("the rebuilt text gives another text", text, rebuilt, again->ExpressionText());
            ExpressionKey keyAgain;
            try {
                again->EvaluateKey(keyAgain);
            } catch (const KorbalError& e) {
                fault("the rebuilt text does not evaluate", text, rebuilt, e.what());
            }
            if (!sameKey(key, keyAgain))
                fault("the rebuilt text gives another value", text, rebuilt,
                      std::string(1, keyAgain.type) + ":" + keyAgain.text + ":" + std::to_string(keyAgain.number));
        }
    } catch (const KorbalError&) {
        // Refused texts and unreadable stored values: the expected outcome.
    }
    t.main->SetCurRecord(nullptr);
    return 0;
}
