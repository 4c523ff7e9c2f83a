/* The application: greets through the debugger's console, blinks the LED,
   sends one frame to the network's master node and stops. */
#include "appconfig.h"
#include "quorlink_cfg.h"
#include "qnv_gpio.h"
#include "qnv_semihost.h"
#include "qnv_uart.h"
#include "quorlink.h"

static void delay(unsigned long ticks)
{
    volatile unsigned long n = ticks;
    while (n) n--;
}

int main(void)
{
    static const qnv_u8 frame[] = { 'h', 'i' };
    int i;

    qnv_semihost_write("Hello from " APP_NAME "\n");
    qnv_gpio_init(APP_LED_PIN, 1);
    qnv_uart_init(APP_UART_BAUD);
    quorlink_init(QUORLINK_NODE_ID);
    for (i = 0; i < 2 * APP_BLINK_COUNT; i++) {
        qnv_gpio_write(APP_LED_PIN, i % 2 == 0);
        delay(APP_BLINK_TICKS);
    }
    quorlink_send(QUORLINK_MASTER_ID, frame, sizeof frame);
    qnv_semihost_exit(0);
    return 0;
}
