// Names for the cases of parameterised tests. Every case struct carries a
// name field; CaseName turns it into the test's name and PrintTo prints it
// in failure reports, so a case is called the same in ctest, in gtest's
// output and from one run to the next (never by its bytes, which hold
// addresses). Needs nothing but gtest, so every test program can use it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace testsupport {

template<class Case>
concept NamedCase = requires(const Case& c) { std::string_view(c.name); };

// The name as gtest takes it: letters and digits stay, anything else becomes
// '_', so that a file name such as "rgb-16.tif" can serve as it is.
inline std::string testName(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            c = '_';
    }
    return out;
}

// The fourth argument of INSTANTIATE_TEST_SUITE_P.
struct CaseName {
    template<NamedCase Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return testName(std::string_view(info.param.name));
    }
};

// gtest finds this by argument-dependent lookup: at once for the cases
// declared in this namespace, and for a test file's own cases once the file
// says `using testsupport::PrintTo;` in their namespace.
template<NamedCase Case>
void PrintTo(const Case& c, std::ostream* out)
{
    *out << std::string_view(c.name);
}

} // namespace testsupport
