/* port layer, IAR flavour */
#include "portmacro.h"

void port_start_scheduler(void)
{
    PORT_NOP();
}
