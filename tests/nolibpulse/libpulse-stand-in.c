/* Stands in for libpulse.so.0 on a system where it is broken: a library of that name without its functions. */
int muqing_libpulse_stand_in = 1;
