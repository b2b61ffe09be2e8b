/* An application built against the unpacked Debian package, found by
 * pkg-config or by find_package(torviq_dll); run against the simulator. */
#include <stdio.h>

#include "round_trip.h"

static void ReportFailure(const char* what) {
    printf("FAILED: %s\n", what);
}

int main(void) {
    const int failures = SdkRoundTrip(TORVIQ_SDK_PORT, ReportFailure);
    printf("%s consumer: %s\n", TORVIQ_CONSUMER, failures == 0 ? "all checks passed" : "failures");
    return failures == 0 ? 0 : 1;
}
