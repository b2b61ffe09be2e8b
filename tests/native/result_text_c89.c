/* The header's result-text helper as a C89 caller sees it; this file is
 * built with -std=c89 -pedantic-errors and warnings as errors. */
#include "torviq_dll.h"

const char* ResultTextFromC89(int result) {
    return TORVIQ_ResultText(result);
}

const char* ErrorTextFromC89(int code) {
    return TORVIQ_ErrorText(code);
}
