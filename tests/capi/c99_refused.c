/*
** Compiled with -std=c99 by a test that expects exactly one error: the
** header named with -include refuses a C older than C11 with its #error.
*/
int main(void) { return 0; }
