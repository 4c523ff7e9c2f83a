#include "qnv_gpio.h"
#include "qnv_assert.h"

#define QNV_GPIO_DIR  (*(volatile qnv_u32 *)0x40010000UL)
#define QNV_GPIO_OUT  (*(volatile qnv_u32 *)0x40010004UL)

void qnv_gpio_init(qnv_u8 pin, qnv_bool output)
{
    QNV_ASSERT(pin < 32);
    if (output) QNV_GPIO_DIR |= (1UL << pin);
    else        QNV_GPIO_DIR &= ~(1UL << pin);
}

void qnv_gpio_write(qnv_u8 pin, qnv_bool level)
{
    QNV_ASSERT(pin < 32);
    if (level) QNV_GPIO_OUT |= (1UL << pin);
    else       QNV_GPIO_OUT &= ~(1UL << pin);
}
