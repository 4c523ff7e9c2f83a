#ifndef RTOS_H
#define RTOS_H

/* A stand-in for the kernel: tasks are created, and the scheduler hands the
   processor to the first one; the queue holds a few integers. */
typedef void (*rtos_task_fn)(void *arg);

int  rtos_task_create(rtos_task_fn fn, const char *name,
                      unsigned stack_words, void *arg, unsigned prio);
void rtos_start(void);
void rtos_sleep(unsigned long ticks);

int  rtos_queue_put(int value);
int  rtos_queue_get(int *value);

#endif /* RTOS_H */
