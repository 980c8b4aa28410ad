/*
 * Sets TZ to the system's time zone file, but only when no TZ is set already.
 */
#include "Pellmar/platform/TimeZone.h"

#include <cstdlib>

void readSystemTimeZoneOnce()
{
    ::setenv("TZ", ":/etc/localtime", 0);
}
