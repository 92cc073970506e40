#pragma once

#include "storage/dbf_date.h"
#include "storage/expression.h"
#include "storage/expression_error.h"

#include <charconv>
#include <string>
#include <string_view>

namespace korbal::test {

//! A value as "type letter:value": C:text, N:number, D:YYYYMMDD or D:none,
//! L:T or L:F.
inline std::string describe(const ExpressionValue& v)
{
    switch (v.type) {
    case ResultType::rtText: return "C:" + std::string(v.text);
    case ResultType::rtFloat: {
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v.number).ptr;
        return "N:" + std::string(buffer, end);
    }
    case ResultType::rtDate: return "D:" + dbfdate::formatYmd(std::int32_t(v.number)).value_or("none");
    case ResultType::rtBoolean: return v.logical ? "L:T" : "L:F";
    default: return "?:" + std::to_string(int(v.type));
    }
}

//! The value of `text` on the table's current record (describe()), or
//! "error: " and the message of the expression error.
inline std::string outcome(DbfTableFile* table, std::string_view text, ExpressionContext* context = nullptr)
{
    try {
        ExpressionHandler h(table, false, "", text, context);
        return describe(h.Evaluate());
    } catch (const EDbfExpressionError& e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace korbal::test
