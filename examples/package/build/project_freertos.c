/* The application with an RTOS task: the task greets through the
   debugger's console, blinks the LED, queues and sends one frame to the
   network's master node and stops. */
#include "appconfig.h"
#include "freertos_cfg.h"
#include "quorlink_cfg.h"
#include "qnv_gpio.h"
#include "qnv_semihost.h"
#include "qnv_uart.h"
#include "quorlink.h"
#include "rtos.h"

static void app_task(void *arg)
{
    int i, value;
    qnv_u8 frame[1];

    (void)arg;
    qnv_semihost_write("Hello from " APP_NAME " (RTOS task)\n");
    for (i = 0; i < 2 * APP_BLINK_COUNT; i++) {
        qnv_gpio_write(APP_LED_PIN, i % 2 == 0);
        rtos_sleep(APP_BLINK_TICKS);
    }
    rtos_queue_put(APP_BLINK_COUNT);
    if (rtos_queue_get(&value)) {
        frame[0] = (qnv_u8)value;
        quorlink_send(QUORLINK_MASTER_ID, frame, sizeof frame);
    }
    qnv_semihost_exit(0);
}

int main(void)
{
    qnv_gpio_init(APP_LED_PIN, 1);
    qnv_uart_init(APP_UART_BAUD);
    quorlink_init(QUORLINK_NODE_ID);
    rtos_task_create(app_task, "app", RTOS_STACK_WORDS, 0, RTOS_APP_PRIORITY);
    rtos_start();
    return 0;
}
