// TORVIQ_ResultText and TORVIQ_ErrorText: a text for each result code and
// each last-error code, and for any other value, the same from C89 as from
// C++.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "torviq_dll.h"

// Declared by hand because the C source has no header of its own. The linker does not compare
// parameter types, so a change there must be repeated here.
extern "C" const char* ResultTextFromC89(int result);
extern "C" const char* ErrorTextFromC89(int code);

namespace {

// The values 2 and -1 lie outside the three result codes and must share one text, so the helper
// has to return a string for them as well.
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
        // Wrapped in std::string to compare characters instead of pointers. The C and C++ callers
        // may hold different copies of the same literal.
        EXPECT_EQ(std::string(TORVIQ_ResultText(c.result)), c.text);
        EXPECT_EQ(std::string(ResultTextFromC89(c.result)), c.text);
    }
}

// Every cause of the table has a code of its own and words of its own.
TEST(ErrorText, NamesEachCauseOfTheTable) {
    struct Case {
        int code;
        const char* text;
    };
    // Mixes the library's own codes with errno values and two unknown ones. ENXIO has the same
    // text as TORVIQ_ERROR_PORT_MISSING, yet must be a different number.
    const Case cases[] = {
        {TORVIQ_ERROR_NONE, "no error"},
        {TORVIQ_ERROR_PORT_MISSING, "no such port"},
        {TORVIQ_ERROR_PORT_IN_USE, "in use"},
        {TORVIQ_ERROR_NOT_SERIAL_PORT, "not a terminal"},
        {TORVIQ_ERROR_RATE_REFUSED, "rate refused"},
        {TORVIQ_ERROR_BAD_ARGUMENT,
         "bad argument: a null pointer, a reversed or too long channel range, or a reply "
         "time-out below 10 ms"},
        {TORVIQ_ERROR_NOT_LIVE,
         "the handle is not live: never created, released, or being released"},
        {TORVIQ_ERROR_NOT_OPEN, "the port is not open: TORVIQ_InitDevice has not succeeded"},
        {TORVIQ_ERROR_NO_REPLY, "the module was silent: no byte within the reply time-out"},
        {TORVIQ_ERROR_LINE_GONE, "the line went away: the port failed or is gone"},
        {TORVIQ_ERROR_REPLY_CUT_SHORT,
         "the reply was cut short: incomplete within the reply time-out"},
        {TORVIQ_ERROR_REPLY_CHECKSUM, "the reply failed its checksum"},
        {TORVIQ_ERROR_REPLY_MALFORMED, "the reply was malformed: wrong head, length or tail"},
        {TORVIQ_ERROR_REQUEST_HELD_UP,
         "the request was held up: it did not leave the line in time"},
        {TORVIQ_ERROR_NO_MEMORY, "no memory"},
        {TORVIQ_ERROR_NOT_OWNED, "the device belongs to the parent process"},
        // The system's own codes of a failed open.
        {ENXIO, "no such port"},
        {EACCES, "access denied"},
        {EIO, "input/output error: no hardware behind the device, or the line hung up"},
        {-1, "unknown error code"},
        {100000, "unknown error code"},
    };
    // Collects the codes seen so far. The insert below reports false for a repeated one, which
    // would mean that a library code collides with another or with one of the errno values listed.
    std::set<int> codes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // An EXPECT and not an ASSERT, so the texts of a repeated code, and the rest of the table,
        // are still checked.
        EXPECT_TRUE(codes.insert(c.code).second) << "code used twice";
        EXPECT_EQ(std::string(TORVIQ_ErrorText(c.code)), c.text);
        EXPECT_EQ(std::string(ErrorTextFromC89(c.code)), c.text);
    }
}

}  // namespace
