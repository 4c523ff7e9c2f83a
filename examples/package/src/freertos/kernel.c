#include "rtos.h"
#include "portmacro.h"

static rtos_task_fn first_task;

int rtos_task_create(rtos_task_fn fn, const char *name,
                     unsigned stack_words, void *arg, unsigned prio)
{
    (void)name; (void)stack_words; (void)arg; (void)prio;
    if (!first_task) first_task = fn;
    return 0;
}

void rtos_start(void)
{
    port_start_scheduler();
    if (first_task) first_task(0);
}

void rtos_sleep(unsigned long ticks)
{
    while (ticks--) PORT_NOP();
}
