#pragma once

#include <cstdint>
#include <cstddef>
#include <set>
#include <vector>

namespace korbal::tools {

//! Subscriber numbers (N 7: 0 to 9,999,999) as one bit each, so that a
//! table of any size is never held in memory; a number outside that range
//! (a damaged record) goes to a small ordered set.
class NumberSet {
public:
    static constexpr std::int64_t Limit = 10'000'000;

    void add(std::int64_t n)
    {
        if (n < 0 || n >= Limit) {
            m_others.insert(n);
            return;
        }
        if (std::size_t(n) >= m_bits.size())
            m_bits.resize(std::size_t(n) + 1);
        m_bits[std::size_t(n)] = true;
    }
    bool contains(std::int64_t n) const
    {
        if (n < 0 || n >= Limit)
            return m_others.count(n) > 0;
        return std::size_t(n) < m_bits.size() && m_bits[std::size_t(n)];
    }
    //! Calls `f` for every number, in ascending order.
    template <typename F>
    void forEach(F&& f) const
    {
        auto other = m_others.begin();
        for (; other != m_others.end() && *other < 0; ++other)
            f(*other);
        for (std::size_t n = 0; n < m_bits.size(); ++n)
            if (m_bits[n])
                f(std::int64_t(n));
        for (; other != m_others.end(); ++other)
            f(*other);
    }

private:
    std::vector<bool> m_bits;
    std::set<std::int64_t> m_others;
};

} // namespace korbal::tools
