#pragma once

// Has the C library read the system's time zone once for the process: with TZ unset it looks at
// /etc/localtime again for every date it converts to local time, a system call for each photo
// indexed. A TZ the user set is kept. Call at the start of main, before any thread starts
// (setenv is not safe beside other threads).
void readSystemTimeZoneOnce();
