#include "rtos.h"
#include "portmacro.h"
#include "freertos_cfg.h"

static rtos_task_fn first_task;
static void *first_arg;

int rtos_task_create(rtos_task_fn fn, const char *name,
                     unsigned stack_words, void *arg, unsigned prio)
{
    (void)name;
    (void)stack_words;
    if (fn == 0 || prio >= RTOS_MAX_PRIORITY) return -1;
    if (first_task == 0) {
        first_task = fn;
        first_arg = arg;
    }
    return 0;
}

void rtos_start(void)
{
    port_start_scheduler();
    if (first_task) first_task(first_arg);
}

void rtos_sleep(unsigned long ticks)
{
    while (ticks--) PORT_NOP();
}
