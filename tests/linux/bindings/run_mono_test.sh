#!/bin/sh
# Compiles the C# binding with its test program (warnings as errors) and
# runs it under Mono against the shared library and the module simulator.
#   run_mono_test.sh WORK_DIR BINDING_CS LIBRARY_DIR SIMULATOR
set -eu

work=$1
here=$(cd "$(dirname "$0")" && pwd)
port=73
link="$work/com$port"

rm -rf "$work"
mkdir -p "$work"
mcs -warnaserror+ -nologo -out:"$work/TorviqMonoTest.exe" "$2" "$here/TorviqMonoTest.cs"
# The DllImport name "torviq_dll" is found as libtorviq_dll.so on the
# library path.
bash "$here/../../common/run_with_host.sh" --ready "$link" --run-limit 60 \
    -- "$4" --link "$link" --strict \
    -- env "TORVIQ_COM$port=$link" "LD_LIBRARY_PATH=$3" mono "$work/TorviqMonoTest.exe" "$port" "$4"
