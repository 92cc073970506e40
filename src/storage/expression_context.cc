#include "storage/expression_context.h"

#include "storage/codepage.h"

#include <cstring>

namespace korbal {

ExpressionContext::~ExpressionContext() = default;

DbfTableFile* ExpressionContext::TableForAlias(std::string_view) { return nullptr; }

const CodePage& ExpressionContext::OemCodePage() const { return CodePage::get(); }

bool ExpressionContext::TranslateLiterals() const { return false; }

int ExpressionContext::CompareText(std::string_view left, std::string_view right) const
{
    const std::size_t common = std::min(left.size(), right.size());
    if (common > 0) {
        if (const int c = std::memcmp(left.data(), right.data(), common))
            return c < 0 ? -1 : 1;
    }
    return left.size() < right.size() ? -1 : left.size() > right.size() ? 1 : 0;
}

// One object for every thread: it holds nothing but its virtual table, so
// there is nothing for two threads to race on.
static_assert(sizeof(ExpressionContext) == sizeof(void*), "the default expression context must stay stateless");

ExpressionContext& ExpressionContext::Default()
{
    static ExpressionContext context;
    return context;
}

} // namespace korbal
