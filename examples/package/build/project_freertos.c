/* application with an rtos task */
#include "appconfig.h"
#include "freertos_cfg.h"
#include "quorlink_cfg.h"
#include "rtos.h"

static void app_task(void *arg)
{
    (void)arg;
    for (;;) {
        rtos_sleep(APP_BLINK_TICKS);
    }
}

int main(void)
{
    rtos_task_create(app_task, "app", RTOS_STACK_WORDS, 0, RTOS_APP_PRIORITY);
    rtos_start();
    return 0;
}
