#include "storage/expression_value.h"

namespace korbal {

std::string_view resultTypeName(ResultType t)
{
    switch (t) {
    case ResultType::rtUnknown: return "Unknown";
    case ResultType::rtEmpty: return "Empty";
    case ResultType::rtAny: return "Any";
    case ResultType::rtText: return "Text";
    case ResultType::rtFloat: return "Number";
    case ResultType::rtInteger: return "Integer";
    case ResultType::rtDate: return "Date";
    case ResultType::rtDateTime: return "DateTime";
    case ResultType::rtBoolean: return "Boolean";
    case ResultType::rtMemo: return "Memo";
    }
    return "Unknown";
}

} // namespace korbal
