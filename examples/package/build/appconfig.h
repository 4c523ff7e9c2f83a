#ifndef APPCONFIG_H
#define APPCONFIG_H

#define APP_BLINK_COUNT   4
#define APP_BLINK_TICKS   1000UL
#define APP_UART_BAUD     115200UL
#define APP_LED_PIN       5

/* The project file sets PROJECT_NAME to the project's name, a bare word. */
#ifndef PROJECT_NAME
#error "PROJECT_NAME is not defined: the project file sets it"
#endif
#define APP_TEXT(word)    #word
#define APP_QUOTED(word)  APP_TEXT(word)
#define APP_NAME          APP_QUOTED(PROJECT_NAME)

#endif /* APPCONFIG_H */
