#pragma once

#include <string_view>

namespace korbal {

class CodePage;
class DbfTableFile;

//! What an expression sees beyond its own table: the other open tables by
//! alias, the OEM code page of the stored texts and the locale comparison of
//! texts. The data set supplies its own; the defaults know no other table,
//! use the default OEM code page and compare bytes.
class ExpressionContext {
public:
    virtual ~ExpressionContext();

    //! The open table known by `alias` (compared ignoring case), or nullptr.
    //! Fields written ALIAS->FIELD are bound to it when compiled and read
    //! from whatever record buffer it points at when evaluated.
    virtual DbfTableFile* TableForAlias(std::string_view alias);

    //! The code page of the stored texts: case rules of UPPER, LOWER,
    //! PROPER, ATC and of case-insensitive comparisons.
    virtual const CodePage& OemCodePage() const;

    //! Whether text literals are program text to be converted to the OEM
    //! code page when compiled, so that they compare with stored texts byte
    //! for byte. Off: literals are taken as written.
    virtual bool TranslateLiterals() const;

    //! Locale comparison of two texts as stored, case-sensitive: negative,
    //! zero or positive. Trailing spaces are already removed.
    virtual int CompareText(std::string_view left, std::string_view right) const;

    //! The context of expressions whose owner gives none; stateless, shared
    //! by every thread.
    static ExpressionContext& Default();
};

} // namespace korbal
