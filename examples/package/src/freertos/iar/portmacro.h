/* port macros, IAR flavour */
#ifndef PORTMACRO_H
#define PORTMACRO_H

#define PORT_NOP()  __asm("nop")
void port_start_scheduler(void);

#endif /* PORTMACRO_H */
