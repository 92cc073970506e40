#include "storage/errors.h"

namespace korbal {

std::string formatMessage(std::string_view pattern, std::initializer_list<MessageArg> args)
{
    std::string out;
    out.reserve(pattern.size() + 64);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')
            && next != args.end()) {
            out += next->text();
            ++next;
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace korbal
