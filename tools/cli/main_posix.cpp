// torviq's entry on Linux and other POSIX systems: the arguments as the
// system passes them, bytes that are UTF-8 in any common locale.
#include "run_tool.h"

int main(int argc, char** argv) {
    return cli::RunTool(argc, argv);
}
