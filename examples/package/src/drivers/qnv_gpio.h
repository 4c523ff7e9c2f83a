#ifndef QNV_GPIO_H
#define QNV_GPIO_H

#include "qnv_types.h"

void qnv_gpio_init(qnv_u8 pin, qnv_bool output);
void qnv_gpio_write(qnv_u8 pin, qnv_bool level);

#endif /* QNV_GPIO_H */
