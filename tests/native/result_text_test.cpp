// TORVIQ_ResultText: a text for each result code and for any other value,
// the same from C89 as from C++.
#include <gtest/gtest.h>

#include <string>

#include "torviq_dll.h"

extern "C" const char* ResultTextFromC89(int result);

namespace {

TEST(ResultText, NamesEachCodeAndAnUnknownOne) {
    struct Case {
        int result;
        const char* text;
    };
    const Case cases[] = {
        {RESULT_OK, "ok: a valid reply arrived"},
        {RESULT_FAILED,
         "failed: the reply was incomplete or failed its checks, or an argument was unusable"},
        {RESULT_NO_REPLY, "no reply within the reply time-out"},
        {2, "unknown result code"},
        {-1, "unknown result code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(std::string(TORVIQ_ResultText(c.result)), c.text);
        EXPECT_EQ(std::string(ResultTextFromC89(c.result)), c.text);
    }
}

}  // namespace
