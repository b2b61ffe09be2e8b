/* An application built with CMake and MinGW against the installed SDK,
 * found with find_package(torviq_dll). */
#include <stdio.h>

#include "round_trip.h"

static void ReportFailure(const char* what) {
    printf("FAILED: %s\n", what);
}

int main(void) {
    const int failures = SdkRoundTrip(TORVIQ_SDK_PORT, ReportFailure);
    printf("find_package consumer: %s\n", failures == 0 ? "all checks passed" : "failures");
    return failures == 0 ? 0 : 1;
}
