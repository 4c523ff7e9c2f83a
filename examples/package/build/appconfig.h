#ifndef APPCONFIG_H
#define APPCONFIG_H

#define APP_BLINK_TICKS   100000UL
#define APP_UART_BAUD     115200UL
#define APP_LED_PIN       5

#endif /* APPCONFIG_H */
