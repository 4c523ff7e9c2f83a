#include "rtos.h"

#define QUEUE_LEN 8

static int items[QUEUE_LEN];
static unsigned head, count;

int rtos_queue_put(int value)
{
    if (count == QUEUE_LEN) return 0;
    items[(head + count++) % QUEUE_LEN] = value;
    return 1;
}

int rtos_queue_get(int *value)
{
    if (count == 0) return 0;
    *value = items[head];
    head = (head + 1) % QUEUE_LEN;
    count--;
    return 1;
}
