// SPDX-License-Identifier: MIT
/* Runs a whole C program of the documentation (the README's C tour, an
 * example) against a virtual chip at the default bus "/dev/i2c-1", which the
 * interposer linked into this program owns, and checks what it printed.
 *
 *   program_driver EXPECTED... -- PROGRAM_ARGS...
 *
 * The program's source is included with its main renamed; its standard
 * output and error go to a file that is printed afterwards. Passes when the
 * program returns 0 and its output holds every EXPECTED text. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "navletsim/navletsim.h"

#define main navlet_program_main
#include NAVLET_PROGRAM_SOURCE
#undef main

int main(int argc, char** argv) {
    int split = 1;
    while (split < argc && strcmp(argv[split], "--") != 0) {
        ++split;
    }
    navletsim_chip* chip = navletsim_chip_create();
    if (chip == NULL || navletsim_chip_set_boot_time_ms(chip, 30) != 0 ||
        navletsim_i2c_register("/dev/i2c-1", chip, 0x28) != 0) {
        fprintf(stderr, "cannot put a virtual chip at /dev/i2c-1\n");
        return 1;
    }

    FILE* out = tmpfile();
    const int saved_out = dup(STDOUT_FILENO);
    const int saved_err = dup(STDERR_FILENO);
    if (out == NULL || saved_out < 0 || saved_err < 0) {
        return 1;
    }
    fflush(stdout);
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(out), STDERR_FILENO);
#ifdef NAVLET_PROGRAM_TAKES_ARGS
    argv[split] = argv[0];
    const int status =
        navlet_program_main(split < argc ? argc - split : 1, split < argc ? argv + split : argv);
#else
    const int status = navlet_program_main();
#endif
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);

    static char text[1 << 16];
    rewind(out);
    const size_t n = fread(text, 1, sizeof text - 1, out);
    text[n] = '\0';
    fputs(text, stdout);
    int missing = 0;
    for (int i = 1; i < split; ++i) {
        if (strstr(text, argv[i]) == NULL) {
            fprintf(stderr, "missing from the output: \"%s\"\n", argv[i]);
            missing = 1;
        }
    }
    navletsim_i2c_unregister("/dev/i2c-1");
    navletsim_chip_destroy(chip);
    if (status != 0) {
        fprintf(stderr, "the program returned %d\n", status);
    }
    return status != 0 || missing;
}
