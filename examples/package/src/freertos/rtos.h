#ifndef RTOS_H
#define RTOS_H

typedef void (*rtos_task_fn)(void *arg);

int  rtos_task_create(rtos_task_fn fn, const char *name,
                      unsigned stack_words, void *arg, unsigned prio);
void rtos_start(void);
void rtos_sleep(unsigned long ticks);

#endif /* RTOS_H */
