/* port macros, MSVC flavour (host simulation only) */
#ifndef PORTMACRO_H
#define PORTMACRO_H

#define PORT_NOP()  ((void)0)
void port_start_scheduler(void);

#endif /* PORTMACRO_H */
