/* Console output and the end of a run through semihosting: the breakpoint
   0xAB hands the call in r0 and its argument in r1 to the attached debugger
   or emulator. Without one attached the breakpoint stops the core. */
#include "qnv_semihost.h"

#define SYS_WRITE0                 0x04UL
#define SYS_EXIT                   0x18UL
#define ADP_STOPPED_APP_EXIT       0x20026UL
#define ADP_STOPPED_RUNTIME_ERROR  0x20023UL

static void semihost_call(qnv_u32 call, qnv_u32 argument)
{
    register qnv_u32 r0 __asm("r0") = call;
    register qnv_u32 r1 __asm("r1") = argument;
    __asm volatile ("bkpt 0xAB" : "+r" (r0) : "r" (r1) : "memory");
}

void qnv_semihost_write(const char *text)
{
    semihost_call(SYS_WRITE0, (qnv_u32)text);
}

void qnv_semihost_exit(qnv_bool failed)
{
    semihost_call(SYS_EXIT, failed ? ADP_STOPPED_RUNTIME_ERROR : ADP_STOPPED_APP_EXIT);
    for (;;) {
    }
}
