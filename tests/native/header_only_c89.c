/* The header included by a C89 caller that uses none of its inline
 * helpers: built like result_text_c89.c, it must draw no warning. */
#include "torviq_dll.h"

int HeaderOnlyC89(void) {
    return RESULT_OK;
}
