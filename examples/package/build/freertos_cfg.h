#ifndef FREERTOS_CFG_H
#define FREERTOS_CFG_H

#define RTOS_TICK_HZ        1000
#define RTOS_MAX_PRIORITY   5
#define RTOS_APP_PRIORITY   2
#define RTOS_STACK_WORDS    256

#endif /* FREERTOS_CFG_H */
