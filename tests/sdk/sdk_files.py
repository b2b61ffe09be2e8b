"""The files of an installed SDK tree and of the zip that scripts/package
makes from it, relative to the tree's root."""

SDK_FILES = [
    "bin/torviq_dll.dll",
    "bin/torviq_dll.dll.debug",
    "lib/libtorviq_dll.dll.a",
    "lib/torviq_dll.lib",
    "lib/torviq_dll.def",
    "include/torviq_dll.h",
    "lib/cmake/torviq_dll/torviq_dllConfig.cmake",
    "lib/cmake/torviq_dll/torviq_dllConfigVersion.cmake",
    "lib/cmake/torviq_dll/mingw-toolchain.cmake",
    "README.md",
    "LICENSE",
    "CHANGELOG.md",
    "docs/README.md",
    "docs/api-reference.md",
    "docs/cli.md",
    "docs/assets/ai-run.svg",
    "docs/sdk.md",
    "docs/wire-protocol.md",
    "bindings/python/torviq/__init__.py",
    "bindings/python/torviq/py.typed",
    "bindings/python/torviq/_version.py",
    "bindings/csharp/Torviq.cs",
    "examples/demo.c",
]

# The command-line tool, in a build that has it (the CMake target torviq).
TOOL_FILE = "bin/torviq.exe"


def expected_files(with_tool):
    return SDK_FILES + ([TOOL_FILE] if with_tool else [])
