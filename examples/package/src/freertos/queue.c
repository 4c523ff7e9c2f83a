#include "rtos.h"

#define QUEUE_LEN 8

static int items[QUEUE_LEN];
static unsigned head, count;

int rtos_queue_put(int v)
{
    if (count == QUEUE_LEN) return 0;
    items[(head + count++) % QUEUE_LEN] = v;
    return 1;
}
