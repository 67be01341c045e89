/*
** quorvane: builds an e-book from HTML sources through the publishing
** application's automation objects.
*/
#include "quorvane/quorvane.h"

int main(int argc, char** argv) { return quorvane_main(argc, argv); }
