// libFuzzer target for the HTML parser: see html_fuzz_run.h for the input
// layout and what counts as a finding.
#include <fcntl.h>
#include <unistd.h>

#include "html_fuzz_run.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The parser's console and trace lines would drown the fuzzer's own.
    int null_output = open("/dev/null", O_WRONLY);
    if (null_output >= 0) {
        dup2(null_output, STDOUT_FILENO);
        close(null_output);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!html_fuzz_run(data, size))
        __builtin_trap();
    return 0;
}
