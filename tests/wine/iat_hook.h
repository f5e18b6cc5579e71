// Replaces one imported function in the import table of the running test program,
// so that a test can step into the moment between two calls of the code under test.
#ifndef LOCKMERE_TESTS_WINE_IAT_HOOK_H
#define LOCKMERE_TESTS_WINE_IAT_HOOK_H

#include <windows.h>

// Points the program's import of `dll`!`function` at `replacement`; returns the
// function it pointed at before, or NULL when there is no such import.
void *hook_import(const char *dll, const char *function, void *replacement);

#endif
