/* Edge coverage for AFL++ from gcc's own instrumentation.  Code built with
 * -fsanitize-coverage=trace-pc calls this at the start of every basic
 * block; like AFL's classic instrumentation it counts the edge from the
 * previous block to this one in AFL++'s shared map (64 KiB, the runtime's
 * default size).  It stands in for AFL++'s gcc plugin, which Debian 12's
 * afl++ package builds against an older gcc than the one it ships with, so
 * that the plugin does not load.  The fuzzing build instruments C++ only, so
 * this C file does not call itself. */
#include <stdint.h>

extern uint8_t* __afl_area_ptr;

static __thread uintptr_t previous_block;

void __sanitizer_cov_trace_pc(void) {
  uintptr_t block = (uintptr_t)__builtin_return_address(0);
  block = (block ^ (block >> 16)) & 0xFFFF;
  __afl_area_ptr[block ^ previous_block]++;
  previous_block = block >> 1;
}
