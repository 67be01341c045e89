/*
** quorvane: builds an e-book from HTML sources through the publishing
** engine's automation objects.
*/
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "-v") == 0) {
    printf("quorvane %s\n", "0.8");
    return 0;
  }
  return 0;
}
